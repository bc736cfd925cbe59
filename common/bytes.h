/*
 * Converts between text and bytes: asBytes and asText reinterpret the same memory without copying,
 * so the result is valid only while its source lives, while toBytes makes an owned copy.
 */
#pragma once
// Binary data: owned as Bytes, borrowed as ByteView.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmora {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string asText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline Bytes toBytes(std::string_view text) {
    auto view = asBytes(text);
    return {view.begin(), view.end()};
}

}  // namespace quillmora
