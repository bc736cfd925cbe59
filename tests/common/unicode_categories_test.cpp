/*
 * Checks unicode::category, which places a code point into uppercase letter, lowercase letter,
 * decimal digit or other. Only those three general categories get their own value. Titlecase
 * letters, other letters, letter and other numbers, CJK ideographs, punctuation, symbols, spaces
 * and controls all map to other.
 */
#include "common/unicode_categories.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillmora::unicode {
namespace {

// The table reaches beyond the Basic Multilingual Plane with U+1D400 and the full-width digit
// U+FF15. It also probes the ends of the range: U+10FFFF and 0x110000, which lies past the last
// code point, both give other. "×" sits between Latin-1 capitals, so a lookup that treated that
// whole span as uppercase would fail here.
TEST(UnicodeCategory, RepresentativeCharacters) {
    struct Case {
        char32_t c;
        Category want;
    } cases[] = {
        {U'A', Category::uppercaseLetter},  {U'Z', Category::uppercaseLetter},
        {U'Á', Category::uppercaseLetter},  {U'Ω', Category::uppercaseLetter},
        {U'Ж', Category::uppercaseLetter},  {U'\U0001D400', Category::uppercaseLetter},  // mathematical bold A
        {U'a', Category::lowercaseLetter},  {U'z', Category::lowercaseLetter},
        {U'ç', Category::lowercaseLetter},  {U'ß', Category::lowercaseLetter},
        {U'ω', Category::lowercaseLetter},  {U'µ', Category::lowercaseLetter},
        {U'0', Category::decimalDigit},     {U'9', Category::decimalDigit},
        {U'٣', Category::decimalDigit},     {U'\uFF15', Category::decimalDigit},  // full-width 5
        {U'ǅ', Category::other},            // titlecase (Lt)
        {U'ª', Category::other},            // other letter (Lo)
        {U'²', Category::other},            // other number (No)
        {U'Ⅻ', Category::other},            // letter number (Nl)
        {U'中', Category::other},           {U' ', Category::other},
        {U'!', Category::other},            {U'/', Category::other},
        {U':', Category::other},            {U'@', Category::other},
        {U'[', Category::other},            {U'`', Category::other},
        {U'{', Category::other},            {U'\u00D7', Category::other},  // ×, between Latin-1 capitals
        {U'\uFFFD', Category::other},       {U'\0', Category::other},
        {U'\U0010FFFF', Category::other},   {static_cast<char32_t>(0x110000), Category::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(category(c.c), c.want) << "U+" << std::hex << static_cast<std::uint32_t>(c.c);
}

// From 0x100 to 0x12F even code points are capitals and odd ones small, so 0x100 is uppercase and
// 0x101 lowercase. This checks that the lookup resolves single code points, not just spans.
TEST(UnicodeCategory, AlternatingCaseRunsResolveEachCodePoint) {
    // Latin Extended-A alternates capital and small letter: Ā ā Ă ă ...
    for (char32_t c = 0x0100; c < 0x0130; ++c)
        EXPECT_EQ(category(c), c % 2 == 0 ? Category::uppercaseLetter : Category::lowercaseLetter)
            << std::hex << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace quillmora::unicode
