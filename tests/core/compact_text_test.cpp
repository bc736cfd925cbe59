#include "core/compact_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmora {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

TEST(CompactText, Table) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string want;
    } cases[] = {
        {"  \r\n \n  ", 38, ""},
        {"linha um\r\nlinha dois\n", 38, "linha um  linha dois"},
        {"\t nome \u00A0", 38, "nome"},                       // Unicode white space trimmed
        {repeat("a", 110), 110, repeat("a", 110)},              // exactly the limit: whole
        {repeat("a", 111), 110, repeat("a", 110) + "\u2026"},   // one more: cut plus "…"
        {repeat("é", 40), 38, repeat("é", 38) + "\u2026"},      // counts characters, not bytes
        {repeat("😀", 21), 20, repeat("😀", 20) + "\u2026"},     // four-byte characters
        {"abc\xff" "def", 4, "abc\uFFFD\u2026"},                 // a stray byte is one character
        {"  ab  ", 1, "a\u2026"},                               // trimmed before counting
        {"abc", 0, "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(compactText(c.text, c.limit), c.want) << c.text;
}

}  // namespace
}  // namespace quillmora
