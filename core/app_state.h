#pragma once
// The state that the window thread and every background task share. Each group has
// its own lock, held only around copies and assignments; never two at once, never
// across a server call, a file access or a window call. Published records are
// immutable: a writer swaps in a new shared_ptr under the group's lock.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "core/stop_signal.h"

namespace quillmora {

struct deviceState;
struct accountSession;

struct connectionState {
    std::string outgoingStatusLine = "Nenhuma conexão solicitada.";
    std::string incomingStatusLine = "Nenhum pedido recebido.";
    std::string outgoingRequestID;   // the request this computer sent
    std::string outgoingSessionID;   // session once the target accepted (we are the requester)
    std::string outgoingTargetID;    // nine-digit ID the request went to
    std::string incomingRequestID;   // pending request offered to the user
    std::string incomingSourceID;
    std::string incomingSourceName;  // already compacted to 38 characters
    std::string hostSessionID;       // session this computer approved (we are the host)
    std::string diagnosticText;      // last ICE diagnostic of the current session
};

// The session most operations act on: the outgoing one first, then the hosted one.
std::string activeSessionID(const connectionState& c);
// The session "end_remote" ends: the hosted one first, then the outgoing one.
std::string sessionToEnd(const connectionState& c);
bool hasSession(const connectionState& c);

struct AppState {
    // Identity group.
    std::mutex identityMu;
    std::shared_ptr<const deviceState> currentIdentity;
    std::optional<Error> identityLoadError;  // written once at start-up, never cleared

    // Account group.
    std::mutex accountMu;
    std::shared_ptr<const accountSession> currentAccount;
    bool accountValidated = false;  // the server confirmed the account during this run
    std::optional<Error> accountLoadError;

    // Connection group.
    std::mutex connectionMu;
    connectionState connection;

    // Guards no data: the token of the one running operation, only ever try-locked.
    std::mutex operationMu;

    StopSignal stopSignal;
};

// Copies of one group, each taken under its own lock.
struct IdentitySnapshot {
    std::shared_ptr<const deviceState> identity;
    std::optional<Error> loadError;
};
struct AccountSnapshot {
    std::shared_ptr<const accountSession> account;
    bool validated = false;
    std::optional<Error> loadError;
};
IdentitySnapshot copyIdentity(AppState& state);
AccountSnapshot copyAccount(AppState& state);
connectionState copyConnection(AppState& state);

// Publish a new record under its group's lock; readers holding the old one keep it.
void publishIdentity(AppState& state, deviceState identity);
void publishAccount(AppState& state, accountSession account, bool validated);
void setAccountValidated(AppState& state, bool validated);

// Account verified and confirmed in this run, and a registered identity. The two
// groups are read one after the other, never with both locks held.
bool connectionReady(AppState& state);
bool connectionReady(const IdentitySnapshot& identity, const AccountSnapshot& account);

}  // namespace quillmora
