/*
 * Converts between UTF-8 bytes and code points, and offers the small text helpers built on that
 * conversion. Decoding never fails: `next` reads one sequence at a time and turns any malformed,
 * truncated, overlong, surrogate or out-of-range sequence into U+FFFD. When that happens it
 * advances by a single byte, so each following stray byte gets its own replacement. `trimSpace`
 * and `lowerCase` decode the whole text, work on code points and encode again, so any invalid
 * bytes come back as U+FFFD. `prefixWithin` works on the bytes directly.
 */
#include "common/utf8.h"

namespace quillmora::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Returns 0 for continuation bytes, for C0/C1 (which could only start overlong two-byte forms) and
// for F5..FF.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes one code point at `i` and advances past it; an invalid byte gives U+FFFD.
char32_t next(std::string_view s, std::size_t& i) {
    auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = sequenceLength(lead);
    if (length == 1) {
        ++i;
        return lead;
    }
    // A lead byte whose sequence would run past the end is one bad byte. For example, a lone
    // "\xE2\x82" gives two U+FFFD: one for E2, then one for the orphan 82.
    if (length == 0 || i + length > s.size()) {
        ++i;
        return kReplacement;
    }
    // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    char32_t cp = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if (!isContinuation(b)) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Two-byte overlongs are already excluded by the C2 lower bound. For example, E0 80 80 decodes
    // to 0 and is rejected here because 0 < 0x800.
    bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u32string decode(std::string_view text) {
    std::u32string out;
    // The byte count is an upper bound on the number of code points.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out += next(text, i);
    return out;
}

std::string encode(std::u32string_view codePoints) {
    std::string out;
    // The code-point count is only a lower bound on the bytes; longer output just grows the
    // string.
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) append(out, cp);
    return out;
}

bool isSpace(char32_t c) {
    switch (c) {
        case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000:
            return true;
        default:
            // Covers U+2000..U+200A, the run of fixed-width spaces.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trimSpace(std::string_view text) {
    std::u32string chars = decode(text);
    std::size_t begin = 0, end = chars.size();
    while (begin < end && isSpace(chars[begin])) ++begin;
    while (end > begin && isSpace(chars[end - 1])) --end;
    // If the text is all white space, `begin` meets `end` and the result is empty.
    return encode(std::u32string_view(chars).substr(begin, end - begin));
}

std::string lowerCase(std::string_view text) {
    std::u32string chars = decode(text);
    for (char32_t& c : chars) {
        // Latin-1 capitals sit exactly 0x20 below their lowercase forms, so À (0xC0) becomes à
        // (0xE0). 0xD7 (×) is skipped because 0xF7 is ÷.
        if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 0x20;
    }
    return encode(chars);
}

std::string_view prefixWithin(std::string_view text, std::size_t maxBytes) {
    // `text[cut]` below is only read when the text is longer than `maxBytes`, so the index is in
    // range.
    if (text.size() <= maxBytes) return text;
    std::size_t cut = maxBytes;
    // Step back over continuation bytes so the cut lands before a lead byte.
    while (cut > 0 && isContinuation(static_cast<unsigned char>(text[cut]))) --cut;
    // For example, "é" (C3 A9) with maxBytes 1: text[1] is a continuation byte, so `cut` drops to
    // 0 and the result is empty.
    return text.substr(0, cut);
}

}  // namespace quillmora::utf8
