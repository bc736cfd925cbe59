/*
 * Thin wrappers over the crypto library: derivePBKDF2 asks it for exactly one DerivedKey's worth
 * of bytes and copies them into a fixed 32-byte array, authProof builds a fixed-layout message and
 * returns its HMAC as hex, and randomHex hex-encodes fresh random bytes.
 */
#include "unattended/verifier.h"

#include <algorithm>

#include "common/crypto.h"

namespace quillmora {

Result<DerivedKey> derivePBKDF2(ByteView password, ByteView salt, int iterations) {
    // The library's own loop: one HMAC context for all iterations.
    auto derived = crypto::pbkdf2SHA256(password, salt, iterations, DerivedKey{}.size());
    if (!derived) return std::unexpected(derived.error());
    DerivedKey key{};
    std::copy(derived->begin(), derived->end(), key.begin());
    return key;
}

std::string authProof(ByteView key, std::string_view requestUUID, std::string_view nonce,
                      std::string_view sourceID, std::string_view targetID) {
    // The fields are joined with newlines and there is no newline after the target, so the message
    // layout is fixed and the other side must build it byte for byte the same way.
    std::string message = "Quillmora-unattended-v1\n";
    message.append(requestUUID).append("\n");
    message.append(nonce).append("\n");
    message.append(sourceID).append("\n");
    message.append(targetID);
    return crypto::hexLower(crypto::hmacSHA256(key, asBytes(message)));
}

// For example, a count of 16 gives 32 hex characters.
Result<std::string> randomHex(std::size_t count) {
    auto bytes = crypto::randomBytes(count);
    if (!bytes) return std::unexpected(bytes.error());
    return crypto::hexLower(*bytes);
}

}  // namespace quillmora
