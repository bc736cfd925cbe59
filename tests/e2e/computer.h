#pragma once
// One simulated computer: its own data folder, a headless window, a recording engine
// and the program state, talking to the shared coordination server.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/app.h"
#include "core/dispatcher.h"
#include "platform/headless/headless_ui.h"
#include "storage/device_identity.h"
#include "tests/support/recording_engine.h"
#include "tests/support/text_pair_printer.h"
#include "tests/support/temp_folder.h"

namespace quillmora::testing {

class Computer {
public:
    explicit Computer(const Settings& settings, const std::filesystem::path& base = {}) {
        app = std::make_unique<App>(settings, DataFolder::at(base.empty() ? folder.path() : base), ui);
        auto recorder = std::make_unique<RecordingEngine>();
        engine = recorder.get();
        app->engine = std::move(recorder);
    }

    // Runs an operation as its background task would, and returns what it reported.
    TextPair run(const std::string& name, std::vector<std::string> arguments = {}) {
        runOperation(*app, name, arguments);
        return app->reports.reportSlot();
    }

    // The same, retrying while a loop's turn holds the operation token.
    TextPair runWhenIdle(const std::string& name, std::vector<std::string> arguments = {}) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            auto reported = run(name, arguments);
            if (reported.title != "Já existe uma operação em andamento." ||
                std::chrono::steady_clock::now() > until)
                return reported;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    connectionState connection() { return copyConnection(app->state); }
    std::string id() { return copyIdentity(app->state).identity->QuillmoraID; }

    TempFolder folder;
    platform::HeadlessUI ui;
    std::unique_ptr<App> app;
    RecordingEngine* engine = nullptr;
};

// Polls `condition` until it holds; false after `timeout`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace quillmora::testing
