#include "core/background_tasks.h"

#include <thread>

namespace quillmora {

BackgroundTasks::~BackgroundTasks() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return running_ == 0; });
}

void BackgroundTasks::start(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        ++running_;
    }
    std::thread([this, task = std::move(task)]() mutable {
        task();
        task = nullptr;  // its captures go while the owner still exists
        // Notify while holding the lock: once it is released this object may be gone.
        std::lock_guard lock(mu_);
        --running_;
        idle_.notify_all();
    }).detach();
}

bool BackgroundTasks::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

}  // namespace quillmora
