#pragma once
// Generation of every identifier and secret the server hands out.

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/result.h"

namespace quillmora::coordinator {

// A bearer secret: 32 random bytes (256 bits) as 64 lowercase hexadecimal digits.
// Used for presence tokens, account access tokens and e-mail verification tokens.
Result<std::string> newSecretToken();

// What the database keeps of a secret token: its SHA-256 digest.
crypto::Sha256Digest tokenDigest(std::string_view token);

// True when the text has the shape of a token from newSecretToken.
bool wellFormedToken(std::string_view text);

// A random (version 4) UUID in lowercase.
Result<std::string> newUUID();

// A candidate nine-digit ID, uniform over 100000000..999999999 (no leading zero, so
// it reads the same wherever it is written down). The caller checks uniqueness.
Result<std::string> newQuillmoraID();

// Lowercase hexadecimal of exactly `length` characters.
bool lowercaseHex(std::string_view text, std::size_t length);

}  // namespace quillmora::coordinator
