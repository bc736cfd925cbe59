/*
 * Drives the connection-update functions against a program whose engine is a recorder. It then
 * checks the connectionState fields, the number of refresh messages posted, the engine's starts
 * and stops, and the saved history. updateIncoming fills or clears the incoming request,
 * updateOutgoing maps each status to a line, applySessionStatus ends only a known session in a
 * final state, and resetConnections clears IDs but keeps the parties. Tests that may start delayed
 * work call settle before reading the recorder.
 */
#include "core/connection_updates.h"

#include <gtest/gtest.h>

#include "storage/remote_vault.h"
#include "tests/core/core_fixture.h"
#include "tests/support/recording_engine.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;

// Keeps a raw pointer to the recorder while ownership moves into app->engine. The pointer stays
// valid as long as the fixture's app lives.
struct UpdatesFixture : testing::CoreFixture {
    testing::RecordingEngine* engine;
    UpdatesFixture() {
        auto recorder = std::make_unique<testing::RecordingEngine>();
        engine = recorder.get();
        app->engine = std::move(recorder);
    }
    connectionState& c() { return app->state.connection; }
    // Counts only msgRefreshConnection posts, so other messages the code posts do not disturb the
    // counts.
    std::size_t refreshes() {
        std::size_t n = 0;
        for (const auto& p : ui.posted()) n += p.message == msgRefreshConnection;
        return n;
    }
};

TEST(UpdateIncoming, OffersTheRequestWithACompactedNameThenClearsIt) {
    UpdatesFixture f;
    incomingItem item{"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "222333444", "  Notebook da\nrecepção " +
                                                                            std::string(40, 'x'), "ab"};
    updateIncoming(*f.app, item);
    // After trimming and turning the newline into a space, "Notebook da recepção " is 21
    // characters. A 38-character cut leaves room for 17 x's, then the ellipsis.
    std::string name = "Notebook da recepção " + std::string(17, 'x') + "…";
    EXPECT_EQ(f.c().incomingRequestID, item.UUID);
    EXPECT_EQ(f.c().incomingSourceID, "222333444");
    EXPECT_EQ(f.c().incomingSourceName, name);
    EXPECT_EQ(f.c().incomingStatusLine, "PEDIDO: 222333444 (" + name + ") — autorize ou recuse.");
    EXPECT_EQ(f.refreshes(), 1u);

    updateIncoming(*f.app, std::nullopt);
    EXPECT_EQ(f.c().incomingRequestID, "");
    EXPECT_EQ(f.c().incomingSourceID, "");
    EXPECT_EQ(f.c().incomingSourceName, "");
    EXPECT_EQ(f.c().incomingStatusLine, "Nenhum pedido aguardando aprovação.");
    EXPECT_EQ(f.refreshes(), 2u);
}

TEST(UpdateOutgoing, EachStatusSetsItsLineAndFields) {
    // requestKept tells whether the request ID survives. Expired, rejected and cancelled clear it;
    // pending, accepted and an unknown status keep it. Only accepted copies the session ID.
    struct Case {
        const char* status;
        bool requestKept;
        const char* session;
        const char* line;
    } cases[] = {
        {"expired", false, "", "Pedido expirado (60 s). Solicite novamente."},
        {"pending", true, "", "Solicitação pendente no computador remoto (prazo 60 s)."},
        {"rejected", false, "", "Pedido recusado pelo computador remoto."},
        {"cancelled", false, "", "Solicitação cancelada no servidor."},
        {"accepted", true, "s-1", "APROVADO. Abrindo a janela remota automaticamente."},
        {"desconhecido", true, "", "Pedido enviado."},
    };
    for (const auto& c : cases) {
        UpdatesFixture f;
        f.c().outgoingRequestID = "r-1";
        f.c().outgoingTargetID = "12345678";  // not nine digits: no history, no engine
        f.c().outgoingStatusLine = "Pedido enviado.";
        updateOutgoing(*f.app, c.status, "s-1");
        EXPECT_EQ(f.c().outgoingRequestID, c.requestKept ? "r-1" : "") << c.status;
        EXPECT_EQ(f.c().outgoingSessionID, c.session) << c.status;
        EXPECT_EQ(f.c().outgoingStatusLine, c.line) << c.status;
        EXPECT_EQ(f.refreshes(), 1u) << c.status;
        // Waits for background tasks before checking starts, because the engine start is delayed,
        // as the next test shows.
        f.settle();
        EXPECT_TRUE(f.engine->starts().empty()) << c.status;
        EXPECT_TRUE(recentConnections(f.app->dataFolder).value().empty()) << c.status;
    }
}

