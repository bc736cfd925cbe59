#pragma once
// The desktop program as a whole: the Qt window toolkit, the program state and the
// window's run, for the given settings and data folder.

#include "core/settings.h"
#include "storage/data_folder.h"

namespace quillmora {

// Runs the program on this thread and ends the process when the window's message
// loop ends, without waiting for background tasks still running.
[[noreturn]] void runDesktopMain(Settings settings, DataFolder dataFolder);

}  // namespace quillmora
