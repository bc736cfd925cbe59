/*
 * Checks the TURN message builders and text helpers by building requests, parsing them back with
 * parseSTUNPacket and comparing raw bytes, attribute order and MESSAGE-INTEGRITY results. One
 * long-term key, derived once, signs every authenticated message so the tests can verify integrity
 * with that same key. A table-driven test pins which realm and nonce byte strings the text check
 * accepts and which error it reports for each kind of bad input. The key derivation test fixes how
 * username, realm and credential are joined before hashing.
 */
#include "diagnostics/turn_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/diagnostics/stun_test_data.h"

namespace quillmora {
namespace {

using testing::hexBytes;

// Shared by every test below; it is the key the builders must sign with, so verifyMessageIntegrity
// succeeds only under it.
const TurnKey kKey = deriveLongTermKey("1700000000:session", "quillmora.test", "c3VwZXJzZWNyZXQ=");

// Returns the attribute kinds in wire order, so a single vector comparison pins both which
// attributes exist and their sequence.
std::vector<std::uint16_t> attributeTypes(const stunPacket& packet) {
    std::vector<std::uint16_t> types;
    for (const auto& attr : packet.attrs) types.push_back(attr.kind);
    return types;
}

TEST(TurnAllocateRequestMsg, WithoutAUsernameAsksForUDPAndNothingElse) {
    // With an empty username the realm and nonce arguments are not used, and the result carries no
    // credentials and no integrity attribute.
    auto message = turnAllocateRequestMsg("", "ignored", "ignored", kKey);
    ASSERT_TRUE(message.has_value());
    // 28 bytes is the 20-byte STUN header plus one attribute: a 4-byte type and length, then a
    // 4-byte value.
    ASSERT_EQ(message->bytes.size(), 28u);
    // The header holds message type 0x0003, attribute length 8 (only the single attribute) and the
    // fixed STUN magic cookie.
    EXPECT_EQ(Bytes(message->bytes.begin(), message->bytes.begin() + 8), hexBytes("0003 0008 2112a442"));
    // The returned transaction ID must be the one written in header bytes 8 to 19, so callers can
    // match replies against it.
    EXPECT_TRUE(std::equal(message->txid.begin(), message->txid.end(), message->bytes.begin() + 8));
    // REQUESTED-TRANSPORT with value 0x11, protocol number 17 (UDP), followed by three zero bytes.
    EXPECT_EQ(Bytes(message->bytes.begin() + 20, message->bytes.end()), hexBytes("0019 0004 11000000"));
}

TEST(TurnAllocateRequestMsg, WithAUsernameCarriesTheCredentialsAndIntegrity) {
    auto message = turnAllocateRequestMsg("1700000000:session", "quillmora.test", "nonce-1", kKey);
    ASSERT_TRUE(message.has_value());
    auto packet = parseSTUNPacket(message->bytes);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->kind, 0x0003);
    EXPECT_EQ(packet->bytes.size(), message->bytes.size());  // the length field is final
    // USERNAME, REALM and NONCE come after the transport attribute, and MESSAGE-INTEGRITY is last,
    // so the hash covers all of them.
    EXPECT_EQ(attributeTypes(*packet), (std::vector<std::uint16_t>{0x0019, 0x0006, 0x0014, 0x0015, 0x0008}));
    EXPECT_EQ(hexBytes("11000000"), Bytes(packet->attrs[0].value.begin(), packet->attrs[0].value.end()));
    EXPECT_EQ(asText(*packet->attribute(0x0006)), "1700000000:session");
    EXPECT_EQ(asText(*packet->attribute(0x0014)), "quillmora.test");
    EXPECT_EQ(asText(*packet->attribute(0x0015)), "nonce-1");
    EXPECT_TRUE(verifyMessageIntegrity(*packet, kKey).has_value());
    // Flipping a single bit of the key must make verification fail, which shows the check depends
    // on the key and not merely on the attribute being present.
    TurnKey other = kKey;
    other[0] ^= 1;
    EXPECT_FALSE(verifyMessageIntegrity(*packet, other).has_value());
}

// Type 0x0004 is a Refresh; a LIFETIME of zero asks the server to drop the allocation. The
// credentials and integrity are the same as for the authenticated Allocate.
TEST(TurnRefreshMsg, AsksForLifetimeZeroUnderTheSameCredentials) {
    auto message = turnRefreshMsg("1700000000:session", "quillmora.test", "nonce-3", kKey);
    ASSERT_TRUE(message.has_value());
    auto packet = parseSTUNPacket(message->bytes);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->kind, 0x0004);
    EXPECT_EQ(attributeTypes(*packet), (std::vector<std::uint16_t>{0x000D, 0x0006, 0x0014, 0x0015, 0x0008}));
    // Four zero bytes encode a lifetime of 0 seconds.
    EXPECT_EQ(Bytes(packet->attrs[0].value.begin(), packet->attrs[0].value.end()), Bytes(4, 0));
    EXPECT_EQ(asText(*packet->attribute(0x0015)), "nonce-3");
    EXPECT_TRUE(verifyMessageIntegrity(*packet, kKey).has_value());
}

