#pragma once
// The palette: nine brush colours and the fonts of the window, created once at
// start-up and released after the message loop.

#include "platform/ui.h"

namespace quillmora::window {

// Brush colours.
inline constexpr platform::Rgb backgroundColour = platform::rgb(0xF4F7FC);
inline constexpr platform::Rgb whiteColour = platform::rgb(0xFFFFFF);
inline constexpr platform::Rgb sidebarColour = platform::rgb(0x10233F);
inline constexpr platform::Rgb lineColour = platform::rgb(0xE2E9F1);
inline constexpr platform::Rgb accentColour = platform::rgb(0x0D8F9D);
inline constexpr platform::Rgb navColour = platform::rgb(0x204B7C);
inline constexpr platform::Rgb buttonColour = platform::rgb(0xEDF4F9);
inline constexpr platform::Rgb dangerColour = platform::rgb(0xA32D32);
inline constexpr platform::Rgb badgeColour = platform::rgb(0xE6F6F5);

// Brushes are plain colours for the toolkit; fonts are toolkit objects to release.
struct UIStyle {
    platform::Rgb background = backgroundColour;
    platform::Rgb white = whiteColour;
    platform::Rgb sidebar = sidebarColour;
    platform::Rgb line = lineColour;
    platform::Rgb accent = accentColour;
    platform::Rgb nav = navColour;
    platform::Rgb button = buttonColour;
    platform::Rgb danger = dangerColour;
    platform::Rgb badge = badgeColour;

    platform::FontHandle logoFont = 0;     // 27 px, 700
    platform::FontHandle headingFont = 0;  // 24 px, 700
    platform::FontHandle sectionFont = 0;  // 17 px, 650
    platform::FontHandle smallFont = 0;    // 14 px, 450
    platform::FontHandle buttonFont = 0;   // 14 px, 600
};

// The window's typeface at a character height in pixels and a weight.
platform::FontHandle makeFont(platform::UI& ui, int size, int weight);

UIStyle initUIStyle(platform::UI& ui);
// Releases the fonts of initUIStyle (each that exists) and forgets them.
void freeUIStyle(platform::UI& ui, UIStyle& style);

// The two fonts the start-up sequence creates after the palette.
inline constexpr int controlFontSize = 19, controlFontWeight = 400;
inline constexpr int idFontSize = 27, idFontWeight = 600;

}  // namespace quillmora::window
