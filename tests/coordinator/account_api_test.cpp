// The portal, auth/login.php, auth/logout.php and account/*.php over HTTPS.

#include <gtest/gtest.h>

#include <regex>

#include "common/validity.h"
#include "tests/coordinator/coordinator_harness.h"

namespace quillmora::testing {
namespace {

// Drives the coordinator's account surface end to end through CoordinatorHarness: the signup
// portal form, JSON login and logout, the account/me and devices endpoints, and linking a
// registered device to an account. Each test builds its own harness, so the database, clock and
// rate-limit state start fresh in every test. Two small helpers build url-encoded signup bodies
// and pull a verification link out of a page or a log line. Time is moved with
// harness.clock.advance instead of sleeping, so expiry and rate-limit windows are checked
// deterministically. Failure cases are table-driven, with SCOPED_TRACE naming the failing row.
std::string signupForm(const std::string& email, const std::string& password, const std::string& confirm) {
    // Values are pasted in without escaping, so callers pass text that is already url-encoded
    // (such as %40 for @) or deliberately broken escapes. The name field is fixed, which lets the
    // repeated-field case append a second name.
    return "name=Ana+Souza&email=" + email + "&password=" + password + "&password_confirm=" + confirm;
}

std::string verificationPath(const std::string& text) {
    std::smatch link;
    // Only a 64-hex-digit token under /quillmora/verify matches. An empty string means no link was
    // present, and the tests use that to mean the link was not shown.
    if (!std::regex_search(text, link, std::regex("/quillmora/verify\\?token=[0-9a-f]{64}"))) return {};
    return link.str();
}

TEST(Portal, CreatesAnAccountAndVerifiesItsEmailOnce) {
    CoordinatorHarness harness;
    auto form = harness.get("/quillmora/");
    ASSERT_EQ(form.status, 200);
    // The portal is served as a Brazilian Portuguese page containing the signup heading.
    EXPECT_NE(form.text.find("lang=\"pt-BR\""), std::string::npos);
    EXPECT_NE(form.text.find("Criar conta"), std::string::npos);

    // The address is sent percent-encoded and in mixed case, so the later lowercase login shows
    // that it was decoded and lower-cased before storage.
    auto created = harness.post("/quillmora/", signupForm("Ana%40Exemplo.com.br", "uma-senha-longa", "uma-senha-longa"),
                                {}, "application/x-www-form-urlencoded");
    ASSERT_EQ(created.status, 200) << created.text;
    // Under the default test policy the confirmation page shows the link itself; the
    // development-mode test below turns that off.
    std::string link = verificationPath(created.text);
    ASSERT_FALSE(link.empty()) << created.text;

    // Before verification the account logs in, unverified; the e-mail is stored normalised.
    auto before = harness.post("auth/login.php", Json{{"email", "ana@exemplo.com.br"}, {"password", "uma-senha-longa"}});
    // An unverified account can still log in; it only reports email_verified as false.
    ASSERT_EQ(before.status, 200) << before.text;
    EXPECT_EQ(before.json["account"]["email"], "ana@exemplo.com.br");
    EXPECT_EQ(before.json["account"]["email_verified"], false);

    // The first visit verifies the address and consumes the token. Reusing it gives 400, and so
    // does a token of the right shape that the server never issued.
    EXPECT_EQ(harness.get(link).status, 200);
    EXPECT_EQ(harness.get(link).status, 400);  // spent
    EXPECT_EQ(harness.get("/quillmora/verify?token=" + std::string(64, '0')).status, 400);

    // The token was issued before verification, yet the account data it returns reflects the
    // verification made afterwards.
    auto me = harness.get("account/me.php", CoordinatorHarness::bearer(before.json["access_token"]));
    EXPECT_EQ(me.json["email_verified"], true);

    // The link reached the log (there is no mail server); the password never did.
    bool linkLogged = false;
    // Every log line is checked for the plaintext password, while the link only has to appear in
    // at least one of them.
    for (const auto& line : harness.logLines()) {
        if (line.find(link) != std::string::npos) linkLogged = true;
        EXPECT_EQ(line.find("uma-senha-longa"), std::string::npos) << line;
    }
    EXPECT_TRUE(linkLogged);
}

TEST(Portal, RefusesBadFormsAndDoesNotRevealTakenEmails) {
    CoordinatorHarness harness;
    // The pre-existing account lets the test show that a signup for a taken address changes
    // nothing.
    auto account = harness.createAccount("ja@exemplo.com.br");
    struct Case {
        const char* name;
        std::string form;
        int status;
    };
    // Each row fails a different check: a mismatched confirmation, a too-short password, an
    // address without @, a duplicated form field, and a percent escape with non-hex digits.
    const std::vector<Case> cases = {
        {"passwords differ", signupForm("b@exemplo.com.br", "senha-numero-um", "senha-numero-dois"), 400},
        {"short password", signupForm("b@exemplo.com.br", "curta", "curta"), 400},
        {"invalid e-mail", signupForm("sem-arroba", "senha-valida-123", "senha-valida-123"), 400},
        {"repeated field", signupForm("b@exemplo.com.br", "senha-valida-123", "senha-valida-123") + "&name=X", 400},
        {"broken escape", signupForm("b@exemplo.com.br", "senha%zz-valida", "senha%zz-valida"), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = harness.post("/quillmora/", c.form, {}, "application/x-www-form-urlencoded");
        EXPECT_EQ(reply.status, c.status);
        // A refused form must not leak a verification link either.
        EXPECT_TRUE(verificationPath(reply.text).empty());
    }
    // A taken e-mail gets the ordinary answer, and the existing account is untouched.
    auto taken = harness.post("/quillmora/", signupForm("ja@exemplo.com.br", "outra-senha-123", "outra-senha-123"), {},
                              "application/x-www-form-urlencoded");
    // The answer is the same 200 as a fresh signup, so the reply cannot be used to probe which
    // addresses are registered. The new password is then refused, while the original credentials
    // still log in.
    EXPECT_EQ(taken.status, 200);
    EXPECT_EQ(harness.post("auth/login.php", Json{{"email", "ja@exemplo.com.br"}, {"password", "outra-senha-123"}}).status,
              401);
    EXPECT_EQ(harness.post("auth/login.php", Json{{"email", account.email}, {"password", account.password}}).status, 200);
}

TEST(Portal, ShowsTheLinkOnlyInDevelopmentMode) {
    auto policy = testPolicy();
    // With devMode off, the page must not show the link; the test then recovers it from the log to
    // show the account can still be verified.
    policy.devMode = false;
    CoordinatorHarness harness(policy);
    auto created = harness.post("/quillmora/", signupForm("c@exemplo.com.br", "senha-valida-123", "senha-valida-123"),
                                {}, "application/x-www-form-urlencoded");
    ASSERT_EQ(created.status, 200);
    EXPECT_TRUE(verificationPath(created.text).empty());
    std::string logged;
    for (const auto& line : harness.logLines())
        if (logged.empty()) logged = verificationPath(line);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(harness.get(logged).status, 200);
}

TEST(Login, IssuesALongLivedTokenAndTheAccount) {
    CoordinatorHarness harness;
    auto account = harness.createAccount("login@exemplo.com.br");
    // Surrounding spaces and capitals in the address are stripped and folded before lookup.
    auto reply = harness.post("auth/login.php", Json{{"email", "  Login@Exemplo.com.br "}, {"password", account.password}});
    ASSERT_EQ(reply.status, 200) << reply.text;
    EXPECT_TRUE(reply.ok());
    // Only lower bounds are checked, at least 40 characters and 60 seconds, so the exact token
    // length and lifetime stay up to the server.
    EXPECT_GE(reply.json["access_token"].get<std::string>().size(), 40u);
    EXPECT_GE(reply.json["expires_in"].get<int>(), 60);
    EXPECT_TRUE(validUUID(reply.json["account"]["uuid"].get<std::string>()));
    EXPECT_EQ(reply.json["account"]["email"], "login@exemplo.com.br");
    // These are the name and verified state that createAccount gives by default.
    EXPECT_EQ(reply.json["account"]["name"], "Conta de Teste");
    EXPECT_EQ(reply.json["account"]["email_verified"], true);
    EXPECT_NE(reply.json["access_token"], account.token);  // every login is a new token
}

TEST(Login, RefusesWrongCredentialsAndBadBodies) {
    CoordinatorHarness harness;
    auto account = harness.createAccount("l2@exemplo.com.br");
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* code;
    };
    // A wrong password and an unknown address share 401 invalid_credentials, so the reply does not
    // say which part was wrong. Malformed bodies get 400 invalid_request: a password over 128
    // bytes, an empty password, an unexpected member, and a password that is not a string.
    const std::vector<Case> cases = {
        {"wrong password", Json{{"email", account.email}, {"password", "errada-mas-longa"}}.dump(), 401,
         "invalid_credentials"},
        {"unknown e-mail", Json{{"email", "ninguem@exemplo.com.br"}, {"password", account.password}}.dump(), 401,
         "invalid_credentials"},
        {"password over 128 bytes", Json{{"email", account.email}, {"password", std::string(129, 'a')}}.dump(), 400,
         "invalid_request"},
        {"empty password", Json{{"email", account.email}, {"password", ""}}.dump(), 400, "invalid_request"},
        {"extra member", Json{{"email", account.email}, {"password", account.password}, {"remember", "1"}}.dump(), 400,
         "invalid_request"},
        {"password as a number", Json{{"email", account.email}, {"password", 12345678901}}.dump(), 400,
         "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = harness.post("auth/login.php", c.body);
        EXPECT_EQ(reply.status, c.status) << reply.text;
        EXPECT_EQ(reply.error(), c.code);
        // No failure path may return a token.
        EXPECT_FALSE(reply.json.contains("access_token"));
    }
}

TEST(Login, IsRateLimitedPerAccountAndPerAddress) {
    auto policy = testPolicy();
    // Each Limit is {events, window seconds}: three attempts per 900 s per account and five per
    // 300 s per address. The login done by createAccount is attempt one, so the two wrong
    // passwords fill the account's three and the right password is refused.
    policy.limits.loginPerAccount = {3, 900};
    policy.limits.loginPerAddress = {5, 300};
    CoordinatorHarness harness(policy);  // creating the account logs in once
    auto account = harness.createAccount("alvo@exemplo.com.br");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(harness.post("auth/login.php", Json{{"email", account.email}, {"password", "errada-mas-longa"}}).status, 401);
    // The account's budget is spent: even the right password waits.
    auto limited = harness.post("auth/login.php", Json{{"email", account.email}, {"password", account.password}});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.error(), "rate_limited");
    // Other e-mails from the same address run into the address's budget.
    EXPECT_EQ(harness.post("auth/login.php", Json{{"email", "x@exemplo.com.br"}, {"password", "qualquer-uma"}}).status, 401);
    // Counting every attempt from the address (createAccount's login, two wrong, the limited one,
    // then x), y is the sixth within 300 s and is refused.
    EXPECT_EQ(harness.post("auth/login.php", Json{{"email", "y@exemplo.com.br"}, {"password", "qualquer-uma"}}).status, 429);
    // Advancing 900 s puts every earlier attempt outside both windows, so the right password
    // succeeds again.
    harness.clock.advance(900);
    EXPECT_EQ(harness.post("auth/login.php", Json{{"email", account.email}, {"password", account.password}}).status, 200);
}

TEST(AccountToken, IsRevokedByLogoutAndExpires) {
    CoordinatorHarness harness;
    auto account = harness.createAccount("sair@exemplo.com.br");
    auto device = harness.registerDevice();
    struct Case {
        const char* name;
        Headers headers;
    };
    // Every account endpoint must reject each of these, including a device's presence token, which
    // is not an account credential.
    const std::vector<Case> refused = {
        {"no credential", {}},
        {"malformed", CoordinatorHarness::bearer("abc")},
        {"unknown", CoordinatorHarness::bearer(std::string(64, 'b'))},
        {"device token", CoordinatorHarness::bearer(device.presenceToken)},
    };
    for (const char* endpoint : {"GET account/me.php", "GET account/devices.php", "POST account/link_device.php",
                                 "POST auth/logout.php"}) {
        std::string text = endpoint;
        bool isGet = text.starts_with("GET ");
        // Each endpoint string carries the method; it is split at the first space.
        std::string path = text.substr(text.find(' ') + 1);
        for (const auto& c : refused) {
            SCOPED_TRACE(text + ": " + c.name);
            // POSTs carry a body that would be valid for link_device, so the refusal can only come
            // from the missing or wrong account credential.
            auto reply = isGet ? harness.get(path, c.headers)
                               : harness.post(path, Json{{"device_token", device.presenceToken}, {"device_uuid", device.uuid}},
                                              c.headers);
            EXPECT_EQ(reply.status, 401);
            EXPECT_EQ(reply.error(), "account_auth_required");
        }
    }

    auto me = harness.get("account/me.php", CoordinatorHarness::bearer(account.token));
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json["uuid"], account.uuid);
    EXPECT_EQ(me.json["email"], account.email);

