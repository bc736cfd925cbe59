#pragma once
// The few Unicode general categories that password rules look at: uppercase letters
// (Lu), lowercase letters (Ll) and decimal digits (Nd). Everything else, titlecase
// letters and other numbers included, is "other".

namespace quillmora::unicode {

enum class Category : unsigned char { other, uppercaseLetter, lowercaseLetter, decimalDigit };

// The category of a code point; the table's Unicode version is named in
// common/unicode_categories.inc.
Category category(char32_t c);

}  // namespace quillmora::unicode
