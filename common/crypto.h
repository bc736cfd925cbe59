#pragma once
// Hashes, MACs, key derivation, randomness and the text codecs used across the
// program, all over OpenSSL.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace quillmora::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);
Sha256Digest hmacSHA256(ByteView key, ByteView data);
std::array<std::uint8_t, 20> hmacSHA1(ByteView key, ByteView data);
std::array<std::uint8_t, 16> md5(ByteView data);

// PBKDF2 with HMAC-SHA-256; `length` bytes of output.
Result<Bytes> pbkdf2SHA256(ByteView password, ByteView salt, int iterations, std::size_t length);

// Bytes from the system's cryptographically secure generator.
Result<Bytes> randomBytes(std::size_t count);

// Standard base64 with "=" padding. Decoding is strict: only the standard alphabet,
// length a multiple of four, correct padding, zero unused bits, no white space.
std::string base64Encode(ByteView data);
Result<Bytes> base64Decode(std::string_view text);

// Lowercase hexadecimal.
std::string hexLower(ByteView data);

// Compares two byte strings in time that depends only on their lengths.
bool constantTimeEqual(ByteView a, ByteView b);

}  // namespace quillmora::crypto
