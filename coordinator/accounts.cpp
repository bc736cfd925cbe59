/*
 * Creates accounts and confirms their e-mail addresses. `createAccount` normalises and validates
 * the input, then derives the password hash and random values outside the transaction. Inside one
 * transaction it checks that the e-mail is unused, inserts the account and, for an unverified
 * account, stores only the digest of a verification token. The plain token goes back to the caller
 * alone. `verifyEmail` finds an unexpired digest, marks the account verified and deletes all of
 * that account's verification rows.
 */
#include "coordinator/accounts.h"

#include <optional>

#include "coordinator/identifiers.h"
#include "coordinator/password_hash.h"
#include "coordinator/text_rules.h"

namespace quillmora::coordinator {
namespace {

// Wraps a kind and a Portuguese message as the error side of `createAccount`'s result.
std::unexpected<AccountProblem> problem(AccountProblem::Kind kind, std::string message) {
    return std::unexpected(AccountProblem{kind, std::move(message)});
}

}  // namespace

std::expected<CreatedAccount, AccountProblem> createAccount(Database& db, const Clock& clock,
                                                            const NewAccount& account, int iterations,
                                                            Seconds verificationLifetime) {
    using Kind = AccountProblem::Kind;
    // Name and e-mail are normalised first, so validation and the uniqueness check see the stored
    // form.
    std::string name = trimmed(account.name);
    std::string email = normalisedEmail(account.email);
    if (!printableText(name, 1, 80)) return problem(Kind::invalidInput, "informe um nome de 1 a 80 caracteres");
    if (!plausibleEmail(email)) return problem(Kind::invalidInput, "informe um e-mail válido");
    // The limits count bytes, not characters, so multibyte passwords reach the 128 limit with
    // fewer characters than the message suggests.
    if (account.password.size() < minimumPasswordBytes || account.password.size() > maximumPasswordBytes)
        return problem(Kind::invalidInput, "a senha deve ter de 10 a 128 caracteres");

    // The slow hash runs before the database lock is taken.
    auto hash = hashPassword(account.password, iterations);
    auto uuid = newUUID();
    auto token = newSecretToken();
    // Any one of the three generators failing is reported as an internal problem before the
    // database is touched.
    if (!hash || !uuid || !token) return problem(Kind::internal, "gerador aleatório indisponível");

    // The transaction callback can only return a database-style error. This flag lets the caller
    // tell an e-mail that is taken apart from a real database failure once the transaction has
    // returned.
    std::optional<AccountProblem> refused;
    auto created = db.transaction([&](Connection& c) -> Result<CreatedAccount> {
        {
            auto taken = c.prepare("SELECT 1 FROM accounts WHERE email = ?1");
            if (!taken) return std::unexpected(taken.error());
            taken->bindText(1, email);
            auto row = taken->step();
            if (!row) return std::unexpected(row.error());
            if (*row) {
                refused = AccountProblem{Kind::emailTaken, "e-mail já cadastrado"};
                return fail("e-mail já cadastrado");
            }
        }
        Seconds now = clock.now();
        auto insert = c.prepare(
            "INSERT INTO accounts (uuid, email, name, password_hash, email_verified, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!insert) return std::unexpected(insert.error());
        insert->bindText(1, *uuid).bindText(2, email).bindText(3, name).bindText(4, *hash)
            .bindInt(5, account.verified ? 1 : 0).bindInt(6, now);
        if (auto ran = insert->run(); !ran) return std::unexpected(ran.error());
        CreatedAccount out{*uuid, email, ""};
        if (!account.verified) {
            // Read right after the account insert on the same connection, so it is the new
            // account's row ID.
            std::int64_t accountID = c.lastInsertRowID();
            auto verification = c.prepare(
                "INSERT INTO email_verifications (token_hash, account_id, expires_at) VALUES (?1, ?2, ?3)");
            if (!verification) return std::unexpected(verification.error());
            // For example, the admin command's lifetime of 48 * 3600 makes the link expire 172800
            // seconds after creation.
            verification->bindBlob(1, tokenDigest(*token)).bindInt(2, accountID).bindInt(3, now + verificationLifetime);
            if (auto ran = verification->run(); !ran) return std::unexpected(ran.error());
            out.verificationToken = *token;
        }
        return out;
    });
    // The order matters: a recorded refusal wins over the generic error that the transaction
    // reports for it.
    if (created) return std::move(*created);
    if (refused) return std::unexpected(*refused);
    return problem(Kind::internal, created.error().message());
}

Result<bool> verifyEmail(Database& db, const Clock& clock, const std::string& token) {
    // A malformed token is answered false without opening a transaction.
    if (!wellFormedToken(token)) return false;
    return db.transaction([&](Connection& c) -> Result<bool> {
        std::int64_t accountID = 0;
        {
            // `expires_at > now` is strict, so a token expiring at exactly the current second is
            // already refused.
            auto find = c.prepare("SELECT account_id FROM email_verifications WHERE token_hash = ?1 AND expires_at > ?2");
            if (!find) return std::unexpected(find.error());
            find->bindBlob(1, tokenDigest(token)).bindInt(2, clock.now());
            auto row = find->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return false;
            accountID = find->integer(0);
        }
        auto mark = c.prepare("UPDATE accounts SET email_verified = 1 WHERE id = ?1");
        if (!mark) return std::unexpected(mark.error());
        mark->bindInt(1, accountID);
        if (auto ran = mark->run(); !ran) return std::unexpected(ran.error());
        // Every outstanding link of the account is spent with it.
        auto spend = c.prepare("DELETE FROM email_verifications WHERE account_id = ?1");
        if (!spend) return std::unexpected(spend.error());
        spend->bindInt(1, accountID);
        if (auto ran = spend->run(); !ran) return std::unexpected(ran.error());
        return true;
    });
}

}  // namespace quillmora::coordinator
