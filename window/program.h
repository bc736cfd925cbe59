#pragma once
// The desktop program's run on the window thread, from loading the stored state to
// the end of the message loop.

#include "core/app.h"
#include "platform/ui.h"

namespace quillmora::window {

inline constexpr int exitWindowFailed = 1;

struct MainWindow;

// The palette, the window class, the main window and its controls, in that order.
// False when the class could not be registered (after a warning box) or the window
// could not be created (silently).
bool buildMainWindow(MainWindow& w);

// Loads the identity and the account, builds the palette, the window and its
// controls, refreshes the panes, shows the window, reports a load error, starts the
// loops and the first operation, then runs the message loop. Closing the window
// raises the stop signal; after the loop the palette is released. Returns the
// loop's exit code, or exitWindowFailed when the window could not be made.
int runDesktopProgram(App& app, platform::UI& ui);

}  // namespace quillmora::window
