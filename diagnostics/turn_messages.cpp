/*
 * Builds TURN Allocate and Refresh requests and prepares the long-term credential they use. An
 * Allocate with an empty username carries no credentials or integrity. With a username it carries
 * USERNAME, REALM and NONCE, with MESSAGE-INTEGRITY last, keyed by deriveLongTermKey. safeTurnText
 * checks text a server sent before it is reused. The Refresh request always authenticates and asks
 * for a lifetime of zero, which under TURN ends the allocation.
 */
#include "diagnostics/turn_messages.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace quillmora {
namespace {

constexpr std::size_t kMaxChallengeText = 256;
// REQUESTED-TRANSPORT: protocol 17 (UDP) followed by three reserved zero bytes.
constexpr std::uint8_t kUDPTransport[4] = {17, 0, 0, 0};
constexpr std::uint8_t kZeroLifetime[4] = {0, 0, 0, 0};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUTF8(ByteView text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint8_t lead = text[i];
        std::size_t extra = 0;
        // By default a second byte must lie between 0x80 and 0xBF.
        std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            // Lead E0 needs at least A0, which refuses overlong forms. Lead ED allows at most 9F,
            // which refuses surrogates.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            // Lead F0 needs at least 90, which refuses overlong forms. Lead F4 allows at most 8F,
            // which stops at U+10FFFF.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The sequence must fit: a 3-byte lead (extra=2) two bytes from the end fails here.
        if (text.size() - i <= extra) return false;
        if (text[i + 1] < low || text[i + 1] > high) return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if ((text[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

void appendCredentials(Bytes& message, std::string_view username, std::string_view realm, std::string_view nonce) {
    appendAttr(message, stunAttr::username, asBytes(username));
    appendAttr(message, stunAttr::realm, asBytes(realm));
    appendAttr(message, stunAttr::nonce, asBytes(nonce));
}

}  // namespace

Result<StunMessage> turnAllocateRequestMsg(std::string_view username, std::string_view realm,
                                           std::string_view nonce, ByteView key, RandomSource random) {
    auto message = newStunMessage(stunType::allocateRequest, random);
    if (!message) return message;
    appendAttr(message->bytes, stunAttr::requestedTransport, kUDPTransport);
    // Without a username, no credentials or integrity are added, and the length is set directly.
    if (username.empty()) {
        setStunLength(message->bytes);
        return message;
    }
    // The credential attributes come first; appendIntegrity must be the last step.
    appendCredentials(message->bytes, username, realm, nonce);
    appendIntegrity(message->bytes, key);
    return message;
}

Result<StunMessage> turnRefreshMsg(std::string_view username, std::string_view realm, std::string_view nonce,
                                   ByteView key, RandomSource random) {
    auto message = newStunMessage(stunType::refreshRequest, random);
    if (!message) return message;
    appendAttr(message->bytes, stunAttr::lifetime, kZeroLifetime);
    appendCredentials(message->bytes, username, realm, nonce);
    appendIntegrity(message->bytes, key);
    return message;
}

Result<std::string> safeTurnText(ByteView value) {
    // Accepts 1 to 256 bytes of valid UTF-8.
    if (value.empty() || value.size() > kMaxChallengeText || !validUTF8(value)) return fail("desafio TURN inválido");
    // Refuses C0 control bytes and DEL. Bytes from 0x80 up, already checked as UTF-8, pass.
    if (std::any_of(value.begin(), value.end(), [](std::uint8_t b) { return b < 0x20 || b == 0x7F; }))
        return fail("desafio TURN contém caracteres de controle");
    return asText(value);
}

TurnKey deriveLongTermKey(std::string_view username, std::string_view realm, std::string_view credential) {
    std::string material;
    material.reserve(username.size() + realm.size() + credential.size() + 2);
    // The key input is "username:realm:credential", hashed with MD5.
    material.append(username).append(":").append(realm).append(":").append(credential);
    auto key = crypto::md5(asBytes(material));
    // The buffer holding the credential is wiped before it is freed; only the derived key is
    // returned.
    OPENSSL_cleanse(material.data(), material.size());  // it holds the credential
    return key;
}

}  // namespace quillmora
