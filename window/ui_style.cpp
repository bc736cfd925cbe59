/*
 * Creates the palette's five fonts at fixed heights and weights and releases them. freeUIStyle
 * zeroes each handle, so a second call deletes nothing.
 */
#include "window/ui_style.h"

namespace quillmora::window {

// Every window font shares one typeface; only height and weight vary.
platform::FontHandle makeFont(platform::UI& ui, int size, int weight) {
    return ui.createFont("Segoe UI", size, weight);
}

UIStyle initUIStyle(platform::UI& ui) {
    UIStyle style;
    style.logoFont = makeFont(ui, 27, 700);
    style.headingFont = makeFont(ui, 24, 700);
    style.sectionFont = makeFont(ui, 17, 650);
    style.smallFont = makeFont(ui, 14, 450);
    style.buttonFont = makeFont(ui, 14, 600);
    return style;
}

void freeUIStyle(platform::UI& ui, UIStyle& style) {
    for (auto* font : {&style.logoFont, &style.headingFont, &style.sectionFont, &style.smallFont, &style.buttonFont}) {
        if (*font) ui.deleteFont(*font);
        *font = 0;
    }
}

}  // namespace quillmora::window
