#include "app/desktop_main.h"

#include <cstdlib>

#include "core/app.h"
#include "platform/process.h"
#include "platform/qt/qt_ui.h"
#include "window/program.h"

namespace quillmora {

void runDesktopMain(Settings settings, DataFolder dataFolder) {
    platform::ignoreBrokenPipe();  // the HTTPS client reports a closed connection as an error
    // Neither the toolkit nor the program state is ever destroyed: an operation still
    // running at exit is abandoned, and a task may post to the window until the end.
    auto* ui = new platform::QtUI();
    auto* app = new App(std::move(settings), std::move(dataFolder), *ui);
    int code = window::runDesktopProgram(*app, *ui);
    std::quick_exit(code);
}

}  // namespace quillmora
