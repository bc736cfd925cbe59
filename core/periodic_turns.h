#pragma once

#include <chrono>
#include <functional>

#include "core/stop_signal.h"

namespace quillmora {

// Runs `turn` every `period` (the first one `period` after the call) until the stop
// signal. Ticks do not pile up: a turn that overruns leaves at most one tick pending,
// which runs at once; the others are dropped.
void runPeriodically(const StopSignal& stop, std::chrono::milliseconds period, const std::function<void()>& turn);

}  // namespace quillmora
