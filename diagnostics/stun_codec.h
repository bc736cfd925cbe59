#pragma once
// The small STUN/TURN message codec of the network diagnostics: request building
// with MESSAGE-INTEGRITY, a bounds-checked parser whose results are views into the
// receive buffer, and the decoding of the TURN relay address. No FINGERPRINT is
// written or checked.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/result.h"

namespace quillmora {

inline constexpr std::uint32_t kStunMagicCookie = 0x2112A442;
inline constexpr std::array<std::uint8_t, 4> kStunCookieBytes = {0x21, 0x12, 0xA4, 0x42};
inline constexpr std::size_t kStunHeaderSize = 20;
// Longest message body the parser accepts, and the size of every receive buffer.
inline constexpr std::size_t kStunMaxLength = 1200;
inline constexpr std::size_t kStunReceiveBufferSize = 1500;

namespace stunType {
inline constexpr std::uint16_t bindingRequest = 0x0001;
inline constexpr std::uint16_t bindingSuccess = 0x0101;
inline constexpr std::uint16_t bindingError = 0x0111;
inline constexpr std::uint16_t allocateRequest = 0x0003;
inline constexpr std::uint16_t allocateSuccess = 0x0103;
inline constexpr std::uint16_t allocateError = 0x0113;
inline constexpr std::uint16_t refreshRequest = 0x0004;
inline constexpr std::uint16_t refreshSuccess = 0x0104;
}  // namespace stunType

namespace stunAttr {
inline constexpr std::uint16_t mappedAddress = 0x0001;
inline constexpr std::uint16_t username = 0x0006;
inline constexpr std::uint16_t messageIntegrity = 0x0008;
inline constexpr std::uint16_t errorCode = 0x0009;
inline constexpr std::uint16_t lifetime = 0x000D;
inline constexpr std::uint16_t realm = 0x0014;
inline constexpr std::uint16_t nonce = 0x0015;
inline constexpr std::uint16_t xorRelayedAddress = 0x0016;
inline constexpr std::uint16_t requestedTransport = 0x0019;
inline constexpr std::uint16_t xorMappedAddress = 0x0020;
}  // namespace stunAttr

using StunTransactionID = std::array<std::uint8_t, 12>;
using StunReceiveBuffer = std::array<std::uint8_t, kStunReceiveBufferSize>;

// Where transaction IDs come from; tests put a failing source in its place.
using RandomSource = Result<Bytes> (*)(std::size_t count);

// A message being built, and the transaction ID its reply must carry.
struct StunMessage {
    Bytes bytes;
    StunTransactionID txid{};
};

struct stunAttribute {
    std::uint16_t kind = 0;
    ByteView value;       // without padding
    std::size_t pos = 0;  // offset of the attribute's header from the start of the message
};

// A received message. `bytes` and every attribute value point into the receive
// buffer, which must outlive the packet.
struct stunPacket {
    std::uint16_t kind = 0;
    StunTransactionID txid{};
    std::vector<stunAttribute> attrs;
    ByteView bytes;  // the header and the body its length field declares

    // The value of the first attribute of that type.
    std::optional<ByteView> attribute(std::uint16_t type) const;
};

// A 20-byte header of that type with length 0 and a fresh random transaction ID.
Result<StunMessage> newStunMessage(std::uint16_t type, RandomSource random = crypto::randomBytes);

// Appends one attribute padded to a multiple of 4 bytes; the header's length field is
// left for setStunLength or appendIntegrity. The value must fit in 16 bits of length.
void appendAttr(Bytes& message, std::uint16_t type, ByteView value);

// Writes the length field: the message size minus the header.
void setStunLength(Bytes& message);

// Appends MESSAGE-INTEGRITY (HMAC-SHA1 under `key`) and sets the final length.
void appendIntegrity(Bytes& message, ByteView key);

// Splits a received datagram into header and attributes. Never reads past the
// datagram or past the length its header declares.
Result<stunPacket> parseSTUNPacket(ByteView received);

// Checks the first MESSAGE-INTEGRITY against `key`; attributes after it are ignored.
Result<void> verifyMessageIntegrity(const stunPacket& packet, ByteView key);

// The number of an ERROR-CODE value (class times 100 plus number); 0 when the value
// is too short to hold one.
int turnErrorCode(ByteView value);

// The XOR-RELAYED-ADDRESS as "a.b.c.d:port" or "[v6]:port"; refuses a zero port, a
// malformed value and addresses no peer could reach (unspecified, loopback, multicast).
Result<std::string> relayAddress(const stunPacket& packet);

}  // namespace quillmora
