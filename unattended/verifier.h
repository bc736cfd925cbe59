#pragma once
// The cryptographic pieces of password access shared by host and requester: the
// derived key (the host's verifier), the keyed proof over one request, and the random
// texts for salts and nonces. None keeps state; any thread may call them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace quillmora {

// The iteration count of every derivation; fixed, not tuned to the machine.
inline constexpr int kUnattendedIterations = 600000;

using DerivedKey = std::array<std::uint8_t, 32>;

// PBKDF2 with HMAC-SHA-256, one 32-byte block. Fails only when the crypto library
// refuses (an iteration count below 1, no memory).
Result<DerivedKey> derivePBKDF2(ByteView password, ByteView salt, int iterations);

// HMAC-SHA-256 with `key` over "Quillmora-unattended-v1\n<request>\n<nonce>\n<source>\n<target>",
// the fields exactly as given, as 64 lowercase hexadecimal characters.
std::string authProof(ByteView key, std::string_view requestUUID, std::string_view nonce,
                      std::string_view sourceID, std::string_view targetID);

// `count` bytes from the system's cryptographic source as 2 × count lowercase
// hexadecimal characters; the source's error unchanged.
Result<std::string> randomHex(std::size_t count);

}  // namespace quillmora
