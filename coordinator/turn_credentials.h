#pragma once
// Time-limited TURN credentials checked by a TURN server with a shared secret (the
// "TURN REST" scheme): username "<expiry>:<name>", credential the base64 of
// HMAC-SHA-1 of the username under the secret.

#include <string>
#include <string_view>

#include "coordinator/clock.h"

namespace quillmora::coordinator {

struct TurnCredential {
    std::string username;
    std::string credential;
};

TurnCredential makeTurnCredential(std::string_view secret, Seconds expiry, std::string_view name);

}  // namespace quillmora::coordinator