// Identical arguments must still give different transaction IDs, so the ID comes from the random
// source, and every builder stops if that source fails.
TEST(TurnMessages, EachGetsItsOwnTransactionIDAndFailsWithoutRandomness) {
    auto a = turnAllocateRequestMsg("user", "realm", "nonce", kKey);
    auto b = turnAllocateRequestMsg("user", "realm", "nonce", kKey);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->txid, b->txid);

    // The generator's own message is not passed through; each builder reports its own fixed error
    // text instead.
    auto failing = [](std::size_t) -> Result<Bytes> { return fail("gerador aleatório indisponível"); };
    for (auto message : {turnAllocateRequestMsg("", "", "", {}, failing),
                         turnAllocateRequestMsg("user", "realm", "nonce", kKey, failing),
                         turnRefreshMsg("user", "realm", "nonce", kKey, failing)}) {
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error().message(), "falha ao criar nonce seguro");
    }
}

// Accepted input must be non-empty, at most 256 bytes and well-formed UTF-8, with no byte in 0x00
// to 0x1F and no 0x7F. Tab and line feed are rejected as well.
TEST(SafeTurnText, AcceptsPrintableUTF8Only) {
    constexpr const char* invalid = "desafio TURN inválido";
    constexpr const char* control = "desafio TURN contém caracteres de controle";
    struct Case {
        const char* name;
        Bytes value;
        const char* error;  // nullptr: accepted unchanged
    } cases[] = {
        {"realm", toBytes("quillmora.test"), nullptr},
        {"nonce with symbols", toBytes("f//499k954d6OL34oL9FSTvy64sA=+"), nullptr},
        {"accented", toBytes("região-são-paulo"), nullptr},
        {"four-byte character", toBytes("\xF0\x9F\x94\x92"), nullptr},
        {"256 bytes", Bytes(256, 'n'), nullptr},
        {"empty", {}, invalid},
        {"257 bytes", Bytes(257, 'n'), invalid},
        {"lone continuation byte", toBytes("abc\x80"), invalid},
        {"truncated sequence", toBytes("abc\xC3"), invalid},
        {"overlong slash", toBytes("\xC0\xAF"), invalid},
        {"overlong three bytes", toBytes("\xE0\x80\xAF"), invalid},
        {"surrogate", toBytes("\xED\xA0\x80"), invalid},
        {"above U+10FFFF", toBytes("\xF4\x90\x80\x80"), invalid},
        {"byte FF", toBytes("\xFF"), invalid},
        {"line feed", toBytes("nonce\n"), control},
        {"NUL", Bytes{'a', 0, 'b'}, control},
        {"unit separator", toBytes("a\x1F"), control},
        {"DEL", toBytes("a\x7F"), control},
        {"tab", toBytes("a\tb"), control},
        // Invalid UTF-8 is reported before control bytes.
        {"both", toBytes("\x01\xFF"), invalid},
    };
    for (const auto& c : cases) {
        auto text = safeTurnText(c.value);
        if (c.error == nullptr) {
            ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error().message();
            // Accepted text comes back byte for byte as given, with no normalisation or trimming.
            EXPECT_EQ(*text, asText(c.value)) << c.name;
        } else {
            ASSERT_FALSE(text.has_value()) << c.name;
            EXPECT_EQ(text.error().message(), c.error) << c.name;
        }
    }
}

TEST(DeriveLongTermKey, IsMD5OfUsernameRealmAndCredential) {
    // RFC 5769 section 2.4 gives the key only through its MESSAGE-INTEGRITY, checked
    // in the codec tests; here the joining with ":" is pinned.
    EXPECT_EQ(crypto::hexLower(deriveLongTermKey("user", "realm", "pass")),
              crypto::hexLower(crypto::md5(asBytes("user:realm:pass"))));
    // Joining with ":" makes "user:realm", "", "pass" hash "user:realm::pass". That differs from
    // "user:realm:pass", so shifting a colon between fields changes the key.
    EXPECT_NE(deriveLongTermKey("user:realm", "", "pass"), deriveLongTermKey("user", "realm", "pass"));
    EXPECT_EQ(crypto::hexLower(deriveLongTermKey("", "", "")), "4501c091b0366d76ea3218b6cfdd8097");  // MD5("::")
}

}  // namespace
}  // namespace quillmora
