/*
 * Runs one presence turn or one poll turn for the two background loops. Each turn copies the
 * snapshots it needs and returns early when they are unusable. It then try-locks operationMu and
 * skips the turn rather than waiting. A poll turn checks the incoming request, then the outgoing
 * request, then the active session, and passes changes to the update functions.
 */
#include "core/background_loops.h"

#include <mutex>

#include "core/connection_updates.h"
#include "core/periodic_turns.h"
#include "server/connection_api.h"
#include "server/registration.h"

namespace quillmora {
namespace {

// The incoming side of a poll turn.
void pollIncoming(App& app, const deviceState& identity, const accountSession& account) {
    // A failed request returns quietly. An empty result clears the shown request only if one is
    // shown. A request is pushed only when its UUID differs, so the same request is not offered
    // again each turn.
    auto request = incomingRemote(app.settings, &identity, &account);
    if (!request) return;
    std::string shownID = copyConnection(app.state).incomingRequestID;
    if (!*request && !shownID.empty()) updateIncoming(app, std::nullopt);
    if (*request && (*request)->UUID != shownID) updateIncoming(app, *request);
}

// The outgoing side: follow the request until it leaves "pending".
void pollOutgoing(App& app, const deviceState& identity, const accountSession& account) {
    auto c = copyConnection(app.state);
    // There is nothing to follow without a request, or once a session id exists.
    if (c.outgoingRequestID.empty() || !c.outgoingSessionID.empty()) return;
    auto status = remoteStatus(app.settings, &identity, &account, c.outgoingRequestID);
    // A failed call or a "pending" status leaves the state as it is. Any other status is passed on
    // with its session UUID.
    if (status && status->status != "pending") updateOutgoing(app, status->status, status->sessionUUID);
}

void pollSession(App& app, const deviceState& identity, const accountSession& account) {
    // activeSessionID prefers the outgoing session, so a computer that is both requester and host
    // polls only that one.
    std::string sessionID = activeSessionID(copyConnection(app.state));
    if (sessionID.empty()) return;
    if (auto state = remoteSessionState(app.settings, &identity, &account, sessionID))
        applySessionStatus(app, sessionID, *state);
}

}  // namespace

void presenceTurn(App& app) {
    auto identity = copyIdentity(app.state).identity;
    if (!identity || identity->PresenceToken.empty()) return;
    std::unique_lock token(app.state.operationMu, std::try_to_lock);
    if (!token.owns_lock()) return;
    auto renewed = sendHeartbeat(app.settings, *identity);
    // The token is released before reporting, so the window call never runs while holding it.
    token.unlock();
    if (!renewed)
        app.reports.report("Aviso: presença automática não confirmada.",
                           "Use Atualizar presença para verificar a conexão com o servidor.");
}

void pollTurn(App& app) {
    auto identity = copyIdentity(app.state);
    auto account = copyAccount(app.state);
    if (!connectionReady(identity, account)) return;
    std::unique_lock token(app.state.operationMu, std::try_to_lock);
    if (!token.owns_lock()) return;
    // Failures here are not reported: the next turn asks again.
    pollIncoming(app, *identity.identity, *account.account);
    pollOutgoing(app, *identity.identity, *account.account);
    pollSession(app, *identity.identity, *account.account);
}

void keepAlive(App& app, std::chrono::milliseconds period) {
    runPeriodically(app.state.stopSignal, period, [&app] { presenceTurn(app); });
}

void connectionPolling(App& app, std::chrono::milliseconds period) {
    runPeriodically(app.state.stopSignal, period, [&app] { pollTurn(app); });
}

void startLoops(App& app, std::chrono::milliseconds presence, std::chrono::milliseconds poll) {
    // The loops capture app by reference. App declares tasks last, so tasks is destroyed first and
    // raises no stop itself; App's destructor raises the stop signal.
    app.tasks.start([&app, presence] { keepAlive(app, presence); });
    app.tasks.start([&app, poll] { connectionPolling(app, poll); });
}

}  // namespace quillmora
