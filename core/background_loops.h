#pragma once
// The two loops that run beside the window for the whole process: presence renewal
// and the poll that follows requests and sessions. Both skip a turn while a named
// operation runs and end at their next wait after the stop signal.

#include <chrono>

#include "core/app.h"

namespace quillmora {

inline constexpr std::chrono::milliseconds presencePeriod{35'000};
inline constexpr std::chrono::milliseconds pollPeriod{4'000};

void keepAlive(App& app, std::chrono::milliseconds period = presencePeriod);
void connectionPolling(App& app, std::chrono::milliseconds period = pollPeriod);

// One turn of each loop, as the loops run them.
void presenceTurn(App& app);
void pollTurn(App& app);

// Starts both loops as background tasks.
void startLoops(App& app, std::chrono::milliseconds presence = presencePeriod,
                std::chrono::milliseconds poll = pollPeriod);

}  // namespace quillmora
