#pragma once
// The window's look: the painted dashboard, the owner-drawn buttons and the colours
// of the labels and edit fields.

#include <cstdint>
#include <string_view>

#include "platform/ui.h"
#include "window/main_window.h"

namespace quillmora::window {

// A filled rounded rectangle without outline.
void paintBlock(platform::DeviceContext& dc, int left, int top, int right, int bottom, platform::Rgb brush,
                int corner);
// Text in a box; `format` is dtLeft, dtCenter or dtCenterSingleLine, always without prefix.
void paintText(platform::DeviceContext& dc, std::string_view text, int x, int y, int width, int height,
               platform::Rgb colour, platform::FontHandle font, unsigned format);

// wmPaint: the background, sidebar, cards, headings and captions, in order; nothing
// when painting cannot start.
void paintDashboard(MainWindow& w, platform::DeviceContext* dc);

// wmDrawItem: one button in its class colours and state; nothing without an item.
void drawButton(MainWindow& w, const platform::DrawItem* item);

// wmCtlColorStatic: dark text for emphasised labels, muted for the others, on white.
std::intptr_t onColorStatic(MainWindow& w, platform::ControlHandle label, platform::ControlColours& colours);
// wmCtlColorEdit: dark text on white.
std::intptr_t onColorEdit(MainWindow& w, platform::ControlColours& colours);

}  // namespace quillmora::window
