// The "TURN" button's operation on an approved session, against the bundled server and
// a real coturn, inside a network namespace the test makes (see coturn_namespace.h).
#include <gtest/gtest.h>

#include "common/crypto.h"
#include "core/background_loops.h"
#include "tests/e2e/computer.h"
#include "tests/support/coturn_namespace.h"
#include "tests/support/live_coordinator.h"

namespace quillmora {
namespace {

using testing::Computer;

// Runs only inside the test's own network namespace. It brings up loopback there, starts the TURN
// server with a random 16-byte secret in hex, and points a live coordinator's STUN endpoint and
// TURN secret at it.
void diagnoseInsideNamespace() {
    testing::TempFolder scratch;
    testing::prepareNamespaceLoopback(scratch.path());
    std::string secret = crypto::hexLower(crypto::randomBytes(16).value());
    auto coturn = testing::startCoturn(scratch.path(), secret);
    // If the TURN server fails to start, its log file is attached to the failure message.
    ASSERT_TRUE(coturn.has_value()) << testing::readTextFile(scratch.path() / "turn.log");

    testing::LiveCoordinator server({.stunEndpoint = testing::coturnEndpoint, .turnSecret = secret});
    ASSERT_TRUE(server.createAccount("rede@example.com", "Rede", "senha-da-rede-1"));
    Computer host(server.settings()), controller(server.settings());
    for (Computer* c : {&host, &controller}) {
        ASSERT_EQ(c->run("register").title, "Quillmora Beta registrado.");
        ASSERT_EQ(c->run("login", {"rede@example.com", "senha-da-rede-1"}).title, "Conta autenticada com sucesso.");
        ASSERT_EQ(c->run("link").title, "Vínculo confirmado pela Hostinger.");
    }
    ASSERT_EQ(controller.run("request_remote", {host.id()}).title, "Solicitação registrada na Hostinger.");
    // Manual polls deliver the request to the host and then the approval to the controller, so
    // both hold the approved session before the diagnosis.
    pollTurn(*host.app);
    ASSERT_EQ(host.run("approve_remote").title, "Conexão autorizada pelo computador remoto.");
    pollTurn(*controller.app);

    for (Computer* c : {&host, &controller}) {
        auto reported = c->run("ice_diagnostic");
        EXPECT_EQ(reported.title, "Diagnóstico de rede realizado.");
        const std::string& text = reported.text;
        EXPECT_TRUE(text.starts_with("STUN UDP: resposta em ")) << text;
        EXPECT_NE(text.find(" ms; TURN UDP: relay alocado 198.18.0.1:"), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(" ms); alocação liberada. WebRTC e transmissão entre pares AINDA NÃO testados."))
            << text;
        // The secret given to the server must never appear in the diagnostic text.
        EXPECT_EQ(text.find(secret), std::string::npos);
        std::cout << "TURN button: " << text << "\n";
    }
    EXPECT_TRUE(coturn->stop()) << "coturn did not end on SIGTERM";
}

TEST(TurnButton, ReportsARealAllocationOnTheApprovedSession) {
    // Outside the namespace, the test passes its own name to runInsideNewNetworkNamespace. Inside,
    // insideTestNamespace is true and the diagnosis runs.
    if (testing::insideTestNamespace()) {
        diagnoseInsideNamespace();
        return;
    }
    testing::runInsideNewNetworkNamespace("TurnButton.ReportsARealAllocationOnTheApprovedSession");
}

}  // namespace
}  // namespace quillmora
