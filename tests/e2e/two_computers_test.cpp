/*
 * End-to-end tests of the remote-connection flow between two simulated computers on one account,
 * against a live coordination server. The fixture creates the account, then registers, logs in and
 * links each Computer in turn, and requestHost has the controller ask for the host by ID. Most
 * tests drive the exchange by calling pollTurn on one computer at a time, so each step's effect on
 * the other side is checked in a fixed order. One test instead starts the background loops and
 * waits with eventually, using runWhenIdle so that operations retry while a loop holds the
 * operation token. Assertions compare each operation's reported text pair and the connection state
 * copied out of the app.
 */
#include <gtest/gtest.h>

#include "common/validity.h"
#include "core/background_loops.h"
#include "core/compact_text.h"
#include "platform/paths.h"
#include "server/registration.h"
#include "storage/account_session.h"
#include "storage/remote_vault.h"
#include "tests/e2e/computer.h"
#include "tests/support/live_coordinator.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;
using testing::Computer;
using testing::eventually;

// Shared by every test: SetUp creates this account on the server, and both computers log in with
// these credentials.
constexpr const char* email = "equipe@example.com";
constexpr const char* password = "senha-da-equipe-1";

// A host and a controller on one account, both registered, logged in and linked.
class TwoComputers : public ::testing::Test {
protected:
    // The account must exist before any login. A failed ASSERT here ends SetUp, and gtest then
    // skips the test body, so no test runs against a half-linked computer.
    void SetUp() override {
        ASSERT_TRUE(server.createAccount(email, "Equipe", password));
        for (Computer* c : {&host, &controller}) {
            ASSERT_EQ(c->run("register").title, "Quillmora Beta registrado.");
            ASSERT_EQ(c->run("login", {email, password}).title, "Conta autenticada com sucesso.");
            ASSERT_EQ(c->run("link").title, "Vínculo confirmado pela Hostinger.");
        }
    }

    // Sends the controller's request for the host's ID, then checks the report and the outgoing
    // status line, which quotes that ID. Every test calls this before any poll.
    void requestHost() {
        ASSERT_EQ(controller.run("request_remote", {host.id()}),
                  (TextPair{"Solicitação registrada na Hostinger.",
                            "O outro computador deve estar com o Beta 0.7.8 aberto e aprovar o pedido."}));
        EXPECT_EQ(controller.connection().outgoingStatusLine,
                  "Pedido enviado ao ID " + host.id() + ". Aguarde aprovação (até 60 s).");
    }

    // The name under which the host shows the controller: the registration name built from this
    // machine's host name, shortened by compactText to 38. Both computers run on the same machine,
    // so the host sees the controller under this name.
    std::string deviceName = compactText(registrationDeviceName(platform::hostName()), 38);
    // Members are built in declaration order, so the server exists before the two computers read
    // its settings.
    testing::LiveCoordinator server;
    Computer host{server.settings()};
    Computer controller{server.settings()};
};

