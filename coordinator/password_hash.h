#pragma once
// Account passwords at rest: PBKDF2-HMAC-SHA-256 with a per-account random salt.
// Stored as "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>", so the cost can be
// raised later without invalidating existing hashes.

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmora::coordinator {

// The cost for new hashes in production.
inline constexpr int defaultPasswordIterations = 600000;

Result<std::string> hashPassword(std::string_view password, int iterations);

// True when the password matches; a malformed stored hash never matches.
bool verifyPassword(std::string_view password, std::string_view stored);

}  // namespace quillmora::coordinator
