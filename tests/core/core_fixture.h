#pragma once
// A program with its own data folder and a headless window, for core tests.

#include <chrono>
#include <memory>
#include <string>

#include "core/app.h"
#include "platform/headless/headless_ui.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_pair_printer.h"

namespace quillmora::testing {

struct CoreFixture {
    TempFolder folder;
    platform::HeadlessUI ui;
    std::unique_ptr<App> app;

    explicit CoreFixture(Settings settings = builtInSettings())
        : app(std::make_unique<App>(std::move(settings), DataFolder::at(folder.path()), ui)) {}

    // Waits for every background task the program started.
    void settle() { ASSERT_TRUE(app->tasks.waitIdle(std::chrono::seconds(60))); }
};

}  // namespace quillmora::testing
