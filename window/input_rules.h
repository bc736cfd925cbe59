#pragma once
// How the window reads what was typed: the read limits of the fields, the cut in
// UTF-16 units, and the nine-digit check of an ID.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmora::window {

// Read limits in UTF-16 units.
inline constexpr std::size_t targetIDLimit = 20;
inline constexpr std::size_t targetPasswordLimit = 129;
inline constexpr std::size_t emailLimit = 190;
inline constexpr std::size_t accountPasswordLimit = 128;
inline constexpr std::size_t captionLimit = 255;  // a 256-unit buffer with its terminator

// The first `limit` UTF-16 units of `text`. A character that needs two units and
// finds room for one leaves half of itself, which reads back as U+FFFD.
std::string firstUTF16Units(std::string_view text, std::size_t limit);

// Exactly nine bytes, each an ASCII digit.
bool nineDigits(std::string_view text);

}  // namespace quillmora::window
