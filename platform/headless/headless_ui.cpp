#include "platform/headless/headless_ui.h"

namespace quillmora::platform {

void HeadlessUI::postMessage(WindowHandle window, unsigned message) {
    {
        std::lock_guard lock(mu_);
        posted_.push_back({window, message});
    }
    changed_.notify_all();
}

std::vector<HeadlessUI::Posted> HeadlessUI::posted() const {
    std::lock_guard lock(mu_);
    return posted_;
}

bool HeadlessUI::waitForPosted(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return posted_.size() >= count; });
}

}  // namespace quillmora::platform
