/*
 * Tests the STUN and TURN codec. It covers parseSTUNPacket splitting datagrams into header fields
 * and attribute views, and verifyMessageIntegrity and appendIntegrity against published sample
 * messages. It also covers building requests with newStunMessage, appendAttr and setStunLength,
 * and the decoders turnErrorCode and relayAddress. Parsing runs on exact-size heap copies so
 * AddressSanitizer catches reads past the datagram, and parsed values are checked to be views into
 * that copy. Error cases assert exact messages, grouping parse failures into header, length and
 * attribute problems.
 */
#include "diagnostics/stun_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "diagnostics/turn_messages.h"
#include "tests/diagnostics/stun_test_data.h"

namespace quillmora {
namespace {

using testing::hexBytes;

// Bad header covers too short, top bits set or wrong cookie. Bad length is a declared length the
// datagram cannot hold, over the limit, or not a multiple of four. Bad attribute is a value that
// runs past the body.
constexpr const char* kNoHeader = "resposta TURN sem cabeçalho STUN válido";
constexpr const char* kBadLength = "tamanho TURN inválido";
constexpr const char* kBadAttribute = "atributo TURN com tamanho inválido";

// A fixed transaction ID so built messages and XORed addresses are repeatable.
const StunTransactionID kTxid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The datagram in a heap block of exactly its size, so a read past it is caught by
// AddressSanitizer.
std::unique_ptr<std::uint8_t[]> exactCopy(ByteView data) {
    auto copy = std::make_unique<std::uint8_t[]>(data.size());
    std::copy(data.begin(), data.end(), copy.get());
    return copy;
}

// holder must outlive the result, because the packet views its bytes instead of copying them.
Result<stunPacket> parseExact(ByteView data, std::unique_ptr<std::uint8_t[]>& holder) {
    holder = exactCopy(data);
    return parseSTUNPacket(ByteView(holder.get(), data.size()));
}

// A header followed by `body`, its length field saying `declared`.
Bytes withBody(std::uint16_t declared, const Bytes& body) {
    // Type, a length placeholder overwritten with declared, the cookie in bytes 4 to 7 and a
    // 12-byte transaction ID; declared may disagree with the body on purpose.
    Bytes message = hexBytes("0113 0000 2112a442 0102030405060708090a0b0c");
    message[2] = static_cast<std::uint8_t>(declared >> 8);
    message[3] = static_cast<std::uint8_t>(declared);
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

// Expected type, value length without padding, and offset of the attribute's 4-byte header in the
// message.
struct AttrSeen {
    std::uint16_t kind;
    std::size_t length;
    std::size_t pos;
};

// Offsets follow from the 20-byte header plus each 4-byte attribute header and value padded to
// four. In the request, 16 bytes at 20 put the next at 40, and the 9-byte value at 60 pads to 12,
// so the next starts at 76.
TEST(ParseSTUNPacket, SplitsThePublishedSampleMessages) {
    struct Case {
        const char* name;
        Bytes message;
        std::uint16_t kind;
        std::vector<AttrSeen> attrs;
    } cases[] = {
        {"request", testing::rfcSampleRequest(), 0x0001,
         {{0x8022, 16, 20}, {0x0024, 4, 40}, {0x8029, 8, 48}, {0x0006, 9, 60}, {0x0008, 20, 76}, {0x8028, 4, 100}}},
        {"IPv4 response", testing::rfcSampleIPv4Response(), 0x0101,
         {{0x8022, 11, 20}, {0x0020, 8, 36}, {0x0008, 20, 48}, {0x8028, 4, 72}}},
        {"IPv6 response", testing::rfcSampleIPv6Response(), 0x0101,
         {{0x8022, 11, 20}, {0x0020, 20, 36}, {0x0008, 20, 60}, {0x8028, 4, 84}}},
        {"long-term request", testing::rfcSampleLongTermRequest(), 0x0001,
         {{0x0006, 18, 20}, {0x0015, 28, 44}, {0x0014, 11, 76}, {0x0008, 20, 92}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<std::uint8_t[]> holder;
        auto packet = parseExact(c.message, holder);
        ASSERT_TRUE(packet.has_value()) << packet.error().message();
        EXPECT_EQ(packet->kind, c.kind);
        EXPECT_TRUE(std::equal(packet->txid.begin(), packet->txid.end(), c.message.begin() + 8));
        EXPECT_EQ(packet->bytes.data(), holder.get());  // a view, not a copy
        EXPECT_EQ(packet->bytes.size(), c.message.size());
        ASSERT_EQ(packet->attrs.size(), c.attrs.size());
        for (std::size_t i = 0; i < c.attrs.size(); ++i) {
            const auto& got = packet->attrs[i];
            EXPECT_EQ(got.kind, c.attrs[i].kind) << i;
            EXPECT_EQ(got.value.size(), c.attrs[i].length) << i;
            EXPECT_EQ(got.pos, c.attrs[i].pos) << i;
            // Each value starts right after its 4-byte header inside the caller's buffer.
            EXPECT_EQ(got.value.data(), holder.get() + got.pos + 4) << i;
        }
    }
}

// attribute() returns the first value of a type, so the later 0x0015 holding "2" is never seen; an
// absent type gives an empty optional.
TEST(ParseSTUNPacket, AttributeGivesTheFirstValueOfAType) {
    Bytes message = testing::stunReply(0x0113, kTxid,
                                       {{0x0015, toBytes("first")}, {0x0014, toBytes("realm")}, {0x0015, toBytes("2")}});
    auto packet = parseSTUNPacket(message);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(asText(packet->attribute(0x0015).value()), "first");
    EXPECT_EQ(asText(packet->attribute(0x0014).value()), "realm");
    EXPECT_FALSE(packet->attribute(0x0009).has_value());
}

TEST(ParseSTUNPacket, RefusesWhatIsNotAWholeMessage) {
    Bytes good = testing::rfcSampleIPv4Response();
    // The two top bits of the first byte must be zero; setting either one breaks the header.
    Bytes topBits = good;
    topBits[0] |= 0x40;
    Bytes otherTopBit = good;
    otherTopBit[0] |= 0x80;
    Bytes wrongCookie = good;
    wrongCookie[7] ^= 0x01;
    // Declared 12 is 4 header bytes, 5 value bytes and 3 padding bytes, so this parses; it is
    // checked after the loop.
    Bytes padding5 = withBody(12, hexBytes("0015 0005 6162636465 000000"));
    Bytes overrun = withBody(8, hexBytes("0015 0005 61626364"));  // the value runs past the body
    Bytes overrunDeclared = withBody(8, hexBytes("0015 0008 6162636465666768"));  // data exists past L
    // The first attribute takes 8 of the 16 bytes; the second declares 0x0100, 256 bytes, with
    // only 4 left.
    Bytes lateOverrun = withBody(16, hexBytes("0014 0004 61626364 0015 0100 00000000"));
    // Declared 4 holds only the attribute header, and its 65535-byte value is refused rather than
    // read.
    Bytes bigAttribute = withBody(4, hexBytes("0015 ffff"));

    // Lengths 6 and 2 are not multiples of four, and 8 with 4 body bytes exceeds the datagram.
    // 1204 is refused even in a 1224-byte datagram that holds it, since 1200 is the largest body.
    // The unpadded five-byte value needs 12 bytes but only 9 follow.
    struct Case {
        const char* name;
        Bytes data;
        const char* error;
    } cases[] = {
        {"empty", {}, kNoHeader},
        {"19 bytes", Bytes(good.begin(), good.begin() + 19), kNoHeader},
        {"first bit set", otherTopBit, kNoHeader},
        {"second bit set", topBits, kNoHeader},
        {"wrong cookie", wrongCookie, kNoHeader},
        {"length 6", withBody(6, Bytes(8, 0)), kBadLength},
        {"length 2", withBody(2, Bytes(4, 0)), kBadLength},
        {"length past the datagram", withBody(8, Bytes(4, 0)), kBadLength},
        {"length 1204 in a datagram of 1224", withBody(1204, Bytes(1204, 0)), kBadLength},
        {"length 65532", withBody(65532, Bytes(1200, 0)), kBadLength},
        {"value past the body", overrun, kBadAttribute},
        {"value past the declared length", overrunDeclared, kBadAttribute},
        {"second attribute runs past", lateOverrun, kBadAttribute},
        {"value length 65535", bigAttribute, kBadAttribute},
        {"five-byte value without its padding", withBody(12, hexBytes("0015 0005 6162636465")), kBadLength},
    };
    for (const auto& c : cases) {
        std::unique_ptr<std::uint8_t[]> holder;
        auto packet = parseExact(c.data, holder);
        ASSERT_FALSE(packet.has_value()) << c.name;
        EXPECT_EQ(packet.error().message(), c.error) << c.name;
    }
    std::unique_ptr<std::uint8_t[]> holder;
    // With its three padding bytes the same five-byte value parses, so the earlier refusal was for
    // the missing bytes, not the odd value length.
    EXPECT_TRUE(parseExact(padding5, holder).has_value());
}

TEST(ParseSTUNPacket, KeepsWithinTheDeclaredLengthAndThePadding) {
    // Trailing bytes after the declared length are not part of the message.
    Bytes trailing = testing::stunReply(0x0113, kTxid, {{0x0015, toBytes("abc")}});
    // The size before the extra bytes, which form a whole attribute that must be ignored because
    // it lies past the header's length.
    std::size_t messageSize = trailing.size();
    trailing.insert(trailing.end(), {0x00, 0x14, 0x00, 0x04, 'x', 'y', 'z', 'w'});
    auto packet = parseSTUNPacket(trailing);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->bytes.size(), messageSize);
    ASSERT_EQ(packet->attrs.size(), 1u);
    EXPECT_FALSE(packet->attribute(0x0014).has_value());

    // A five-byte value is followed by three padding bytes: the next header is 12
    // bytes after the first one's.
    Bytes padded = testing::stunReply(0x0113, kTxid, {{0x0015, toBytes("12345")}, {0x0014, toBytes("r")}});
    packet = parseSTUNPacket(padded);
    ASSERT_TRUE(packet.has_value());
    ASSERT_EQ(packet->attrs.size(), 2u);
    EXPECT_EQ(packet->attrs[0].pos, 20u);
    EXPECT_EQ(packet->attrs[1].pos, 32u);
    EXPECT_EQ(asText(packet->attrs[1].value), "r");

    // The largest accepted body, 1200 bytes, and an empty one.
    Bytes largest = withBody(1200, Bytes(1200, 0));
    packet = parseSTUNPacket(largest);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->attrs.size(), 300u);  // 300 empty attributes of type 0
    packet = parseSTUNPacket(withBody(0, {}));
    ASSERT_TRUE(packet.has_value());
    EXPECT_TRUE(packet->attrs.empty());
}

// Sizes under 20 fail as headers; each longer prefix fails because the header's length exceeds
// what is left.
TEST(ParseSTUNPacket, EveryPrefixOfAMessageIsRefusedWithoutReadingPastIt) {
    Bytes message = testing::rfcSampleIPv6Response();
    for (std::size_t size = 0; size < message.size(); ++size) {
        std::unique_ptr<std::uint8_t[]> holder;
        auto packet = parseExact(ByteView(message).first(size), holder);
        ASSERT_FALSE(packet.has_value()) << size;
        EXPECT_EQ(packet.error().message(), size < 20 ? kNoHeader : kBadLength) << size;
    }
}

// Each sample verifies under its own key and fails once the last key bit is flipped; the long-term
// key is derived from username, realm and password.
TEST(VerifyMessageIntegrity, AcceptsThePublishedSamplesUnderTheirKeys) {
    auto longTermKey = deriveLongTermKey(testing::kRfcLongTermUsername, testing::kRfcLongTermRealm,
                                         testing::kRfcLongTermPassword);
    struct Case {
        const char* name;
        Bytes message;
        Bytes key;
    } cases[] = {
        {"request", testing::rfcSampleRequest(), toBytes(testing::kRfcShortTermPassword)},
        {"IPv4 response", testing::rfcSampleIPv4Response(), toBytes(testing::kRfcShortTermPassword)},
        {"IPv6 response", testing::rfcSampleIPv6Response(), toBytes(testing::kRfcShortTermPassword)},
        {"long-term request", testing::rfcSampleLongTermRequest(), Bytes(longTermKey.begin(), longTermKey.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto packet = parseSTUNPacket(c.message);
        ASSERT_TRUE(packet.has_value());
        auto verified = verifyMessageIntegrity(*packet, c.key);
        EXPECT_TRUE(verified.has_value()) << verified.error().message();

        Bytes otherKey = c.key;
        otherKey.back() ^= 0x01;
        verified = verifyMessageIntegrity(*packet, otherKey);
        ASSERT_FALSE(verified.has_value());
        EXPECT_EQ(verified.error().message(), "integridade criptográfica TURN inválida");
    }
}

// The IPv4 sample's integrity attribute starts at 48. Flipping any byte before 52, through the
// attribute's type and length, must fail, as must bytes 52 to 71, the 20-byte HMAC. From 72 on,
// the fingerprint, nothing is checked.
TEST(VerifyMessageIntegrity, CoversEveryByteBeforeTheAttributeAndNothingAfterIt) {
    Bytes key = toBytes(testing::kRfcShortTermPassword);
    Bytes sample = testing::rfcSampleIPv4Response();
    const std::size_t integrityPos = 48;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        if (i == 2 || i == 3) continue;  // the length field is rewritten before hashing
        Bytes tampered = sample;
        tampered[i] ^= 0x20;
        auto packet = parseSTUNPacket(tampered);
        if (!packet) continue;  // header bytes that make it unparseable
        auto verified = verifyMessageIntegrity(*packet, key);
        if (i < integrityPos + 4) {
            EXPECT_FALSE(verified.has_value()) << "byte " << i;
        } else if (i >= integrityPos + 24) {
            EXPECT_TRUE(verified.has_value()) << "byte " << i << " (FINGERPRINT is ignored)";
        } else {
            EXPECT_FALSE(verified.has_value()) << "byte " << i << " (the HMAC itself)";
        }
    }
}

// Missing, wrong-sized (16 or 0 bytes instead of 20) and wrong-valued integrity each give their
// own error.
TEST(VerifyMessageIntegrity, RefusesAMissingOrMisshapenAttribute) {
    Bytes key = toBytes("key");
    struct Case {
        const char* name;
        Bytes message;
        const char* error;
    } cases[] = {
        {"none", testing::stunReply(0x0103, kTxid, {{0x0015, toBytes("nonce")}}), "servidor TURN não comprovou integridade"},
        {"16 bytes", testing::stunReply(0x0103, kTxid, {{0x0008, Bytes(16, 0)}}), "integridade TURN com tamanho incorreto"},
        {"empty", testing::stunReply(0x0103, kTxid, {{0x0008, {}}}), "integridade TURN com tamanho incorreto"},
        // Only the first MESSAGE-INTEGRITY counts, even when a later one is right.
        {"bad first, good second", testing::stunReply(0x0103, kTxid, {{0x0008, Bytes(20, 0)}}, ByteView(key)),
         "integridade criptográfica TURN inválida"},
    };
    for (const auto& c : cases) {
        auto packet = parseSTUNPacket(c.message);
        ASSERT_TRUE(packet.has_value()) << c.name;
        auto verified = verifyMessageIntegrity(*packet, key);
        ASSERT_FALSE(verified.has_value()) << c.name;
        EXPECT_EQ(verified.error().message(), c.error) << c.name;
    }
}

// The header is type, zero length and cookie, then 12 random bytes that become txid; two calls
// with different txids show a fresh draw each time.
TEST(NewStunMessage, WritesAHeaderWithAFreshRandomTransactionID) {
    auto first = newStunMessage(0x0001);
    auto second = newStunMessage(0x0003);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->bytes.size(), 20u);
    EXPECT_EQ(Bytes(first->bytes.begin(), first->bytes.begin() + 8), hexBytes("0001 0000 2112a442"));
    EXPECT_EQ(Bytes(second->bytes.begin(), second->bytes.begin() + 8), hexBytes("0003 0000 2112a442"));
    EXPECT_TRUE(std::equal(first->txid.begin(), first->txid.end(), first->bytes.begin() + 8));
    EXPECT_NE(first->txid, second->txid);

    // Both a failing source and one giving 11 bytes instead of 12 give the same error, so the byte
    // count is checked, not only success.
    auto failing = [](std::size_t) -> Result<Bytes> { return fail("gerador aleatório indisponível"); };
    auto shortSource = [](std::size_t) -> Result<Bytes> { return Bytes(11, 7); };
    // Unary plus turns each captureless lambda into a function pointer, so the braced list has one
    // element type.
    for (RandomSource source : {+failing, +shortSource}) {
        auto message = newStunMessage(0x0001, source);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error().message(), "falha ao criar nonce seguro");
    }
}

// Each attribute is type, unpadded length, value and zero padding to four, and the header length
// stays 0. setStunLength then writes 24 = 12 + 8 + 4 attribute bytes.
TEST(AppendAttr, PadsWithZerosAndLeavesTheLengthForLater) {
    Bytes message = hexBytes("0003 0000 2112a442 0102030405060708090a0b0c");
    appendAttr(message, 0x0015, toBytes("abcde"));
    appendAttr(message, 0x0019, hexBytes("11000000"));
    appendAttr(message, 0x0014, {});
    EXPECT_EQ(message, hexBytes("0003 0000 2112a442 0102030405060708090a0b0c"
                                "0015 0005 6162636465 000000"
                                "0019 0004 11000000"
                                "0014 0000"));
    setStunLength(message);
    EXPECT_EQ(message[2], 0);
    EXPECT_EQ(message[3], 24);
}

// The length is set as if the 24-byte attribute were already there, 8 + 24 = 32, before hashing.
// The HMAC-SHA1 covers the 28 bytes before its value, including the attribute header 0008 0014.
TEST(AppendIntegrity, HashesTheMessageWithItsFinalLength) {
    Bytes key = toBytes("long-term key");
    Bytes message = hexBytes("0003 0000 2112a442 0102030405060708090a0b0c 0019 0004 11000000");
    appendIntegrity(message, key);
    ASSERT_EQ(message.size(), 52u);
    EXPECT_EQ(message[2], 0);
    EXPECT_EQ(message[3], 32);
    EXPECT_EQ(Bytes(message.begin() + 28, message.begin() + 32), hexBytes("0008 0014"));
    Bytes covered(message.begin(), message.begin() + 28);  // already says 32
    auto mac = crypto::hmacSHA1(key, covered);
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), message.begin() + 32));
}

