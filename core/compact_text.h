#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmora {

// One bounded line of any text: line breaks become spaces, white space is trimmed at
// both ends, and a text longer than `limit` characters (code points) keeps its first
// `limit` characters followed by "…". Bytes that are not valid UTF-8 count as one
// character each and come out as U+FFFD.
std::string compactText(std::string_view text, std::size_t limit);

}  // namespace quillmora
