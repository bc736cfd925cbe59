#pragma once
// The main window's record: the program it shows, the toolkit it draws with, and the
// handles of the window, its palette and its controls. Touched only on the window
// thread.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/app.h"
#include "platform/ui.h"
#include "window/controls.h"
#include "window/ui_style.h"

namespace quillmora::window {

using OperationStarter = std::function<void(std::string name, std::vector<std::string> arguments)>;

struct MainWindow {
    MainWindow(App& appIn, platform::UI& uiIn);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    App& app;
    platform::UI& ui;
    platform::WindowHandle handle = 0;
    UIStyle style;
    platform::FontHandle controlFont = 0;
    platform::FontHandle idFont = 0;
    Controls controls;
    // Style kind of each label, read when the label asks for its colours.
    std::map<platform::ControlHandle, int> staticStyles;
    // Starts a named operation; asyncOperation unless a test watches instead.
    OperationStarter startOperation;
};

}  // namespace quillmora::window