// Each sample is cut just before its integrity attribute and rebuilt. Every byte from offset 4
// must match, while the length now ends at that attribute and leaves out the sample's trailing
// fingerprint. For IPv4, pos 48 gives 72 bytes and length 52.
TEST(AppendIntegrity, ReproducesThePublishedSampleIntegrity) {
    struct Case {
        const char* name;
        Bytes sample;
        std::size_t integrityPos;
        Bytes key;
    } cases[] = {
        {"request", testing::rfcSampleRequest(), 76, toBytes(testing::kRfcShortTermPassword)},
        {"IPv4 response", testing::rfcSampleIPv4Response(), 48, toBytes(testing::kRfcShortTermPassword)},
        {"IPv6 response", testing::rfcSampleIPv6Response(), 60, toBytes(testing::kRfcShortTermPassword)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes message(c.sample.begin(), c.sample.begin() + static_cast<std::ptrdiff_t>(c.integrityPos));
        appendIntegrity(message, c.key);
        ASSERT_EQ(message.size(), c.integrityPos + 24);
        EXPECT_TRUE(std::equal(message.begin() + 4, message.end(), c.sample.begin() + 4));
        EXPECT_EQ(message[2] << 8 | message[3], static_cast<int>(c.integrityPos + 4));
    }

    auto longTermKey = deriveLongTermKey(testing::kRfcLongTermUsername, testing::kRfcLongTermRealm,
                                         testing::kRfcLongTermPassword);
    Bytes sample = testing::rfcSampleLongTermRequest();
    // This sample ends with its integrity attribute, 92 + 24 = 116 bytes, so the rebuilt message
    // must match it whole, length included.
    Bytes message(sample.begin(), sample.begin() + 92);
    appendIntegrity(message, longTermKey);
    EXPECT_EQ(message, sample);
}

// The code is class times 100 plus number. For 00000426, class 4 and 0x26 = 38 give 438. For
// fffffc56, 0xfc keeps only 4 and 0x56 = 86, giving 486. Values under four bytes give 0.
TEST(TurnErrorCode, ReadsClassAndNumber) {
    struct Case {
        Bytes value;
        int code;
    } cases[] = {
        {hexBytes("00000401"), 401}, {hexBytes("00000426"), 438}, {hexBytes("00000403"), 403},
        {hexBytes("000004 25 556e"), 437},  // a reason phrase follows
        {hexBytes("fffffc56"), 486},        // only the low three bits of the class byte count
        {hexBytes("000004"), 0},            {{}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(turnErrorCode(c.value), c.code) << crypto::hexLower(c.value);
}

// A packet carrying one XOR-RELAYED-ADDRESS with `value`, parsed from `storage`.
stunPacket relayPacket(Bytes& storage, const Bytes& value) {
    storage = testing::stunReply(0x0103, kTxid, {{0x0016, value}});
    return parseSTUNPacket(storage).value();
}

// IPv6 text compresses the longest run of zero groups to "::", picking the first when runs tie. A
// lone zero group stays "0", and an IPv4-mapped address prints as plain IPv4.
TEST(RelayAddress, DecodesBothFamiliesIntoTheirStandardText) {
    struct Case {
        Bytes ip;
        std::uint16_t port;
        std::string text;
    } cases[] = {
        {hexBytes("c0000201"), 32853, "192.0.2.1:32853"},
        {hexBytes("0a000001"), 3478, "10.0.0.1:3478"},     // private
        {hexBytes("a9fe0101"), 49152, "169.254.1.1:49152"},  // link-local
        {hexBytes("c6120001"), 65535, "198.18.0.1:65535"},
        {hexBytes("20010db8000000000000000000000001"), 3478, "[2001:db8::1]:3478"},
        {hexBytes("20010db812345678001122334455 6677"), 32853, "[2001:db8:1234:5678:11:2233:4455:6677]:32853"},
        {hexBytes("20010db8000000000001000000000001"), 1, "[2001:db8::1:0:0:1]:1"},  // first longest run
        {hexBytes("20010000000000010000000000000001"), 1, "[2001:0:0:1::1]:1"},      // longer run wins
        {hexBytes("20010db8000100000001000100010001"), 1, "[2001:db8:1:0:1:1:1:1]:1"},  // one zero group stays
        {hexBytes("fe800000000000000000000000000001"), 9, "[fe80::1]:9"},
        {hexBytes("00000000000000000000ffffc0000201"), 80, "192.0.2.1:80"},  // IPv4-mapped
        {hexBytes("20010db8000000000000000000000000"), 2, "[2001:db8::]:2"},
    };
    for (const auto& c : cases) {
        Bytes storage;
        auto packet = relayPacket(storage, testing::xorAddressValue(c.ip, c.port, kTxid));
        auto text = relayAddress(packet);
        ASSERT_TRUE(text.has_value()) << c.text << ": " << text.error().message();
        EXPECT_EQ(*text, c.text);
    }
}

TEST(RelayAddress, DecodesThePublishedSampleAddresses) {
    // The samples carry XOR-MAPPED-ADDRESS, which is XORed like the relayed address.
    struct Case {
        Bytes sample;
        std::string text;
    } cases[] = {
        {testing::rfcSampleIPv4Response(), "192.0.2.1:32853"},
        {testing::rfcSampleIPv6Response(), "[2001:db8:1234:5678:11:2233:4455:6677]:32853"},
    };
    for (auto& c : cases) {
        // Byte 37 is the low byte of the type of the attribute at offset 36, so 0x0020 becomes
        // 0x0016 and the value is untouched.
        c.sample[37] = 0x16;  // XOR-MAPPED-ADDRESS becomes XOR-RELAYED-ADDRESS
        auto packet = parseSTUNPacket(c.sample);
        ASSERT_TRUE(packet.has_value());
        auto text = relayAddress(*packet);
        ASSERT_TRUE(text.has_value()) << text.error().message();
        EXPECT_EQ(*text, c.text);
    }
}

// Checks run in order: value size, port, family and address size, then routability. Port bytes
// 2112 XOR the cookie's top half to port 0, refused before the bad family 9 is looked at. Address
// bytes equal to the cookie decode to 0.0.0.0.
TEST(RelayAddress, RefusesMalformedAndUnreachableAddresses) {
    auto xored = [](const char* ipHex, std::uint16_t port) {
        return testing::xorAddressValue(hexBytes(ipHex), port, kTxid);
    };
    struct Case {
        const char* name;
        Bytes value;
        const char* error;
    } cases[] = {
        {"seven bytes", hexBytes("0001 a147 e112a6"), "servidor TURN não retornou endereço relay"},
        {"port bytes 21 12", hexBytes("0001 2112 e112a643"), "porta relay inválida"},
        {"port 0 before a bad family", hexBytes("0009 2112 e112a643"), "porta relay inválida"},
        {"IPv4 with 12 bytes", hexBytes("0001 a147 e112a643 00000000"), "endereço relay IPv4 inválido"},
        {"IPv6 with 8 bytes", hexBytes("0002 a147 e112a643"), "endereço relay IPv6 inválido"},
        {"IPv6 with 24 bytes", hexBytes("0002 a147 e112a643 0113a9fa a5d3f179 bc25f4b5 bed2b9d9 00000000"),
         "endereço relay IPv6 inválido"},
        {"family 0", hexBytes("0000 a147 e112a643"), "família de endereço relay inválida"},
        {"family 3", hexBytes("0003 a147 e112a643"), "família de endereço relay inválida"},
        {"address bytes equal to the cookie", hexBytes("0001 a147 2112a442"), "endereço relay não roteável"},
        {"127.0.0.1", xored("7f000001", 5000), "endereço relay não roteável"},
        {"127.255.0.9", xored("7fff0009", 5000), "endereço relay não roteável"},
        {"224.0.0.1", xored("e0000001", 5000), "endereço relay não roteável"},
        {"239.255.255.250", xored("effffffa", 5000), "endereço relay não roteável"},
        {"::", xored("00000000000000000000000000000000", 5000), "endereço relay não roteável"},
        {"::1", xored("00000000000000000000000000000001", 5000), "endereço relay não roteável"},
        {"ff02::1", xored("ff020000000000000000000000000001", 5000), "endereço relay não roteável"},
        {"::ffff:127.0.0.1", xored("00000000000000000000ffff7f000001", 5000), "endereço relay não roteável"},
        {"::ffff:0.0.0.0", xored("00000000000000000000ffff00000000", 5000), "endereço relay não roteável"},
    };
    for (const auto& c : cases) {
        Bytes storage;
        auto packet = relayPacket(storage, c.value);
        auto text = relayAddress(packet);
        ASSERT_FALSE(text.has_value()) << c.name << " gave " << *text;
        EXPECT_EQ(text.error().message(), c.error) << c.name;
    }

    // A reply carrying only the 0x0020 address counts as having no relay address.
    auto none = testing::stunReply(0x0103, kTxid, {{0x0020, xored("c0000201", 80)}});
    auto text = relayAddress(parseSTUNPacket(none).value());
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "servidor TURN não retornou endereço relay");
}

// The first relayed address is loopback and refused, though the second is routable, so only the
// first is read.
TEST(RelayAddress, UsesTheFirstRelayedAddressOnly) {
    auto first = testing::xorAddressValue(hexBytes("7f000001"), 80, kTxid);
    auto second = testing::xorAddressValue(hexBytes("c0000201"), 80, kTxid);
    auto message = testing::stunReply(0x0103, kTxid, {{0x0016, first}, {0x0016, second}});
    auto text = relayAddress(parseSTUNPacket(message).value());
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "endereço relay não roteável");
}

}  // namespace
}  // namespace quillmora
