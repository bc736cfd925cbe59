/*
 * Turns text into one trimmed line. Line breaks become spaces, surrounding spaces are dropped, and
 * text over limit code points is cut and marked with an ellipsis.
 */
#include "core/compact_text.h"

#include "common/utf8.h"

namespace quillmora {

std::string compactText(std::string_view text, std::size_t limit) {
    std::u32string chars = utf8::decode(text);
    for (char32_t& c : chars)
        if (c == U'\r' || c == U'\n') c = U' ';
    std::size_t begin = 0, end = chars.size();
    while (begin < end && utf8::isSpace(chars[begin])) ++begin;
    while (end > begin && utf8::isSpace(chars[end - 1])) --end;

    // The count is in code points, not bytes. With limit 38, a 40-character name keeps 38
    // characters plus "…".
    bool cut = end - begin > limit;
    if (cut) end = begin + limit;
    std::string out = utf8::encode(std::u32string_view(chars).substr(begin, end - begin));
    if (cut) out += "\u2026";
    return out;
}

}  // namespace quillmora
