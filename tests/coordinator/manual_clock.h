#pragma once
// A clock that moves only when the test says so: expiry rules are tested by moving
// time forward, never by waiting.

#include <atomic>

#include "coordinator/clock.h"

namespace quillmora::testing {

class ManualClock final : public coordinator::Clock {
public:
    explicit ManualClock(coordinator::Seconds start = 1'900'000'000) : now_(start) {}
    coordinator::Seconds now() const override { return now_.load(); }
    void advance(coordinator::Seconds seconds) { now_ += seconds; }

private:
    std::atomic<coordinator::Seconds> now_;
};

}  // namespace quillmora::testing
