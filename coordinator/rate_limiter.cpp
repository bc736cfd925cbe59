#include "coordinator/rate_limiter.h"

namespace quillmora::coordinator {

bool RateLimiter::allow(std::string_view scope, std::string_view key, const Limit& limit) {
    if (limit.count == 0) return true;  // no limit configured
    Seconds now = clock_.now();
    std::string id;
    id.reserve(scope.size() + 1 + key.size());
    id += scope;
    id += '\n';
    id += key;

    std::lock_guard lock(mu_);
    if (++sinceLastPrune_ >= 4096) prune(now);
    auto& entry = events_[id];
    entry.window = limit.window;
    while (!entry.times.empty() && entry.times.front() <= now - limit.window) entry.times.pop_front();
    if (entry.times.size() >= limit.count) return false;
    entry.times.push_back(now);
    return true;
}

// Drops keys whose events have all left their window, so the table does not grow
// with every address ever seen.
void RateLimiter::prune(Seconds now) {
    sinceLastPrune_ = 0;
    for (auto it = events_.begin(); it != events_.end();) {
        if (it->second.times.empty() || it->second.times.back() <= now - it->second.window)
            it = events_.erase(it);
        else
            ++it;
    }
}

}  // namespace quillmora::coordinator
