#pragma once
// Unicode text in UTF-8 strings: decoding that never fails, white space, and cuts
// that never split a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmora::utf8 {

// Code points of `text`; each byte that does not start a valid sequence gives U+FFFD.
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view codePoints);

// The Unicode white space characters (ASCII controls \t \n \v \f \r, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool isSpace(char32_t c);

// `text` without white space at either end.
std::string trimSpace(std::string_view text);

// Lower case for ASCII and the accented Latin-1 capitals (À..Þ but ×).
std::string lowerCase(std::string_view text);

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a character
// boundary.
std::string_view prefixWithin(std::string_view text, std::size_t maxBytes);

}  // namespace quillmora::utf8
