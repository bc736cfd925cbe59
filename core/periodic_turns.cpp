#include "core/periodic_turns.h"

namespace quillmora {

void runPeriodically(const StopSignal& stop, std::chrono::milliseconds period, const std::function<void()>& turn) {
    using Clock = std::chrono::steady_clock;
    auto tick = Clock::now() + period;
    while (!stop.waitUntil(tick)) {
        turn();
        auto now = Clock::now();
        tick += period;
        if (tick <= now) tick = now;  // the one pending tick: run again at once
    }
}

}  // namespace quillmora
