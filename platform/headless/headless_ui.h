#pragma once
// A window toolkit without a screen, for tests: it records what was posted.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/ui.h"

namespace quillmora::platform {

class HeadlessUI final : public UI {
public:
    struct Posted {
        WindowHandle window;
        unsigned message;
    };

    void postMessage(WindowHandle window, unsigned message) override;

    std::vector<Posted> posted() const;

    // Waits until at least `count` messages were posted; false on time-out.
    bool waitForPosted(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::vector<Posted> posted_;
};

}  // namespace quillmora::platform
