/*
 * Draws every secret and identifier from crypto::randomBytes and formats it. Tokens are 32 bytes
 * as lowercase hex, UUIDs are 16 bytes in version 4 form, and nine-digit IDs come from 4 bytes at
 * a time. Tokens are kept only as SHA-256 digests.
 */
#include "coordinator/identifiers.h"

#include <cstdint>

namespace quillmora::coordinator {

Result<std::string> newSecretToken() {
    auto bytes = crypto::randomBytes(32);
    if (!bytes) return std::unexpected(bytes.error());
    return crypto::hexLower(*bytes);
}

crypto::Sha256Digest tokenDigest(std::string_view token) { return crypto::sha256(asBytes(token)); }

bool lowercaseHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool wellFormedToken(std::string_view text) { return lowercaseHex(text, 64); }

Result<std::string> newUUID() {
    auto bytes = crypto::randomBytes(16);
    if (!bytes) return std::unexpected(bytes.error());
    auto& b = *bytes;
    // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, the standard
    // variant marking.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    std::string hex = crypto::hexLower(b);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

Result<std::string> newQuillmoraID() {
    constexpr std::uint32_t span = 900000000;
    // Rejection sampling keeps the draw uniform: 4294967296 is not a multiple of span.
    constexpr std::uint32_t limit = 4294967295u - (4294967295u % span);
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto bytes = crypto::randomBytes(4);
        if (!bytes) return std::unexpected(bytes.error());
        std::uint32_t value = (std::uint32_t{(*bytes)[0]} << 24) | (std::uint32_t{(*bytes)[1]} << 16) |
                              (std::uint32_t{(*bytes)[2]} << 8) | std::uint32_t{(*bytes)[3]};
        // limit is 3600000000, four whole spans, so a draw at or above it is redrawn and each
        // remainder stays equally likely. A draw of 1234567890 gives 334567890 + 100000000, that
        // is "434567890".
        if (value >= limit) continue;
        return std::to_string(100000000u + value % span);
    }
    return fail("gerador aleatório indisponível");
}

}  // namespace quillmora::coordinator
