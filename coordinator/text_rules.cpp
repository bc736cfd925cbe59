/*
 * Checks and normalises text fields, working on bytes. printableText bounds the byte length and
 * rejects C0 control bytes and DEL. trimmed strips ASCII blanks at both ends, and normalisedEmail
 * also lower-cases the ASCII letters. plausibleEmail applies a loose shape test.
 */
#include "coordinator/text_rules.h"

#include <cctype>

namespace quillmora::coordinator {

bool printableText(std::string_view text, std::size_t minimum, std::size_t maximum) {
    // Sizes count bytes, not characters, so a two-byte UTF-8 letter counts twice against maximum,
    // and bytes at 0x80 and above pass the loop.
    if (text.size() < minimum || text.size() > maximum) return false;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

std::string trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string normalisedEmail(std::string_view text) {
    std::string out = trimmed(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool plausibleEmail(std::string_view email) {
    if (email.size() < 5 || email.size() > 190) return false;
    auto at = email.find('@');
    if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos)
        return false;
    auto domain = email.substr(at + 1);
    // The domain needs at least three bytes and a dot that is neither first nor last, so "x.y"
    // passes while ".ab" and "ab." fail.
    if (domain.size() < 3 || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
        domain.back() == '.')
        return false;
    for (char c : email) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == '"') return false;
    }
    return true;
}

}  // namespace quillmora::coordinator
