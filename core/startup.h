#pragma once
// The start-up steps that need no window, each called by the program's entry point
// in its place of the sequence.

#include <optional>
#include <string_view>

#include "core/app.h"

namespace quillmora {

// Loads the device identity, then the account session, keeping each record or error
// in the shared state exactly as the loader returned it.
void loadStoredState(App& app);

// After the window is shown: tells the user about an identity or account load error.
void reportLoadErrors(App& app);

// "account_me" when an account is stored and loaded cleanly, otherwise "heartbeat"
// when the identity is registered and loaded cleanly, otherwise none.
std::optional<std::string_view> firstOperation(AppState& state);

// Starts the operation that firstOperation names, if any.
void startFirstOperation(App& app);

}  // namespace quillmora