TEST_F(TwoComputers, RequestApproveFollowAndEndThroughTheLoops) {
    requestHost();
    // Once the loops run, state changes arrive asynchronously, so each check below waits with
    // eventually instead of polling by hand.
    startLoops(*controller.app, 3600s, 500ms);
    startLoops(*host.app, 3600s, 500ms);

    // The host's poll offers the request.
    ASSERT_TRUE(eventually([&] { return !host.connection().incomingRequestID.empty(); }));
    EXPECT_EQ(host.connection().incomingStatusLine,
              "PEDIDO: " + controller.id() + " (" + deviceName + ") — autorize ou recuse.");

    // Taken just before approving, so that the host engine's recorded start can be measured from
    // it.
    auto approved = std::chrono::steady_clock::now();
    // runWhenIdle rather than run, because a loop's turn may hold the operation token at this
    // moment.
    EXPECT_EQ(host.runWhenIdle("approve_remote"),
              (TextPair{"Conexão autorizada pelo computador remoto.",
                        "A janela de transmissão abrirá. Clique em Compartilhar minha tela para autorizar o vídeo."}));
    std::string session = host.connection().hostSessionID;
    EXPECT_TRUE(validUUID(session));
    // Approval consumes the incoming request, so its ID is empty once the session ID is set.
    EXPECT_EQ(host.connection().incomingRequestID, "");

    // The requester's poll sees the acceptance, records the history and starts its engine.
    ASSERT_TRUE(eventually([&] { return controller.connection().outgoingSessionID == session; }));
    EXPECT_EQ(controller.connection().outgoingStatusLine, "APROVADO. Abrindo a janela remota automaticamente.");
    ASSERT_TRUE(eventually([&] { return controller.engine->starts().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return host.engine->starts().size() == 1; }));
    // The host engine must start at least 850 ms after the timestamp taken before approval.
    EXPECT_GE(host.engine->starts()[0] - approved, 850ms);
    // Each side records exactly one recent connection. The controller stores the host's ID with an
    // empty name, and the host stores the controller's ID with the device name.
    ASSERT_TRUE(eventually([&] { return recentConnections(controller.app->dataFolder).value().size() == 1; }));
    EXPECT_EQ(recentConnections(controller.app->dataFolder).value()[0].ID, host.id());
    EXPECT_EQ(recentConnections(controller.app->dataFolder).value()[0].Name, "");
    ASSERT_TRUE(eventually([&] { return recentConnections(host.app->dataFolder).value().size() == 1; }));
    EXPECT_EQ(recentConnections(host.app->dataFolder).value()[0].ID, controller.id());
    EXPECT_EQ(recentConnections(host.app->dataFolder).value()[0].Name, deviceName);

    EXPECT_EQ(controller.runWhenIdle("session_state"),
              (TextPair{"Estado confirmado na Hostinger: negotiating",
                        "A transmissão só é iniciada após pareamento e permissão do destino."}));

    // Ending from the host clears its session ID and stops its engine once. The controller learns
    // of the end only through its own loop's poll.
    EXPECT_EQ(host.runWhenIdle("end_remote"),
              (TextPair{"Sessão encerrada na Hostinger.",
                        "O transporte WebRTC e as permissões também serão desativados."}));
    EXPECT_EQ(host.connection().hostSessionID, "");
    EXPECT_EQ(host.engine->stops(), 1);

    // The requester's poll sees the end.
    ASSERT_TRUE(eventually([&] { return controller.connection().outgoingSessionID.empty(); }));
    EXPECT_EQ(controller.connection().outgoingStatusLine,
              "Sessão ended no servidor. Para conectar, envie novo pedido.");
    EXPECT_EQ(controller.connection().outgoingRequestID, "");
    EXPECT_EQ(controller.engine->stops(), 1);
}

// A rejection reaches the controller on its next poll: its request ID is cleared, its engine never
// starts, and the outgoing query reports that no request was sent.
TEST_F(TwoComputers, RejectedRequestReachesTheRequester) {
    requestHost();
    // A manual poll lets the host see the pending request before it rejects it.
    pollTurn(*host.app);
    ASSERT_FALSE(host.connection().incomingRequestID.empty());
    EXPECT_EQ(host.run("reject_remote"),
              (TextPair{"Solicitação recusada.", "O solicitante receberá a recusa no status do pedido."}));
    EXPECT_EQ(host.connection().incomingStatusLine, "Solicitação respondida. Aguardando novos pedidos.");

    pollTurn(*controller.app);
    EXPECT_EQ(controller.connection().outgoingStatusLine, "Pedido recusado pelo computador remoto.");
    EXPECT_EQ(controller.connection().outgoingRequestID, "");
    EXPECT_TRUE(controller.engine->starts().empty());
    EXPECT_EQ(controller.run("outgoing_remote"),
              (TextPair{"Sem solicitação enviada.", "Informe o ID destino e clique em Solicitar conexão."}));
}

