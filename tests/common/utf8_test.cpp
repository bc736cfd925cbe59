/*
 * Checks the UTF-8 helpers. decode turns text into code points, substituting U+FFFD for bad input,
 * and encode turns them back. trimSpace trims Unicode white space, lowerCase lowercases Unicode
 * letters, and prefixWithin cuts to a byte limit without ending mid-character.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace quillmora {
namespace {

// Each invalid byte gets its own U+FFFD. So the overlong C0 AF gives two, the surrogate ED A0 80
// gives three and the truncated E2 82 gives two.
TEST(Utf8, DecodeReplacesEachInvalidByteAndRoundTripsValidText) {
    struct Case {
        std::string text;
        std::u32string want;
    } cases[] = {
        {"aé😀", U"aé😀"},
        {"a\xff" "b", U"a\uFFFDb"},
        {"\xC3", U"\uFFFD"},               // truncated sequence
        {"\xC0\xAF", U"\uFFFD\uFFFD"},     // overlong "/"
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xE2\x82", U"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::decode(c.text), c.want) << c.text;
    EXPECT_EQ(utf8::encode(utf8::decode("Conexão ✓ 😀")), "Conexão ✓ 😀");
}

// trimSpace also strips U+3000 and U+00A0, not just ASCII space. lowerCase leaves non-letters such
// as "×" as they are.
TEST(Utf8, TrimAndLowerCase) {
    EXPECT_EQ(utf8::trimSpace("\u3000 \t Pessoa@Example.COM \u00A0\n"), "Pessoa@Example.COM");
    EXPECT_EQ(utf8::trimSpace(" \r\n "), "");
    EXPECT_EQ(utf8::lowerCase("JOSÉ.ÇÃO@X.COM ×"), "josé.ção@x.com ×");
}

// "a😀" is 5 bytes, since the emoji takes 4. A limit of 4 therefore keeps only "a", and a limit of
// 0 gives empty text even before a multibyte character.
TEST(Utf8, PrefixWithinNeverSplitsACharacter) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string want;
    } cases[] = {
        {"abc", 5, "abc"}, {"abc", 2, "ab"}, {"aé", 2, "a"}, {"aé", 3, "aé"},
        {"a😀", 4, "a"},   {"a😀", 5, "a😀"}, {"", 0, ""},    {"é", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::prefixWithin(c.text, c.max), c.want) << c.text << c.max;
}

}  // namespace
}  // namespace quillmora
