#pragma once
// The process-wide stop signal: raised at most once, it wakes every waiter.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace quillmora {

class StopSignal {
public:
    // Raises the signal through the once-guard; later calls do nothing.
    void raiseStop();

    bool raised() const { return source_.stop_requested(); }

    // Sleeps for `period` unless the signal is raised first; true when raised.
    bool waitFor(std::chrono::milliseconds period) const;

    // Sleeps until `when` unless the signal is raised first; true when raised.
    bool waitUntil(std::chrono::steady_clock::time_point when) const;

    // For exchanges that should end early when the program stops.
    std::stop_token token() const { return source_.get_token(); }

private:
    std::once_flag stopOnce_;
    std::stop_source source_;
    mutable std::mutex mu_;
    mutable std::condition_variable_any wake_;
};

}  // namespace quillmora
