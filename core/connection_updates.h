#pragma once
// What the server says about requests and sessions, applied to the connection state.
// Each takes connectionMu only around its field changes and posts the refresh after
// releasing it.

#include <optional>
#include <string>

#include "core/app.h"
#include "server/connection_records.h"

namespace quillmora {

// The pending request offered to the user, or none.
void updateIncoming(App& app, const std::optional<incomingItem>& request);

// The outgoing request's status; `sessionUUID` is set when it was accepted. The first
// acceptance also records the target in the history and starts the engine 1000 ms later.
void updateOutgoing(App& app, const std::string& status, const std::string& sessionUUID);

// "ended" or "failed" for a session this computer knows ends it locally.
void applySessionStatus(App& app, const std::string& sessionID, const std::string& state);

// Forgets every request and session (after a logout).
void resetConnections(App& app);

}  // namespace quillmora
