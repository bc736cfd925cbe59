#pragma once
// Request bodies are decoded strictly: one JSON object, valid UTF-8, no duplicated
// member, nesting at most a few levels deep, and (for records) no member the record
// does not have.

#include <string_view>

#include "common/json_codec.h"
#include "common/result.h"

namespace quillmora::coordinator {

inline constexpr int maximumJsonDepth = 16;

// Parses one JSON object under the rules above.
Result<json::Value> parseStrictObject(std::string_view text);

template <class Record>
Result<Record> decodeStrict(std::string_view text) {
    auto parsed = parseStrictObject(text);
    if (!parsed) return std::unexpected(parsed.error());
    Record out{};
    if (auto e = json::detail::decodeValue(*parsed, out, json::Unknown::refuse, std::string()))
        return std::unexpected(*e);
    return out;
}

}  // namespace quillmora::coordinator
