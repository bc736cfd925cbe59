/*
 * Runs a full account flow against a live coordinator: a Computer, created over a temporary home
 * folder, runs operations by name and each run returns a title and detail pair. The first Computer
 * registers, renews presence, fails a link and a wrong login, logs in through a background task,
 * then validates, links and lists devices. A second Computer opened on the same folder checks what
 * was persisted: the stored identity and account, the validation that must be redone, and the
 * first operation chosen at startup. Logout then removes the stored session and revokes the token
 * on the server.
 */
#include <gtest/gtest.h>

#include "account/account_operations.h"
#include "common/validity.h"
#include "core/startup.h"
#include "platform/paths.h"
#include "server/registration.h"
#include "storage/account_session.h"
#include "storage/device_identity.h"
#include "tests/e2e/computer.h"
#include "tests/support/live_coordinator.h"

namespace quillmora {
namespace {

using testing::Computer;

TEST(AccountPath, RegisterHeartbeatLoginValidateLinkListThenRestart) {
    testing::LiveCoordinator server;
    ASSERT_TRUE(server.createAccount("pessoa@example.com", "Pessoa", "senha-forte-123"));
    testing::TempFolder home;

    // Declared outside the block so the ID from the first run can be compared after the restart.
    std::string id;
    {
        // Lives only inside this block, so it is destroyed before the restarted instance opens the
        // same folder.
        Computer computer(server.settings(), home.path());
        auto registered = computer.run("register");
        EXPECT_EQ(registered, (TextPair{"Quillmora Beta registrado.",
                                        "Cadastro concluído. A vinculação com uma conta ainda é necessária para "
                                        "sessões."}));
        id = computer.id();
        EXPECT_TRUE(validRemoteID(id));
        // A second register does not create a new identity; it reports the existing registration
        // instead.
        EXPECT_EQ(computer.run("register"),
                  (TextPair{"Quillmora Beta registrado.", "Este computador já está registrado; use Atualizar presença."}));
        EXPECT_EQ(computer.run("heartbeat"), (TextPair{"Dispositivo online na Hostinger.",
                                                       "Presença renovada no servidor. Sessão remota ainda indisponível."}));
        // Linking needs a validated account session, so it is refused before any login.
        EXPECT_EQ(computer.run("link"), (TextPair{"Sessão não validada.", "Clique em Validar conta antes de vincular."}));
        EXPECT_EQ(computer.run("login", {"errado@example.com", "senha-forte-123"}),
                  (TextPair{"Login não confirmado.", "e-mail ou senha incorretos"}));

        // Started the way the window starts it: in a background task.
        asyncOperation(*computer.app, "login", {"  Pessoa@Example.com ", "senha-forte-123"});
        // The login email has surrounding spaces and capitals; it is stored trimmed and lowercase,
        // as checked after the restart.
        ASSERT_TRUE(computer.app->tasks.waitIdle(std::chrono::seconds(60)));
        // reportSlot holds the last report, which was written by the background task once it
        // finished.
        EXPECT_EQ(computer.app->reports.reportSlot(),
                  (TextPair{"Conta autenticada com sucesso.", "Use o ID remoto para solicitar uma nova conexão."}));
        EXPECT_TRUE(copyAccount(computer.app->state).validated);

        EXPECT_EQ(computer.run("account_me"), (TextPair{"Conta e presença validadas na Hostinger.",
                                                        "Pronto para solicitar uma sessão com aprovação manual."}));
        EXPECT_EQ(computer.run("link"),
                  (TextPair{"Vínculo confirmado pela Hostinger.",
                            "Dispositivo " + id + " vinculado à conta. Controle remoto continua desabilitado."}));
        EXPECT_EQ(computer.run("devices"), (TextPair{"Dispositivos da conta consultados.",
                                                     "A lista completa foi aberta em uma janela separada."}));
        // The device list goes to the dialog slot, and must show exactly the one computer with the
        // name registration derives from the host name.
        EXPECT_EQ(computer.app->reports.dialogSlot(),
                  (TextPair{"Quillmora — Dispositivos da conta",
                            "1 computador(es): " + id + " (" + registrationDeviceName(platform::hostName()) + ")"}));
        EXPECT_TRUE(connectionReady(computer.app->state));
    }

    // A new start of the program on the same data folder.
    Computer restarted(server.settings(), home.path());
    loadStoredState(*restarted.app);
    auto identity = copyIdentity(restarted.app->state);
    auto account = copyAccount(restarted.app->state);
    ASSERT_TRUE(identity.identity && account.account);
    EXPECT_EQ(identity.identity->QuillmoraID, id);
    EXPECT_EQ(account.account->Email, "pessoa@example.com");
    // Validation is not persisted: the stored account comes back unvalidated after a restart.
    EXPECT_FALSE(account.validated);
    // With a stored account but no validation, startup chooses account_me as the first operation
    // so the account is validated again.
    EXPECT_EQ(firstOperation(restarted.app->state), "account_me");
    startFirstOperation(*restarted.app);
    ASSERT_TRUE(restarted.app->tasks.waitIdle(std::chrono::seconds(60)));
    EXPECT_EQ(restarted.app->reports.reportSlot().title, "Conta e presença validadas na Hostinger.");
    EXPECT_TRUE(copyAccount(restarted.app->state).validated);

    // Logging out revokes the token on the server and removes the stored session.
    EXPECT_EQ(restarted.run("logout"),
              (TextPair{"Sessão encerrada no servidor.",
                        "A credencial da conta foi excluída do armazenamento local; ID do computador preservado."}));
    // loadAccount succeeds but finds no account, so the session file was removed rather than left
    // unreadable.
    EXPECT_FALSE(loadAccount(restarted.app->dataFolder).value().has_value());
    // The account copied before logout holds the old token, which the server now refuses.
    EXPECT_EQ(accountMe(server.settings(), restarted.app->dataFolder, *account.account).error().message(),
              "sessão expirada ou revogada; faça login novamente");
}

}  // namespace
}  // namespace quillmora
