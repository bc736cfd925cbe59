/*
 * Implements the one-shot stop. raiseStop requests stop on the stop_source under mu_ and wakes
 * wake_. Waiters sleep on wake_ with the source's stop_token, so the request cuts their sleep
 * short.
 */
#include "core/stop_signal.h"

namespace quillmora {

void StopSignal::raiseStop() {
    std::call_once(stopOnce_, [this] {
        std::lock_guard lock(mu_);
        source_.request_stop();
        wake_.notify_all();
    });
}

bool StopSignal::waitFor(std::chrono::milliseconds period) const {
    return waitUntil(std::chrono::steady_clock::now() + period);
}

bool StopSignal::waitUntil(std::chrono::steady_clock::time_point when) const {
    std::unique_lock lock(mu_);
    auto token = source_.get_token();
    // The predicate is always false, so the wait ends only at the deadline or on a stop request.
    // If stop was already requested, it returns at once.
    wake_.wait_until(lock, token, when, [] { return false; });
    // Reports whether stop was requested, not whether the deadline passed.
    return token.stop_requested();
}

}  // namespace quillmora