// Expiry follows the server clock. Advancing it 61 s, one past the 60 s limit quoted in the status
// lines, lets each side's next poll drop the request, after which approving it fails.
TEST_F(TwoComputers, UnansweredRequestExpires) {
    requestHost();
    pollTurn(*host.app);
    ASSERT_FALSE(host.connection().incomingRequestID.empty());
    EXPECT_EQ(controller.run("outgoing_remote"),
              (TextPair{"Status da solicitação: pending", "Aguarde a aprovação antes de abrir o transporte WebRTC."}));
    EXPECT_EQ(controller.connection().outgoingStatusLine, "Solicitação pendente no computador remoto (prazo 60 s).");

    server.advanceClock(61);
    pollTurn(*controller.app);
    EXPECT_EQ(controller.connection().outgoingStatusLine, "Pedido expirado (60 s). Solicite novamente.");
    EXPECT_EQ(controller.connection().outgoingRequestID, "");
    // The host clears its incoming request only on its own poll, so a late approve finds nothing.
    pollTurn(*host.app);
    EXPECT_EQ(host.connection().incomingRequestID, "");
    EXPECT_EQ(host.connection().incomingStatusLine, "Nenhum pedido aguardando aprovação.");
    EXPECT_EQ(host.run("approve_remote"), (TextPair{"Pedido não disponível.", "Consulte novas solicitações."}));
}

// Logging out the controller during an approved session ends the session on the server, clears the
// outgoing state, and removes the account both from memory and from the data folder.
TEST_F(TwoComputers, LogoutWithAnActiveSessionEndsItFirst) {
    requestHost();
    pollTurn(*host.app);
    ASSERT_EQ(host.run("approve_remote").title, "Conexão autorizada pelo computador remoto.");
    pollTurn(*controller.app);
    ASSERT_FALSE(controller.connection().outgoingSessionID.empty());

    EXPECT_EQ(controller.run("logout"),
              (TextPair{"Sessão encerrada no servidor.",
                        "A credencial da conta foi excluída do armazenamento local; ID do computador preservado."}));
    auto after = controller.connection();
    // Concatenating the two IDs checks that both are empty in one assertion.
    EXPECT_EQ(after.outgoingSessionID + after.outgoingRequestID, "");
    EXPECT_EQ(after.outgoingStatusLine, "Nenhuma conexão solicitada.");
    EXPECT_FALSE(copyAccount(controller.app->state).account);
    // loadAccount must succeed and find nothing. This tells a deleted credential apart from a
    // failed read.
    EXPECT_FALSE(loadAccount(controller.app->dataFolder).value().has_value());

    // The host learns that the session is over on its next poll.
    pollTurn(*host.app);
    EXPECT_EQ(host.connection().hostSessionID, "");
    EXPECT_EQ(host.connection().incomingStatusLine, "Sessão ended no servidor.");
}

TEST_F(TwoComputers, IceDiagnosticReportsOnTheApprovedSession) {
    // With no approved session, the diagnostic refuses to run.
    EXPECT_EQ(host.run("ice_diagnostic"),
              (TextPair{"Diagnóstico indisponível.", "Aguarde a aprovação da sessão nos dois computadores."}));
    requestHost();
    pollTurn(*host.app);
    ASSERT_EQ(host.run("approve_remote").title, "Conexão autorizada pelo computador remoto.");

    // No STUN server listens on the expected endpoint here and the server issues no
    // TURN credentials: the report says both, and nothing else breaks.
    const std::string text =
        "STUN sem resposta UDP (verifique rede/firewall); TURN: credenciais temporárias NÃO disponíveis na "
        "Hostinger. WebRTC e transmissão entre pares AINDA NÃO testados.";
    // The same text lands in the report, in the connection state's diagnosticText and, wrapped
    // with a fixed heading and caveat, in the dialog slot.
    EXPECT_EQ(host.run("ice_diagnostic"), (TextPair{"Diagnóstico de rede realizado.", text}));
    EXPECT_EQ(host.connection().diagnosticText, text);
    EXPECT_EQ(host.app->reports.dialogSlot(),
              (TextPair{"Quillmora — Diagnóstico STUN/TURN",
                        "Diagnóstico de rede da sessão autorizada:\n\n" + text +
                            "\n\nTURN Allocate confirma que o servidor aceitou criar um relay, mas NÃO comprova o "
                            "tráfego entre dois computadores. Não há WebRTC, tela ou controle remoto nesta versão."}));
}

}  // namespace
}  // namespace quillmora
