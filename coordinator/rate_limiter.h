#pragma once
// Sliding-window limits kept in memory: at most `count` events per `window` seconds
// for each key (an address or an account). A restart forgets them, which is
// acceptable for limits that only slow down guessing and flooding.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "coordinator/clock.h"

namespace quillmora::coordinator {

struct Limit {
    std::size_t count = 0;
    Seconds window = 0;
};

class RateLimiter {
public:
    explicit RateLimiter(const Clock& clock) : clock_(clock) {}

    // Records one event for the key and says whether it is within the limit. An event
    // over the limit is not recorded, so a client that keeps hammering is let through
    // again as soon as its old events leave the window.
    bool allow(std::string_view scope, std::string_view key, const Limit& limit);

private:
    void prune(Seconds now);

    const Clock& clock_;
    std::mutex mu_;
    struct Events {
        std::deque<Seconds> times;
        Seconds window = 0;
    };
    std::unordered_map<std::string, Events> events_;
    std::size_t sinceLastPrune_ = 0;
};

}  // namespace quillmora::coordinator
