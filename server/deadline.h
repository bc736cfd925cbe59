#pragma once
// The caller's bound on one server exchange: a point on the monotonic clock, and an
// optional stop token through which a caller can cancel the exchange early.

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <utility>

namespace quillmora {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(Clock::time_point at, std::stop_token stop = {})
        : at_(at), stop_(std::move(stop)) {}

    // A deadline `duration` from now.
    static Deadline in(Clock::duration duration, std::stop_token stop = {}) {
        return Deadline(Clock::now() + duration, std::move(stop));
    }

    Clock::time_point at() const { return at_; }
    const std::stop_token& stopToken() const { return stop_; }
    bool cancelled() const { return stop_.stop_requested(); }

    // Time left before the deadline, never negative.
    Clock::duration remaining(Clock::time_point now = Clock::now()) const {
        return std::max(at_ - now, Clock::duration::zero());
    }

private:
    Clock::time_point at_;
    std::stop_token stop_;
};

}  // namespace quillmora
