#pragma once
// Shape rules for free text that clients store on the server (device and account
// names): bounded, and free of control characters so it cannot break a log line or a
// window. The JSON decoder has already refused invalid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmora::coordinator {

bool printableText(std::string_view text, std::size_t minimum, std::size_t maximum);

// Removes spaces, tabs and line breaks at both ends.
std::string trimmed(std::string_view text);

// Trimmed and in lower case (ASCII letters only, as the program does).
std::string normalisedEmail(std::string_view text);

// A plausible address: 5 to 190 bytes, one "@" with text on both sides, a dot in the
// domain, no spaces or control characters.
bool plausibleEmail(std::string_view email);

}  // namespace quillmora::coordinator
