// Outcomes of the account and presence operations that only a misbehaving server or
// disk can produce, through the dispatcher and the report channel.
#include <gtest/gtest.h>

#include "core/dispatcher.h"
#include "storage/account_session.h"
#include "storage/device_identity.h"
#include "tests/core/core_fixture.h"
#include "tests/support/https_fixture.h"

namespace quillmora {
namespace {

using testing::ScriptedReply;

// The scripted account_me reply in the first test echoes this same UUID, and that test expects the
// account to end up validated.
constexpr const char* accountUUID = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// Each test gets its own scripted TLS server and a core program whose settings point at it. The
// constructor saves an account to the data folder and publishes it with a registered identity, so
// operations have both to work with.
struct BranchFixture {
    testing::ScriptedTLSServer server{testing::sharedTestCA().server()};
    testing::CoreFixture core{testing::settingsFor(server)};
    App& app = *core.app;

    BranchFixture() {
        accountSession session{1, std::string(48, 't'), accountUUID, "Pessoa", "p@example.com", true};
        EXPECT_TRUE(saveAccount(app.dataFolder, session).has_value());
        publishAccount(app.state, session, false);
        deviceState registered;
        registered.QuillmoraID = "123456789";
        registered.PresenceToken = std::string(64, 'k');
        publishIdentity(app.state, registered);
    }
    // Runs the operation synchronously and returns whatever pair is left in the report slot; a
    // later report overwrites an earlier one, so this is the last one written.
    TextPair run(const std::string& name) {
        runOperation(app, name, {});
        return app.reports.reportSlot();
    }
};

TEST(AccountBranches, ValidatedAccountWithARefusedHeartbeatAsksForAttention) {
    BranchFixture f;
    // The replies are served in turn: the account check succeeds with matching details, then the
    // next request (the heartbeat, per the test name) is refused with device_auth_required.
    f.server.script({ScriptedReply::json(200, std::string(R"({"ok":true,"uuid":")") + accountUUID +
                                                  R"(","name":"Pessoa","email":"p@example.com","email_verified":true})"),
                     ScriptedReply::json(403, R"({"ok":false,"error":"device_auth_required"})")});
    EXPECT_EQ(f.run("account_me"),
              (TextPair{"Conta validada; presença precisa de atenção.",
                        "credencial do computador rejeitada; é necessária recuperação segura, sem trocar a "
                        "identidade automaticamente"}));
    EXPECT_TRUE(copyAccount(f.app.state).validated);  // the account itself was confirmed
}

TEST(AccountBranches, FailedValidationKeepsTheSessionButNotTheValidation) {
    BranchFixture f;
    // Marks the account validated first, so the test can show that a 401 clears the validation
    // while keeping the session.
    setAccountValidated(f.app.state, true);
    f.server.script({ScriptedReply::json(401, "{}")});
    EXPECT_EQ(f.run("account_me"),
              (TextPair{"Conta não validada.", "sessão expirada ou revogada; faça login novamente"}));
    auto account = copyAccount(f.app.state);
    EXPECT_TRUE(account.account != nullptr);
    EXPECT_FALSE(account.validated);
}

TEST(AccountBranches, LogoutReportsAFileThatCouldNotBeRemovedAndKeepsTheAccount) {
    BranchFixture f;
    auto path = accountFile(f.app.dataFolder).value();
    // Replacing the saved file with a non-empty directory at the same path makes its removal fail
    // after the server accepts the logout.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "ocupado");  // removing it fails
    f.server.script({ScriptedReply::json(200, R"({"ok":true})")});
    EXPECT_EQ(f.run("logout"),
              (TextPair{"Logout não confirmado.",
                        "sessão revogada no servidor, mas arquivo DPAPI não pôde ser removido; sessão local "
                        "preservada para nova tentativa."}));
    EXPECT_TRUE(copyAccount(f.app.state).account != nullptr);
}

TEST(AccountBranches, LogoutWithASessionTheServerWillNotEndStaysLoggedIn) {
    BranchFixture f;
    {
        std::lock_guard lock(f.app.state.connectionMu);
        // A hosted session must be ended before logout, and the scripted 409 refuses that, so the
        // operation stops there.
        f.app.state.connection.hostSessionID = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
    }
    f.server.script({ScriptedReply::json(409, R"({"ok":false,"error":"request_not_actionable"})")});
    EXPECT_EQ(f.run("logout"),
              (TextPair{"Não foi possível encerrar a sessão antes do logout.",
                        "solicitação expirada ou já respondida; peça uma nova conexão"}));
    EXPECT_TRUE(copyAccount(f.app.state).account != nullptr);
    EXPECT_TRUE(loadAccount(f.app.dataFolder).value().has_value());
    EXPECT_EQ(f.server.requests().size(), 1u);  // no logout was sent
}

TEST(AccountBranches, RegistrationWithoutAUsableFolderReportsTheIdentityFailure) {
    // Built-in settings and no scripted server: the expected report comes from the missing
    // application-data base, and no identity is published.
    testing::CoreFixture core;
    core.app->dataFolder = DataFolder();  // no application-data base
    runOperation(*core.app, "register", {});
    EXPECT_EQ(core.app->reports.reportSlot(), (TextPair{"Falha na identidade do Windows.", "LOCALAPPDATA não encontrado"}));
    EXPECT_FALSE(copyIdentity(core.app->state).identity);
}

}  // namespace
}  // namespace quillmora
