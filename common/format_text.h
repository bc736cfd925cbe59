#pragma once
// Messages keep their printf-like shape in the code ("login recusado (HTTP %d; %s)"),
// so each reads exactly as the user will see it. Every "%d" and "%s" takes the next
// argument in order; other text is copied as it is.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmora {

std::string formatText(std::string_view format, std::initializer_list<std::string_view> arguments);

// formatText for the common "… (HTTP %d…)" refusal: the status as a decimal number.
std::string formatText(std::string_view format, int status);
std::string formatText(std::string_view format, int status, std::string_view text);

}  // namespace quillmora
