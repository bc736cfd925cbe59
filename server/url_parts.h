#pragma once
// The scheme and host of an absolute URL, as the transfer library reads them, so the
// checks on our URLs and on redirect targets agree with what is actually contacted.

#include <optional>
#include <string>
#include <string_view>

namespace quillmora {

struct URLParts {
    std::string scheme;  // lowercase
    std::string host;    // as written; IPv6 literals keep their brackets
};

// Absent when the text is not an absolute URL with a host (any scheme is accepted).
std::optional<URLParts> splitURL(std::string_view url);

}  // namespace quillmora
