/*
 * Checks the plain queries over connectionState and AppState. These cover the initial status lines
 * and empty IDs, which session ID counts as active and which one is ended first, and the exact mix
 * of account, verification, validation and identity token that makes connectionReady true. Each
 * table row builds a fresh state, so no case leaks into the next.
 */
#include "core/app_state.h"

#include <gtest/gtest.h>

#include "storage/account_session.h"
#include "storage/device_identity.h"

namespace quillmora {
namespace {

TEST(ConnectionState, StartsWithTheInitialLinesAndNoIDs) {
    connectionState c;
    EXPECT_EQ(c.outgoingStatusLine, "Nenhuma conexão solicitada.");
    EXPECT_EQ(c.incomingStatusLine, "Nenhum pedido recebido.");
    EXPECT_FALSE(hasSession(c));
    EXPECT_EQ(activeSessionID(c), "");
    EXPECT_EQ(sessionToEnd(c), "");
}

// With both IDs set, activeSessionID returns the outgoing one and sessionToEnd returns the hosted
// one. With only one set, both return that one.
TEST(ConnectionState, ActiveSessionPrefersOutgoingWhileEndingPrefersHosted) {
    struct Case {
        const char* outgoing;
        const char* hosted;
        const char* active;
        const char* toEnd;
    } cases[] = {
        {"out", "", "out", "out"},
        {"", "host", "host", "host"},
        {"out", "host", "out", "host"},
    };
    for (const auto& c : cases) {
        connectionState s;
        s.outgoingSessionID = c.outgoing;
        s.hostSessionID = c.hosted;
        EXPECT_TRUE(hasSession(s));
        EXPECT_EQ(activeSessionID(s), c.active);
        EXPECT_EQ(sessionToEnd(s), c.toEnd);
    }
}

// Only the first row is ready. Each other row drops one requirement, and the no-identity row also
// has no token because there is no identity to hold one.
TEST(ConnectionReady, NeedsVerifiedConfirmedAccountAndRegisteredIdentity) {
    struct Case {
        bool account, verified, validated, identity, token, ready;
    } cases[] = {
        {true, true, true, true, true, true},
        {false, false, true, true, true, false},
        {true, false, true, true, true, false},
        {true, true, false, true, true, false},
        {true, true, true, false, false, false},
        {true, true, true, true, false, false},
    };
    for (const auto& c : cases) {
        AppState state;
        if (c.account) {
            accountSession a;
            a.Verified = c.verified;
            state.currentAccount = std::make_shared<const accountSession>(a);
        }
        state.accountValidated = c.validated;
        if (c.identity) {
            deviceState d;
            // The identity-without-token row shows that a published identity with an empty
            // PresenceToken does not make the state ready.
            if (c.token) d.PresenceToken = std::string(64, 'a');
            state.currentIdentity = std::make_shared<const deviceState>(d);
        }
        // The streamed flags name the failing row, because the table has no labels.
        EXPECT_EQ(connectionReady(state), c.ready)
            << c.account << c.verified << c.validated << c.identity << c.token;
    }
}

}  // namespace
}  // namespace quillmora
