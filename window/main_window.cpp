/*
 * Builds the window record and binds startOperation to asyncOperation on the App passed in, which
 * is captured by reference.
 */
#include "window/main_window.h"

#include "core/dispatcher.h"

namespace quillmora::window {

MainWindow::MainWindow(App& appIn, platform::UI& uiIn)
    : app(appIn), ui(uiIn), startOperation([&a = appIn](std::string name, std::vector<std::string> arguments) {
          asyncOperation(a, std::move(name), std::move(arguments));
      }) {}

}  // namespace quillmora::window
