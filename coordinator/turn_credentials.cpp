/*
 * Builds a TURN credential: the username is the decimal expiry, a colon and the name, and the
 * credential is the base64 HMAC-SHA-1 of that username under the shared secret.
 */
#include "coordinator/turn_credentials.h"

#include "common/crypto.h"

namespace quillmora::coordinator {

TurnCredential makeTurnCredential(std::string_view secret, Seconds expiry, std::string_view name) {
    TurnCredential out;
    out.username = std::to_string(expiry);
    out.username += ':';
    out.username += name;
    out.credential = crypto::base64Encode(crypto::hmacSHA1(asBytes(secret), asBytes(out.username)));
    return out;
}

}  // namespace quillmora::coordinator
