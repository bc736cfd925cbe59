/*
 * Implements the shared-state accessors. Each copy or publish takes only its own group's mutex for
 * the copy or assignment, so readers get a consistent group and never hold a lock across slow
 * work. It also holds the rules that choose which session id to use, and the readiness test that
 * gates connection work.
 */
#include "core/app_state.h"

#include "storage/account_session.h"
#include "storage/device_identity.h"

namespace quillmora {

std::string activeSessionID(const connectionState& c) {
    // The two choosers differ only in order. With outgoing "A" and hosted "B" both set, this
    // returns A and sessionToEnd returns B.
    return !c.outgoingSessionID.empty() ? c.outgoingSessionID : c.hostSessionID;
}

std::string sessionToEnd(const connectionState& c) {
    return !c.hostSessionID.empty() ? c.hostSessionID : c.outgoingSessionID;
}

bool hasSession(const connectionState& c) {
    return !c.outgoingSessionID.empty() || !c.hostSessionID.empty();
}

IdentitySnapshot copyIdentity(AppState& state) {
    std::lock_guard lock(state.identityMu);
    return {state.currentIdentity, state.identityLoadError};
}

AccountSnapshot copyAccount(AppState& state) {
    std::lock_guard lock(state.accountMu);
    return {state.currentAccount, state.accountValidated, state.accountLoadError};
}

connectionState copyConnection(AppState& state) {
    std::lock_guard lock(state.connectionMu);
    return state.connection;
}

void publishIdentity(AppState& state, deviceState identity) {
    // The record is built before the lock is taken, so the critical section is only a pointer
    // swap.
    auto record = std::make_shared<const deviceState>(std::move(identity));
    std::lock_guard lock(state.identityMu);
    state.currentIdentity = std::move(record);
}

void publishAccount(AppState& state, accountSession account, bool validated) {
    auto record = std::make_shared<const accountSession>(std::move(account));
    std::lock_guard lock(state.accountMu);
    state.currentAccount = std::move(record);
    state.accountValidated = validated;
}

void setAccountValidated(AppState& state, bool validated) {
    std::lock_guard lock(state.accountMu);
    state.accountValidated = validated;
}

bool connectionReady(const IdentitySnapshot& identity, const AccountSnapshot& account) {
    // A null account or identity short-circuits before it is dereferenced, and an empty
    // PresenceToken counts as not ready.
    return account.account && account.account->Verified && account.validated && identity.identity &&
           !identity.identity->PresenceToken.empty();
}

bool connectionReady(AppState& state) {
    // The account is read first and then the identity, each under its own lock, so the pair can
    // come from slightly different moments.
    auto account = copyAccount(state);
    auto identity = copyIdentity(state);
    return connectionReady(identity, account);
}

}  // namespace quillmora
