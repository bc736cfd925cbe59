#pragma once
// The TURN requests the allocation probe sends, the long-term credential key, and the
// check of the texts a server's challenge hands back.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "diagnostics/stun_codec.h"

namespace quillmora {

using TurnKey = std::array<std::uint8_t, 16>;

// Allocate for a UDP relay. With an empty username: the bare first request, length
// set, no credentials. Otherwise USERNAME, REALM and NONCE follow, then
// MESSAGE-INTEGRITY under `key`.
Result<StunMessage> turnAllocateRequestMsg(std::string_view username, std::string_view realm,
                                           std::string_view nonce, ByteView key,
                                           RandomSource random = crypto::randomBytes);

// Refresh with LIFETIME 0, which releases the allocation; authenticated like Allocate.
Result<StunMessage> turnRefreshMsg(std::string_view username, std::string_view realm, std::string_view nonce,
                                   ByteView key, RandomSource random = crypto::randomBytes);

// A REALM or NONCE value as text: 1 to 256 bytes of valid UTF-8 without control bytes.
Result<std::string> safeTurnText(ByteView value);

// MD5 of "username:realm:credential" (no SASLprep).
TurnKey deriveLongTermKey(std::string_view username, std::string_view realm, std::string_view credential);

}  // namespace quillmora