TEST(UpdateOutgoing, OnlyTheFirstAcceptanceRecordsHistoryAndStartsTheEngineASecondLater) {
    UpdatesFixture f;
    f.c().outgoingRequestID = "r-1";
    f.c().outgoingTargetID = "123456789";
    auto accepted = std::chrono::steady_clock::now();
    updateOutgoing(*f.app, "accepted", "s-1");
    updateOutgoing(*f.app, "accepted", "s-1");  // seen again by the operation: no second start
    f.settle();

    auto starts = f.engine->starts();
    ASSERT_EQ(starts.size(), 1u);
    // The start must come at least one second after a time taken just before the first acceptance.
    EXPECT_GE(starts[0] - accepted, 1000ms);
    EXPECT_EQ(f.engine->launched(), std::vector<std::string>{"http://127.0.0.1:1/start/teste"});
    auto history = recentConnections(f.app->dataFolder).value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].ID, "123456789");
    // Name stays empty because the target was never named. Successful is 1 even though acceptance
    // was seen twice.
    EXPECT_EQ(history[0].Name, "");
    EXPECT_EQ(history[0].Successful, 1);
}

// Non-final states are ignored, as are an unknown ID and an empty one. Failed or ended on the
// outgoing or hosted ID ends that session.
TEST(ApplySessionStatus, EndsOnlyAKnownSessionThatEndedOrFailed) {
    struct Case {
        const char* id;
        const char* state;
        bool ends;
    } cases[] = {
        {"out", "active", false}, {"out", "negotiating", false}, {"outro", "ended", false},
        {"", "ended", false},     {"out", "failed", true},       {"host", "ended", true},
    };
    for (const auto& c : cases) {
        UpdatesFixture f;
        f.c().outgoingRequestID = "r-1";
        f.c().outgoingSessionID = "out";
        f.c().hostSessionID = "host";
        f.c().diagnosticText = "diag";
        // Copies the whole state so the unchanged cases can be compared field by field.
        auto before = f.c();
        applySessionStatus(*f.app, c.id, c.state);
        SCOPED_TRACE(std::string(c.id) + "/" + c.state);
        if (!c.ends) {
            EXPECT_EQ(f.c().outgoingSessionID, before.outgoingSessionID);
            EXPECT_EQ(f.c().hostSessionID, before.hostSessionID);
            EXPECT_EQ(f.c().outgoingStatusLine, before.outgoingStatusLine);
            EXPECT_EQ(f.refreshes(), 0u);
            EXPECT_EQ(f.engine->stops(), 0);
            continue;
        }
        // Ending the outgoing session clears its session and request IDs and keeps the hosted one;
        // ending the hosted session clears only that one. Both cases clear the diagnostic text and
        // stop the engine once.
        bool outgoing = std::string(c.id) == "out";
        EXPECT_EQ(f.c().outgoingSessionID, outgoing ? "" : "out");
        EXPECT_EQ(f.c().outgoingRequestID, outgoing ? "" : "r-1");
        EXPECT_EQ(f.c().hostSessionID, outgoing ? "host" : "");
        EXPECT_EQ(f.c().diagnosticText, "");
        EXPECT_EQ(f.c().outgoingStatusLine,
                  std::string("Sessão ") + c.state + " no servidor. Para conectar, envie novo pedido.");
        EXPECT_EQ(f.c().incomingStatusLine, std::string("Sessão ") + c.state + " no servidor.");
        EXPECT_EQ(f.refreshes(), 1u);
        EXPECT_EQ(f.engine->stops(), 1);
    }
}

TEST(ResetConnections, ClearsRequestsAndSessionsButKeepsWhoWasInvolved) {
    UpdatesFixture f;
    // Positional fill. The expectations show it sets both status lines, the request and session
    // IDs, the target, source and name, and the diagnostic text.
    f.c() = {"a", "b", "r-1", "s-1", "123456789", "r-2", "222333444", "Sala", "s-2", "diag"};
    resetConnections(*f.app);
    connectionState want;
    want.outgoingTargetID = "123456789";
    want.incomingSourceID = "222333444";
    want.incomingSourceName = "Sala";
    // Both status lines return to the defaults of a freshly built connectionState rather than
    // staying "a" and "b".
    EXPECT_EQ(f.c().outgoingStatusLine, want.outgoingStatusLine);
    EXPECT_EQ(f.c().incomingStatusLine, want.incomingStatusLine);
    EXPECT_EQ(f.c().outgoingRequestID + f.c().outgoingSessionID + f.c().incomingRequestID + f.c().hostSessionID +
                  f.c().diagnosticText,
              "");
    EXPECT_EQ(f.c().outgoingTargetID, want.outgoingTargetID);
    EXPECT_EQ(f.c().incomingSourceID, want.incomingSourceID);
    EXPECT_EQ(f.c().incomingSourceName, want.incomingSourceName);
    EXPECT_EQ(f.engine->stops(), 1);
    EXPECT_EQ(f.refreshes(), 1u);
}

}  // namespace
}  // namespace quillmora
