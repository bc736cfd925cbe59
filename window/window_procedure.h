#pragma once
// The main window's message handler: painting and colours, clicks, the report
// channel's messages, and the end of the program when the window closes.

#include <cstdint>
#include <optional>

#include "platform/ui.h"
#include "window/main_window.h"

namespace quillmora::window {

// The result of a handled message; nullopt passes it to the toolkit's default handling.
std::optional<std::intptr_t> windowProcedure(MainWindow& w, const platform::Message& message);

}  // namespace quillmora::window