    // Logout takes an empty body with no content type.
    auto out = harness.post("auth/logout.php", std::string(), CoordinatorHarness::bearer(account.token), "");
    EXPECT_EQ(out.status, 200);
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(harness.get("account/me.php", CoordinatorHarness::bearer(account.token)).status, 401);
    // A second logout with the revoked token is itself refused as unauthenticated.
    EXPECT_EQ(harness.post("auth/logout.php", std::string(), CoordinatorHarness::bearer(account.token), "").status, 401);

    std::string second = harness.login(account.email, account.password);
    // After seven days the freshly issued token must no longer be accepted.
    harness.clock.advance(7 * 24 * 3600);
    EXPECT_EQ(harness.get("account/me.php", CoordinatorHarness::bearer(second)).status, 401);
}

TEST(DeviceLink, LinksOnceToOneAccount) {
    CoordinatorHarness harness;
    auto account = harness.createAccount("dono@exemplo.com.br");
    auto device = harness.registerDevice("notebook-da-ana");
    Json body{{"device_token", device.presenceToken}, {"device_uuid", device.uuid}};
    // A device's presence token and UUID serve as proof that the caller holds the device.
    auto linked = harness.post("account/link_device.php", body, CoordinatorHarness::bearer(account.token));
    ASSERT_EQ(linked.status, 200) << linked.text;
    EXPECT_EQ(linked.json["device"]["uuid"], device.uuid);
    EXPECT_EQ(linked.json["device"]["quillmora_id"], device.quillmoraID);
    EXPECT_EQ(linked.json["device"]["name"], "notebook-da-ana");
    // Linking again to the same account is harmless.
    EXPECT_EQ(harness.post("account/link_device.php", body, CoordinatorHarness::bearer(account.token)).status, 200);

    auto list = harness.get("account/devices.php", CoordinatorHarness::bearer(account.token));
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.json["devices"].size(), 1u);
    EXPECT_EQ(list.json["devices"][0]["quillmora_id"], device.quillmoraID);
    EXPECT_EQ(list.json["devices"][0]["device_name"], "notebook-da-ana");
    // No time has passed since registration, so the device's presence is still fresh and it shows
    // as online.
    EXPECT_EQ(list.json["devices"][0]["online"], true);

