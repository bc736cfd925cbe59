#pragma once
// Everything one running program holds: its build settings, where its files live,
// the shared state, the report channel and its background tasks.

#include <memory>

#include "core/app_state.h"
#include "core/background_tasks.h"
#include "core/engine_control.h"
#include "core/report_channel.h"
#include "core/settings.h"
#include "platform/ui.h"
#include "storage/data_folder.h"

namespace quillmora {

struct App {
    App(Settings settingsIn, DataFolder dataFolderIn, platform::UI& ui)
        : settings(std::move(settingsIn)), dataFolder(std::move(dataFolderIn)), reports(ui) {}
    // Loops end only on the stop signal; raise it so the tasks can finish.
    ~App() { state.stopSignal.raiseStop(); }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Settings settings;
    DataFolder dataFolder;
    AppState state;
    ReportChannel reports;
    std::unique_ptr<EngineControl> engine = std::make_unique<AbsentEngine>();
    BackgroundTasks tasks;  // declared last: destroyed first, so tasks end while the rest lives
};

}  // namespace quillmora
