#pragma once
// Comparisons of protocol text (host names, header names) that ignore ASCII letter case.

#include <algorithm>
#include <string_view>

namespace quillmora {

constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace quillmora
