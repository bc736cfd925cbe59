/*
 * Implements EngineControl for tests by recording each call instead of doing the work. Every start
 * is stamped with a steady-clock time, stops are counted, and each address given to launchBrowser
 * is kept in call order. One mutex guards all three records, and the readers return copies, so a
 * test can inspect them while another thread still drives the engine.
 */
#pragma once
// Stands in for the session engine in tests: records when it was started, stopped and
// asked to open the browser.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine_control.h"

namespace quillmora::testing {

class RecordingEngine final : public EngineControl {
public:
    using Clock = std::chrono::steady_clock;

    Result<std::string> startRemoteEngine() override {
        std::lock_guard lock(mu_);
        starts_.push_back(Clock::now());
        return std::string("http://127.0.0.1:1/start/teste");
    }
    void stopRemoteEngine() override {
        std::lock_guard lock(mu_);
        ++stops_;
    }
    void launchBrowser(const std::string& address) override {
        std::lock_guard lock(mu_);
        launched_.push_back(address);
    }

    std::vector<Clock::time_point> starts() const {
        std::lock_guard lock(mu_);
        return starts_;
    }
    int stops() const {
        std::lock_guard lock(mu_);
        return stops_;
    }
    std::vector<std::string> launched() const {
        std::lock_guard lock(mu_);
        return launched_;
    }

private:
    // Mutable so the const readers can lock it too.
    mutable std::mutex mu_;
    std::vector<Clock::time_point> starts_;
    int stops_ = 0;
    std::vector<std::string> launched_;
};

}  // namespace quillmora::testing
