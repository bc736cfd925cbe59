// auth/login.php and auth/logout.php: account access tokens.

#include <optional>
#include <string>

#include "coordinator/accounts.h"
#include "coordinator/authentication.h"
#include "coordinator/handler_support.h"
#include "coordinator/identifiers.h"
#include "coordinator/password_hash.h"
#include "coordinator/router.h"
#include "coordinator/text_rules.h"

namespace quillmora::coordinator {
namespace {

// JSON body of login.php.
struct LoginBody {
    std::string email;
    std::string password;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("email", &LoginBody::email), json::field("password", &LoginBody::password)};
    }
};

// Copy of the account row, kept so it outlives the first transaction while the password is
// checked.
struct StoredAccount {
    std::int64_t id = 0;
    std::string uuid;
    std::string email;
    std::string name;
    bool emailVerified = false;
    std::string passwordHash;
};

json::OrderedValue accountJson(const std::string& uuid, const std::string& name, const std::string& email,
                               bool verified) {
    json::OrderedValue account = json::OrderedValue::object();
    account["uuid"] = uuid;
    account["name"] = name;
    account["email"] = email;
    account["email_verified"] = verified;
    return account;
}

// Exchanges an e-mail and password for an account access token. Two rate limits apply: one per
// address before the body is parsed, so even malformed requests use it up, and one per normalised
// e-mail before the database is read.
Reply login(const ApiRequest& request, Services& services) {
    const auto& limits = services.policy.limits;
    if (!services.limiter.allow("login", request.remoteAddress, limits.loginPerAddress))
        return Reply::refusal(429, "rate_limited");
    auto body = readJsonBody<LoginBody>(request);
    if (!body) return body.error();
    std::string email = normalisedEmail(body->email);
    // These checks are cheap shape checks only (5..190 bytes with an "@"). An unknown but
    // well-shaped e-mail goes on to the timing-equalised comparison.
    if (email.size() < 5 || email.size() > 190 || email.find('@') == std::string::npos ||
        body->password.empty() || body->password.size() > maximumPasswordBytes)
        return Reply::refusal(400, "invalid_request");
    if (!services.limiter.allow("login-account", email, limits.loginPerAccount))
        return Reply::refusal(429, "rate_limited");

    std::optional<StoredAccount> stored;
    // This transaction only reads. Its success reply is a marker, and any other status is the
    // internal-error reply, which is passed on as is.
    Reply looked = inTransaction(services, [&](Connection& db) -> Reply {
        auto find = orInternal(services, db.prepare("SELECT id, uuid, email, name, email_verified, password_hash "
                                                    "FROM accounts WHERE email = ?1"));
        if (!find) return find.error();
        find->bindText(1, email);
        auto row = orInternal(services, find->step());
        if (!row) return row.error();
        if (*row)
            stored = StoredAccount{find->integer(0), find->text(1), find->text(2), find->text(3),
                                   find->integer(4) != 0, find->text(5)};
        return Reply::success();
    });
    if (looked.status != 200) return looked;

    // The slow comparison runs outside the database lock. An unknown e-mail costs the
    // same derivation, so the answer time does not tell which e-mails exist.
    std::string unknownAccountHash = "pbkdf2-sha256$" + std::to_string(services.policy.passwordIterations) + "$" +
                                     std::string(32, '0') + "$" + std::string(64, '0');
    bool matches = verifyPassword(body->password, stored ? stored->passwordHash : unknownAccountHash);
    // Both outcomes give the same refusal, so the reply does not reveal whether the e-mail exists.
    if (!stored || !matches) return Reply::refusal(401, "invalid_credentials");

    auto token = newSecretToken();
    if (!token) return internalError(services, token.error());
    // Only the digest of the new token is stored; the plain token appears once, in this reply.
    return inTransaction(services, [&](Connection& db) -> Reply {
        Seconds now = services.clock.now();
        auto insert = orInternal(services, db.prepare("INSERT INTO account_tokens (token_hash, account_id, created_at, "
                                                      "expires_at) VALUES (?1, ?2, ?3, ?4)"));
        if (!insert) return insert.error();
        insert->bindBlob(1, tokenDigest(*token))
            .bindInt(2, stored->id)
            .bindInt(3, now)
            .bindInt(4, now + services.policy.accountTokenLifetime);
        if (auto ran = orInternal(services, insert->run()); !ran) return ran.error();
        json::OrderedValue members = json::OrderedValue::object();
        members["access_token"] = *token;
        members["token_type"] = "Bearer";
        // `expires_in` is the full lifetime, counted from the `now` just stored as `created_at`.
        members["expires_in"] = services.policy.accountTokenLifetime;
        members["account"] = accountJson(stored->uuid, stored->name, stored->email, stored->emailVerified);
        return Reply::success(std::move(members));
    });
}

// Ends the caller's token session. It requires an empty body, cancels the connection requests
// still pending under this token, then deletes the token itself.
Reply logout(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto account = authenticateAccount(request, db, services);
        if (!account) return account.error();
        if (auto empty = requireNoBody(request); !empty) return empty.error();
        // Requests still pending under this token no longer stand.
        auto cancel = orInternal(services, db.prepare("UPDATE connection_requests SET status = 'cancelled', "
                                                      "decided_at = ?1 WHERE status = 'pending' AND "
                                                      "account_token_id = ?2"));
        if (!cancel) return cancel.error();
        cancel->bindInt(1, services.clock.now()).bindInt(2, account->tokenID);
        if (auto ran = orInternal(services, cancel->run()); !ran) return ran.error();
        auto revoke = orInternal(services, db.prepare("DELETE FROM account_tokens WHERE id = ?1"));
        if (!revoke) return revoke.error();
        revoke->bindInt(1, account->tokenID);
        if (auto ran = orInternal(services, revoke->run()); !ran) return ran.error();
        return Reply::success();
    });
}

}  // namespace

// Registers login and logout as POST endpoints under `apiBase`.
void addAuthRoutes(Router& router) {
    std::string base(apiBase);
    router.add("POST", base + "auth/login.php", login);
    router.add("POST", base + "auth/logout.php", logout);
}

}  // namespace quillmora::coordinator
