/*
 * Encodes and decodes STUN messages. Each has a 20-byte header holding type, body length, magic
 * cookie and 12-byte transaction ID, followed by attributes padded to 4 bytes. A request is built
 * with newStunMessage, then appendAttr calls, then one final call to either setStunLength or
 * appendIntegrity. appendIntegrity writes the length counting itself, so nothing may be appended
 * after it. A reply is split by parseSTUNPacket into views, which verifyMessageIntegrity,
 * turnErrorCode and relayAddress then read.
 */
#include "diagnostics/stun_codec.h"

#include <algorithm>
#include <cassert>

#include "diagnostics/address_text.h"

namespace quillmora {
namespace {

// A 4-byte attribute header plus the 20-byte HMAC-SHA1.
constexpr std::size_t kIntegrityAttributeSize = 4 + 20;

std::uint16_t read16(ByteView bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void write16(Bytes& bytes, std::size_t at, std::size_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

void push16(Bytes& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

// Rounds up to a multiple of 4: padded(5)=8, padded(8)=8.
std::size_t padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

bool hasStunHeader(ByteView received) {
    // Requires the two top bits of the type to be zero and the magic cookie at bytes 4 to 7.
    return received.size() >= kStunHeaderSize && (received[0] & 0xC0) == 0 &&
           std::equal(kStunCookieBytes.begin(), kStunCookieBytes.end(), received.begin() + 4);
}

}  // namespace

std::optional<ByteView> stunPacket::attribute(std::uint16_t type) const {
    for (const auto& attr : attrs)
        if (attr.kind == type) return attr.value;
    return std::nullopt;
}

Result<StunMessage> newStunMessage(std::uint16_t type, RandomSource random) {
    auto id = random(12);
    // Any source failure or a wrong byte count rejects the message, so a short ID is never used.
    if (!id || id->size() != 12) return fail("falha ao criar nonce seguro");
    StunMessage message;
    std::copy(id->begin(), id->end(), message.txid.begin());
    push16(message.bytes, type);
    // A placeholder length of 0, overwritten by setStunLength or appendIntegrity.
    push16(message.bytes, 0);
    message.bytes.insert(message.bytes.end(), kStunCookieBytes.begin(), kStunCookieBytes.end());
    message.bytes.insert(message.bytes.end(), message.txid.begin(), message.txid.end());
    return message;
}

void appendAttr(Bytes& message, std::uint16_t type, ByteView value) {
    assert(value.size() <= 0xFFFF);
    push16(message, type);
    push16(message, value.size());
    message.insert(message.end(), value.begin(), value.end());
    // Zero-pads to a multiple of 4. The header and every earlier attribute are already aligned, so
    // a 5-byte value adds 3 zero bytes and the message stays 4-aligned.
    message.resize(padded(message.size()), 0);
}

void setStunLength(Bytes& message) {
    assert(message.size() >= kStunHeaderSize);
    write16(message, 2, message.size() - kStunHeaderSize);
}

void appendIntegrity(Bytes& message, ByteView key) {
    // The HMAC covers the message with its length already counting the integrity
    // attribute, which is also the final length, so it is written once, up front.
    write16(message, 2, message.size() - kStunHeaderSize + kIntegrityAttributeSize);
    // The HMAC covers every byte written so far, meaning the header with its final length plus all
    // earlier attributes.
    auto mac = crypto::hmacSHA1(key, message);
    push16(message, stunAttr::messageIntegrity);
    push16(message, mac.size());
    message.insert(message.end(), mac.begin(), mac.end());
}

Result<stunPacket> parseSTUNPacket(ByteView received) {
    if (!hasStunHeader(received)) return fail("resposta TURN sem cabeçalho STUN válido");
    std::size_t length = read16(received, 2);
    // The body length must be a multiple of 4, fit inside the datagram and not exceed 1200.
    // Datagram bytes past the declared length are dropped.
    if (length % 4 != 0 || length > received.size() - kStunHeaderSize || length > kStunMaxLength)
        return fail("tamanho TURN inválido");

    stunPacket packet;
    packet.kind = read16(received, 0);
    std::copy_n(received.begin() + 8, packet.txid.size(), packet.txid.begin());
    packet.bytes = received.first(kStunHeaderSize + length);

    const std::size_t end = packet.bytes.size();
    for (std::size_t offset = kStunHeaderSize; offset < end;) {
        // The body is a multiple of 4 bytes, so an attribute header always fits here.
        std::size_t valueLength = read16(packet.bytes, offset + 2);
        // The offset and end are both multiples of 4, so passing this check also keeps the padded
        // value within the body.
        if (offset + 4 + valueLength > end) return fail("atributo TURN com tamanho inválido");
        // pos is kept so verifyMessageIntegrity can rebuild the exact bytes the sender's HMAC
        // covered.
        packet.attrs.push_back({read16(packet.bytes, offset), packet.bytes.subspan(offset + 4, valueLength), offset});
        offset += 4 + padded(valueLength);
    }
    return packet;
}

Result<void> verifyMessageIntegrity(const stunPacket& packet, ByteView key) {
    auto found = std::find_if(packet.attrs.begin(), packet.attrs.end(),
                              [](const stunAttribute& a) { return a.kind == stunAttr::messageIntegrity; });
    if (found == packet.attrs.end()) return fail("servidor TURN não comprovou integridade");
    if (found->value.size() != 20) return fail("integridade TURN com tamanho incorreto");

    // The covered bytes are everything before the integrity attribute.
    Bytes covered(packet.bytes.begin(), packet.bytes.begin() + static_cast<std::ptrdiff_t>(found->pos));
    // The length is rewritten as if the message ended just after the integrity attribute, matching
    // appendIntegrity. Attributes after it therefore do not affect the check.
    write16(covered, 2, found->pos - kStunHeaderSize + kIntegrityAttributeSize);
    auto expected = crypto::hmacSHA1(key, covered);
    // Compares in constant time.
    if (!crypto::constantTimeEqual(expected, found->value)) return fail("integridade criptográfica TURN inválida");
    return {};
}

int turnErrorCode(ByteView value) {
    if (value.size() < 4) return 0;
    // The class is the low 3 bits of byte 2 and the number is byte 3, so bytes 00 00 04 01 give
    // 401.
    return (value[2] & 0x07) * 100 + value[3];
}

Result<std::string> relayAddress(const stunPacket& packet) {
    auto value = packet.attribute(stunAttr::xorRelayedAddress);
    if (!value || value->size() < 8) return fail("servidor TURN não retornou endereço relay");
    // The port is XORed with the cookie's top 16 bits, 0x2112. A wire value of 0x3112 gives port
    // 4096.
    auto port = static_cast<std::uint16_t>(read16(*value, 2) ^ (kStunMagicCookie >> 16));
    if (port == 0) return fail("porta relay inválida");

    // The address is XORed with the cookie, then (IPv6) with the transaction ID.
    std::array<std::uint8_t, 16> mask{};
    std::copy(kStunCookieBytes.begin(), kStunCookieBytes.end(), mask.begin());
    // The mask is the cookie followed by the transaction ID. IPv4 uses only its first 4 bytes.
    std::copy(packet.txid.begin(), packet.txid.end(), mask.begin() + 4);

    std::size_t size = 0;
    // Byte 1 is the family. Family 1 must be exactly 8 bytes and family 2 exactly 20 bytes; any
    // other family is refused.
    switch ((*value)[1]) {
        case 1:
            if (value->size() != 8) return fail("endereço relay IPv4 inválido");
            size = 4;
            break;
        case 2:
            if (value->size() != 20) return fail("endereço relay IPv6 inválido");
            size = 16;
            break;
        default:
            return fail("família de endereço relay inválida");
    }
    std::array<std::uint8_t, 16> ip{};
    for (std::size_t i = 0; i < size; ++i) ip[i] = (*value)[4 + i] ^ mask[i];
    auto address = std::span<const std::uint8_t>(ip).first(size);
    // Only after the address is decoded can it be checked with routableAddress.
    if (!routableAddress(address)) return fail("endereço relay não roteável");
    return addressWithPort(address, port);
}

}  // namespace quillmora