    auto stranger = harness.createAccount("outro@exemplo.com.br");
    // The other account sees none of this device, and its attempt to link the device gets 409,
    // since a device is linked to a single account.
    EXPECT_TRUE(harness.get("account/devices.php", CoordinatorHarness::bearer(stranger.token)).json["devices"].empty());
    auto taken = harness.post("account/link_device.php", body, CoordinatorHarness::bearer(stranger.token));
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.error(), "device_already_linked");
}

TEST(DeviceLink, RefusesWithoutProofPresenceOrVerifiedEmail) {
    CoordinatorHarness harness;
    auto account = harness.createAccount("v@exemplo.com.br");
    // Passing verified=false leaves this account's email unverified, for the 403
    // email_verification_required row.
    auto unverified = harness.createAccount("nv@exemplo.com.br", /*verified=*/false);
    auto device = harness.registerDevice();
    auto other = harness.registerDevice();
    auto body = [&](const std::string& token, const std::string& uuid) {
        return Json{{"device_token", token}, {"device_uuid", uuid}}.dump();
    };
    struct Case {
        const char* name;
        std::string body;
        Headers headers;
        int status;
        const char* code;
    };
    // The rows cover, in turn: no account token, an unverified email, the proof token of a
    // different device, a UUID that was never registered, a malformed UUID, and an extra member.
    const std::vector<Case> cases = {
        {"no account token", body(device.presenceToken, device.uuid), {}, 401, "account_auth_required"},
        {"unverified e-mail", body(device.presenceToken, device.uuid), CoordinatorHarness::bearer(unverified.token), 403,
         "email_verification_required"},
        {"another device's token", body(other.presenceToken, device.uuid), CoordinatorHarness::bearer(account.token), 403,
         "device_proof_failed"},
        {"unknown device", body(device.presenceToken, "00000000-0000-4000-8000-000000000000"),
         CoordinatorHarness::bearer(account.token), 403, "device_proof_failed"},
        {"malformed UUID", body(device.presenceToken, "not-a-uuid"), CoordinatorHarness::bearer(account.token), 400,
         "invalid_request"},
        {"unknown member", Json{{"device_token", device.presenceToken}, {"device_uuid", device.uuid}, {"a", "b"}}.dump(),
         CoordinatorHarness::bearer(account.token), 400, "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = harness.post("account/link_device.php", c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.text;
        EXPECT_EQ(reply.error(), c.code);
    }

    // Presence lapses 120 s after the last sign of life; a heartbeat brings it back.
    harness.clock.advance(121);
    auto stale = harness.post("account/link_device.php", body(device.presenceToken, device.uuid),
                              CoordinatorHarness::bearer(account.token));
    EXPECT_EQ(stale.status, 403);
    EXPECT_EQ(stale.error(), "device_presence_expired");
    // A heartbeat refreshes presence, so the same request that just failed now succeeds.
    harness.heartbeat(device);
    EXPECT_EQ(harness.post("account/link_device.php", body(device.presenceToken, device.uuid),
                           CoordinatorHarness::bearer(account.token))
                  .status,
              200);
    // None of the refused attempts linked the device to the unverified account.
    EXPECT_TRUE(harness.get("account/devices.php", CoordinatorHarness::bearer(unverified.token)).json["devices"].empty());
}

}  // namespace
}  // namespace quillmora::testing
