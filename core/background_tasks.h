#pragma once
// Starts background tasks and knows how many are still running. The program lets
// running tasks be abandoned when it exits; tests wait for them before tearing down.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace quillmora {

class BackgroundTasks {
public:
    BackgroundTasks() = default;
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;
    ~BackgroundTasks();  // waits for every task still running

    // Runs `task` on a thread of its own; returns at once.
    void start(std::function<void()> task);

    // Waits until no task runs; false when `timeout` passed first.
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    std::mutex mu_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
};

}  // namespace quillmora
