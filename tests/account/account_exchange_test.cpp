/*
 * Exercises the account operations against a scripted HTTPS server, using a temporary data folder.
 * Each test queues replies and calls one of the operations under test. It then checks the exact
 * error text, the requests the server received, and whether the account file exists afterwards.
 * That input checks run before any network traffic is shown by the server's connection count
 * staying at zero. Save failures are provoked by creating a non-empty directory at the account
 * file's path, which makes the final move onto it fail.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "account/account_operations.h"
#include "tests/support/https_fixture.h"
#include "tests/support/temp_folder.h"

namespace quillmora {
namespace {

using testing::ScriptedReply;

// A well-formed UUID; the login case that drops its first character shows a 35-character one being
// refused.
constexpr const char* accountUUID = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
// 48 characters are accepted, while the login case with 39 is refused as inconsistent.
const std::string accessToken(48, 't');

// Builds a successful login body. Only the token, UUID, email and expires_in vary; the name is
// always "Pessoa" and email_verified is always true.
std::string loginReply(const std::string& token, const std::string& uuid, const std::string& email, int expiresIn) {
    return R"({"ok":true,"error":"","access_token":")" + token + R"(","expires_in":)" + std::to_string(expiresIn) +
           R"(,"account":{"uuid":")" + uuid + R"(","name":"Pessoa","email":")" + email +
           R"(","email_verified":true}})";
}

class AccountExchangeTest : public ::testing::Test {
protected:
    accountSession storedSession() {
        return {.Version = 1, .Token = accessToken, .AccountUUID = accountUUID, .Name = "Antigo",
                .Email = "pessoa@example.com", .Verified = true};
    }
    // Only the registration fields are set, with a 64-character presence token; the link test
    // derives its broken variants from this identity.
    deviceState registeredIdentity() {
        deviceState d;
        d.DeviceUUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
        d.QuillmoraID = "123456789";
        d.PresenceToken = std::string(64, 'p');
        return d;
    }
    bool accountStored() { return std::filesystem::exists(accountFile(folder).value()); }
    // ASSERT_FALSE returns only from this helper, so the calling test continues after a failure
    // here.
    void expectFailure(const auto& result, const std::string& want) {
        ASSERT_FALSE(result.has_value()) << want;
        EXPECT_EQ(result.error().message(), want);
    }

    // The members are initialised in declaration order: settings point at the server, and folder
    // at the temporary path.
    testing::ScriptedTLSServer server{testing::sharedTestCA().server()};
    Settings settings = testing::settingsFor(server);
    testing::TempFolder temp;
    DataFolder folder = DataFolder::at(temp.path());
};

TEST_F(AccountExchangeTest, LoginSendsTheNormalisedEmailAndSavesTheSession) {
    server.script({ScriptedReply::json(200, loginReply(accessToken, accountUUID, "pessoa@example.com", 60))});
    // The email is trimmed and lowercased before sending, while the password is sent exactly as
    // typed, spaces included.
    auto session = loginAccount(settings, folder, "  Pessoa@Example.COM ", "  senha com espaços  ");
    ASSERT_TRUE(session.has_value()) << session.error().message();
    EXPECT_EQ(*session, (accountSession{1, accessToken, accountUUID, "Pessoa", "pessoa@example.com", true}));
    EXPECT_EQ(loadAccount(folder).value().value(), *session);

    auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/quillmora/api/v1/auth/login.php");
    EXPECT_EQ(request.body, R"({"email":"pessoa@example.com","password":"  senha com espaços  "})");
    // Login carries no bearer token.
    EXPECT_FALSE(request.header("Authorization").has_value());
}

TEST_F(AccountExchangeTest, LoginRefusesBadInputBeforeAnyTraffic) {
    expectFailure(loginAccount(settings, folder, "a@bc", "senha"), "digite um e-mail válido");
    expectFailure(loginAccount(settings, folder, "pessoa.example.com", "senha"), "digite um e-mail válido");
    expectFailure(loginAccount(settings, folder, "a@b.com", ""), "digite a senha da sua conta");
    // 129 bytes of password are refused locally, while 128 go out (next request), so 128 is the
    // upper bound.
    expectFailure(loginAccount(settings, folder, "a@b.com", std::string(129, 's')), "digite a senha da sua conta");
    EXPECT_EQ(server.connectionCount(), 0);

    server.script({ScriptedReply::json(401, R"({"ok":false,"error":"unauthorized"})")});
    expectFailure(loginAccount(settings, folder, "a@b.com", std::string(128, 's')), "e-mail ou senha incorretos");
    // Exactly one request reached the server: the 128-byte password passed the local check.
    EXPECT_EQ(server.requests().size(), 1u);  // 128 bytes are sent
}

TEST_F(AccountExchangeTest, LoginRefusalsStoreNothing) {
    struct Case {
        ScriptedReply answer;
        std::string want;
    } cases[] = {
        {ScriptedReply::json(429, "{}"), "muitas tentativas de login: aguarde antes de tentar novamente"},
        {ScriptedReply::json(401, "{}"), "e-mail ou senha incorretos"},
        {ScriptedReply::json(503, "{}"), "servidor de autenticação indisponível (HTTP 503)"},
        {ScriptedReply::json(403, R"({"ok":false,"error":"email_verification_required"})"),
         "login recusado (HTTP 403; email_verification_required)"},
        {ScriptedReply::json(200, R"({"ok":false,"error":"x"})"), "login recusado (HTTP 200; x)"},
        {ScriptedReply::json(200, loginReply(accessToken, accountUUID, "pessoa@example.com", 59)),
         "resposta de login inconsistente"},
        {ScriptedReply::json(200, loginReply(std::string(39, 't'), accountUUID, "pessoa@example.com", 3600)),
         "resposta de login inconsistente"},
        {ScriptedReply::json(200, loginReply(accessToken, std::string(accountUUID).substr(1), "p@e.com", 3600)),
         "resposta de login inconsistente"},
        {ScriptedReply::json(200, loginReply(accessToken, accountUUID, "", 3600)), "resposta de login inconsistente"},
        {ScriptedReply::json(200, R"({"ok":true,"expires_in":"3600"})"), "resposta do servidor não é JSON válido"},
    };
    for (auto& c : cases) {
        server.script({c.answer});
        expectFailure(loginAccount(settings, folder, "pessoa@example.com", "senha"), c.want);
        // No refusal may leave an account file behind.
        EXPECT_FALSE(accountStored()) << c.want;
    }
}

TEST_F(AccountExchangeTest, LoginWhoseSessionCannotBeSavedRevokesTheNewTokenOnce) {
    auto path = accountFile(folder).value();
    // A non-empty directory at the account file's path makes the replace fail.
    std::filesystem::create_directories(path / "ocupado");  // the move onto it fails
    server.script({ScriptedReply::json(200, loginReply(accessToken, accountUUID, "pessoa@example.com", 3600)),
                   ScriptedReply::json(200, R"({"ok":true})")});
    auto session = loginAccount(settings, folder, "pessoa@example.com", "senha");
    ASSERT_FALSE(session.has_value());
    // rfind with position 0 returning 0 means the message starts with this prefix.
    EXPECT_EQ(session.error().message().rfind(
                  "sessão não pôde ser protegida pelo Windows: não foi possível salvar a sessão: ", 0),
              0u)
        << session.error().message();
    auto requests = server.requests();
    // Exactly two requests: one login, then one logout, with no retries.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/quillmora/api/v1/auth/logout.php");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + accessToken);
    EXPECT_TRUE(requests[1].body.empty());
}

TEST_F(AccountExchangeTest, LoginAcceptsATokenTooLongToLoadAgain) {
    const std::string longToken(300, 'L');
    server.script({ScriptedReply::json(200, loginReply(longToken, accountUUID, "pessoa@example.com", 3600))});
    // Login saves a 300-character token, but loading then refuses it, so login and load apply
    // different limits.
    ASSERT_TRUE(loginAccount(settings, folder, "pessoa@example.com", "senha").has_value());
    auto reloaded = loadAccount(folder);
    ASSERT_FALSE(reloaded.has_value());
    EXPECT_EQ(reloaded.error().message(), "sessão local inconsistente");
}

TEST_F(AccountExchangeTest, AccountMeRefreshesTheStoredSessionOrLeavesItAsItWas) {
    auto session = storedSession();
    ASSERT_TRUE(saveAccount(folder, session).has_value());
    server.script({ScriptedReply::json(
        200, std::string(R"({"ok":true,"uuid":")") + accountUUID +
                 R"(","name":"Nova","email":"nova@example.com","email_verified":false})")});
    // The token and account UUID are kept, while name, email and verification come from the reply.
    auto refreshed = accountMe(settings, folder, session);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().message();
    EXPECT_EQ(*refreshed, (accountSession{1, accessToken, accountUUID, "Nova", "nova@example.com", false}));
    EXPECT_EQ(loadAccount(folder).value().value(), *refreshed);
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer " + accessToken);

    struct Case {
        ScriptedReply answer;
        std::string want;
    } cases[] = {
        {ScriptedReply::json(401, "{}"), "sessão expirada ou revogada; faça login novamente"},
        {ScriptedReply::json(403, "{}"), "sessão expirada ou revogada; faça login novamente"},
        {ScriptedReply::json(200, R"({"ok":true,"uuid":"ffffffff-bbbb-4ccc-8ddd-eeeeeeeeeeee"})"),
         "incompatibilidade na identidade da conta; vínculo bloqueado"},
        {ScriptedReply::json(200, R"({"ok":false,"error":"x"})"), "validação de conta recusada (HTTP 200; x)"},
        {ScriptedReply::json(500, "{}"), "validação de conta recusada (HTTP 500; não informado)"},
    };
    for (auto& c : cases) {
        server.script({c.answer});
        expectFailure(accountMe(settings, folder, *refreshed), c.want);
        // Every failed refresh leaves the stored session equal to the last successful one.
        EXPECT_EQ(loadAccount(folder).value().value(), *refreshed) << c.want;
    }
}

TEST_F(AccountExchangeTest, AccountMeSaveFailureHasItsOwnMessage) {
    std::filesystem::create_directories(accountFile(folder).value() / "ocupado");
    // A reply with only the UUID is enough to reach the save, whose failure gets the message
    // below.
    server.script({ScriptedReply::json(200, std::string(R"({"ok":true,"uuid":")") + accountUUID + R"("})")});
    expectFailure(accountMe(settings, folder, storedSession()),
                  "não foi possível proteger a atualização da sessão no Windows");
}

TEST_F(AccountExchangeTest, LinkChecksLocallyThenTranslatesTheServerAnswer) {
    auto session = storedSession();
    auto identity = registeredIdentity();
    auto unverified = session;
    unverified.Verified = false;
    auto shortToken = identity;
    shortToken.PresenceToken.pop_back();
    auto noUUID = identity;
    noUUID.DeviceUUID.clear();
    // Each local refusal happens with no connection: a missing identity, a presence token one
    // character short, a missing device UUID, no session, or an unverified email.
    expectFailure(linkAccountDevice(settings, &session, nullptr), "registre o computador antes de vinculá-lo");
    expectFailure(linkAccountDevice(settings, &session, &shortToken), "registre o computador antes de vinculá-lo");
    expectFailure(linkAccountDevice(settings, &session, &noUUID), "registre o computador antes de vinculá-lo");
    expectFailure(linkAccountDevice(settings, nullptr, &identity), "faça login na sua conta Quillmora");
    expectFailure(linkAccountDevice(settings, &unverified, &identity),
                  "confirme o e-mail da conta pelo portal antes de vincular");
    EXPECT_EQ(server.connectionCount(), 0);

    // Success requires the returned device's UUID and ID to match the identity; 123456780 is
    // refused as an unexpected device.
    const std::string device = R"({"ok":true,"device":{"uuid":")" + identity.DeviceUUID + R"(","quillmora_id":")";
    struct Case {
        ScriptedReply answer;
        std::string want;  // empty: success
    } cases[] = {
        {ScriptedReply::json(200, device + "123456789\"}}"), ""},
        {ScriptedReply::json(200, device + "123456780\"}}"),
         "servidor retornou dispositivo inesperado; operação não validada"},
        {ScriptedReply::json(403, R"({"ok":false,"error":"email_verification_required"})"),
         "verifique o e-mail da conta antes do vínculo"},
        {ScriptedReply::json(403, R"({"ok":false,"error":"device_presence_expired"})"),
         "presença expirada; clique em Atualizar presença e tente novamente"},
        {ScriptedReply::json(403, R"({"ok":false,"error":"device_proof_failed"})"),
         "servidor não validou a credencial deste computador"},
        {ScriptedReply::json(403, R"({"ok":false,"error":"account_device_not_authorized"})"),
         "vínculo recusado (HTTP 403; account_device_not_authorized)"},
        {ScriptedReply::json(409, "{}"),
         "este computador já está vinculado a outra conta; transferência segura necessária"},
        {ScriptedReply::json(401, "{}"), "sessão expirada; faça login novamente"},
        {ScriptedReply::json(200, R"({"ok":false})"), "vínculo recusado (HTTP 200; não informado)"},
    };
    for (auto& c : cases) {
        server.script({c.answer});
        auto linked = linkAccountDevice(settings, &session, &identity);
        if (c.want.empty()) {
            ASSERT_TRUE(linked.has_value()) << linked.error().message();
            EXPECT_EQ(*linked, "Dispositivo 123456789 vinculado à conta. Controle remoto continua desabilitado.");
        } else {
            expectFailure(linked, c.want);
        }
    }
    // Checks the first request recorded; every case sends the same bearer token and body.
    auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/quillmora/api/v1/account/link_device.php");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + accessToken);
    EXPECT_EQ(request.body, R"({"device_token":")" + identity.PresenceToken + R"(","device_uuid":")" +
                                identity.DeviceUUID + R"("})");
}

TEST_F(AccountExchangeTest, DeviceListOutcomes) {
    auto session = storedSession();
    // A null session is refused without any connection.
    expectFailure(listAccountDevices(settings, nullptr), "faça login primeiro");
    EXPECT_EQ(server.connectionCount(), 0);
    struct Case {
        ScriptedReply answer;
        std::string want;
        bool ok;
    } cases[] = {
        {ScriptedReply::json(200, R"({"ok":true,"devices":[{"uuid":"u","quillmora_id":"123456789",)"
                                  R"("device_name":"sala"}]})"),
         "1 computador(es): 123456789 (sala)", true},
        {ScriptedReply::json(200, R"({"ok":true,"devices":[]})"), "Nenhum computador vinculado à sua conta.", true},
        {ScriptedReply::json(401, "{}"), "sessão expirada; faça login novamente", false},
        {ScriptedReply::json(403, R"({"ok":false,"error":"forbidden"})"),
         "lista de dispositivos indisponível (HTTP 403; forbidden)", false},
    };
    for (auto& c : cases) {
        server.script({c.answer});
        auto listed = listAccountDevices(settings, &session);
        if (c.ok) {
            ASSERT_TRUE(listed.has_value()) << listed.error().message();
            EXPECT_EQ(*listed, c.want);
        } else {
            expectFailure(listed, c.want);
        }
    }
}

TEST_F(AccountExchangeTest, LogoutDeletesTheFileOnlyWhenTheServerNoLongerHoldsTheToken) {
    auto session = storedSession();
    struct Case {
        ScriptedReply answer;
        std::string want;  // empty: success
    } cases[] = {
        {ScriptedReply::json(200, R"({"ok":true})"), ""},
        {ScriptedReply::json(401, "{}"), ""},
        {ScriptedReply::json(403, "{}"), ""},
        {ScriptedReply::json(200, R"({"ok":false,"error":"x"})"), "servidor não confirmou logout (HTTP 200; x)"},
        {ScriptedReply::json(500, "{}"), "servidor não confirmou logout (HTTP 500; não informado)"},
        {ScriptedReply::html(502, "<p>"),
         "falha de rede, sessão não revogada no servidor: resposta do servidor não é JSON válido"},
    };
    for (auto& c : cases) {
        // The session is saved again before each case, because successful cases delete it.
        ASSERT_TRUE(saveAccount(folder, session).has_value());
        server.script({c.answer});
        auto out = logoutAccount(settings, folder, &session);
        if (c.want.empty()) {
            ASSERT_TRUE(out.has_value()) << out.error().message();
            EXPECT_FALSE(accountStored());
        } else {
            expectFailure(out, c.want);
            EXPECT_TRUE(accountStored()) << c.want;
        }
    }

    // Connecting to a closed port fails at the transport level, so the token is not revoked and
    // the file stays.
    testing::ClosedPort closed;
    Settings unreachable = settings;
    unreachable.serverHost = "127.0.0.1:" + std::to_string(closed.port());
    expectFailure(logoutAccount(unreachable, folder, &session),
                  "falha de rede, sessão não revogada no servidor: falha de conexão HTTPS: transporte");
    EXPECT_TRUE(accountStored());

    int before = server.connectionCount();
    // With no session, logout only deletes the file and opens no connection.
    ASSERT_TRUE(logoutAccount(settings, folder, nullptr).has_value());  // no session: the file alone goes
    EXPECT_FALSE(accountStored());
    EXPECT_EQ(server.connectionCount(), before);
}

}  // namespace
}  // namespace quillmora
