/*
 * Builds the STUN byte messages the tests use: hexBytes parses hexadecimal text, the rfcSample
 * functions return the fixed published messages through it, and stunReply, errorCodeValue and
 * xorAddressValue assemble replies and attribute values. transactionOf reads the ID out of a
 * received request so a reply can echo it.
 */
#include "tests/diagnostics/stun_test_data.h"

#include <algorithm>
#include <cstdlib>

namespace quillmora::testing {

// Digits are paired into bytes regardless of spacing: "21 12" and "2 112" both give 0x21 0x12,
// since a blank is skipped even while half a byte is pending.
Bytes hexBytes(std::string_view hex) {
    Bytes out;
    int pending = -1;
    for (char c : hex) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c == ' ' || c == '\n') continue;
        else std::abort();  // a typo in a test table
        if (pending < 0) {
            pending = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(pending << 4 | digit));
            pending = -1;
        }
    }
    // An odd number of digits leaves half a byte pending and aborts.
    if (pending >= 0) std::abort();
    return out;
}

Bytes rfcSampleRequest() {
    // The adjacent string literals are joined with no separator, which works because each piece
    // ends on a whole byte.
    return hexBytes(
        "0001 0058 2112a442 b7e7a701 bc34d686 fa87dfae"
        "8022 0010 5354554e 20746573 7420636c 69656e74"  // SOFTWARE "STUN test client"
        "0024 0004 6e0001ff"                             // PRIORITY
        "8029 0008 932ff9b1 51263b36"                    // ICE-CONTROLLED
        "0006 0009 6576746a 3a683676 59202020"           // USERNAME "evtj:h6vY", space padding
        "0008 0014 9aeaa70c bfd8cb56 781ef2b5 b2d3f249 c1b571a2"
        "8028 0004 e57a3bcf");                           // FINGERPRINT
}

Bytes rfcSampleIPv4Response() {
    return hexBytes(
        "0101 003c 2112a442 b7e7a701 bc34d686 fa87dfae"
        "8022 000b 74657374 20766563 746f7220"  // SOFTWARE "test vector"
        "0020 0008 0001a147 e112a643"           // XOR-MAPPED-ADDRESS
        "0008 0014 2b91f599 fd9e90c3 8c7489f9 2af9ba53 f06be7d7"
        "8028 0004 c07d4c96");
}

Bytes rfcSampleIPv6Response() {
    return hexBytes(
        "0101 0048 2112a442 b7e7a701 bc34d686 fa87dfae"
        "8022 000b 74657374 20766563 746f7220"
        "0020 0014 0002a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9"
        "0008 0014 a382954e 4be67bf1 1784c97c 8292c275 bfe3ed41"
        "8028 0004 c8fb0b4c");
}

Bytes rfcSampleLongTermRequest() {
    return hexBytes(
        "0001 0060 2112a442 78ad3433 c6ad72c0 29da412e"
        "0006 0012 e3839ee3 8388e383 aae38383 e382afe3 82b90000"  // USERNAME
        "0015 001c 662f2f34 39396b39 35346436 4f4c3334 6f4c3946 53547679 36347341"  // NONCE
        "0014 000b 6578616d 706c652e 6f726700"                    // REALM "example.org"
        "0008 0014 f6702465 6dd64a3e 02b8e071 2e85c9a2 8ca89666");
}

Bytes stunReply(std::uint16_t type, const StunTransactionID& txid, std::initializer_list<Attr> attrs,
                std::optional<ByteView> integrityKey) {
    // The length bytes start at zero; setStunLength fills them when no key is given, and otherwise
    // appendIntegrity is left to finish the message.
    Bytes message = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 0};
    message.insert(message.end(), kStunCookieBytes.begin(), kStunCookieBytes.end());
    message.insert(message.end(), txid.begin(), txid.end());
    for (const auto& attr : attrs) appendAttr(message, attr.type, attr.value);
    if (integrityKey) appendIntegrity(message, *integrityKey);
    else setStunLength(message);
    return message;
}

Bytes errorCodeValue(int code) {
    // Class is the hundreds and number is the rest: 401 gives the bytes 0, 0, 4, 1.
    return {0, 0, static_cast<std::uint8_t>(code / 100), static_cast<std::uint8_t>(code % 100)};
}

Bytes xorAddressValue(ByteView ip, std::uint16_t port, const StunTransactionID& txid) {
    // The port is XORed with the cookie's high 16 bits: 32853 (0x8055) ^ 0x2112 = 0xa147.
    std::uint16_t xport = port ^ 0x2112;
    Bytes value = {0, static_cast<std::uint8_t>(ip.size() == 4 ? 1 : 2), static_cast<std::uint8_t>(xport >> 8),
                   static_cast<std::uint8_t>(xport)};
    Bytes mask(kStunCookieBytes.begin(), kStunCookieBytes.end());
    mask.insert(mask.end(), txid.begin(), txid.end());
    // The mask is the cookie followed by the transaction ID, so a 4-byte address uses only the
    // cookie and a 16-byte one also uses the first 12 ID bytes.
    for (std::size_t i = 0; i < ip.size(); ++i) value.push_back(ip[i] ^ mask[i]);
    return value;
}

StunTransactionID transactionOf(ByteView message) {
    StunTransactionID txid{};
    if (message.size() >= kStunHeaderSize) std::copy_n(message.begin() + 8, txid.size(), txid.begin());
    return txid;
}

}  // namespace quillmora::testing
