/*
 * Checks the crypto helpers against fixed expected values: SHA-256, MD5, both HMACs, PBKDF2-SHA256
 * at several iteration counts, random bytes, strict base64, lowercase hex and whole-input
 * equality. Digests are compared as hexLower text, so every vector test also exercises the hex
 * encoder. pbkdf2SHA256, randomBytes and base64Decode return values that may hold an error, and
 * each is checked before it is dereferenced.
 */
#include "common/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmora::crypto {
namespace {

TEST(Digests, PublishedVectors) {
    EXPECT_EQ(hexLower(sha256(asBytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The empty input covers the zero-length message path of the digest.
    EXPECT_EQ(hexLower(sha256(asBytes(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexLower(md5(asBytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    // RFC 4231 test case 2 and RFC 2202 test case 2.
    EXPECT_EQ(hexLower(hmacSHA256(asBytes("Jefe"), asBytes("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hexLower(hmacSHA1(asBytes("Jefe"), asBytes("what do ya want for nothing?"))),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

// Each case uses password "password", salt "salt" and a 32-byte output. Only the iteration count
// varies, so a mistake in the iteration loop shows up at 2 or 4096 even if 1 passes.
TEST(Pbkdf2SHA256, PublishedVectors) {
    struct Case {
        int iterations;
        const char* want;
    } cases[] = {
        {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto& c : cases) {
        auto key = pbkdf2SHA256(asBytes("password"), asBytes("salt"), c.iterations, 32);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(hexLower(*key), c.want) << c.iterations;
    }
    // An iteration count of zero is refused outright instead of yielding a key.
    EXPECT_FALSE(pbkdf2SHA256(asBytes("password"), asBytes("salt"), 0, 32).has_value());
}

// Two 32-byte draws are expected to differ. A request for zero bytes counts as success, not as an
// error.
TEST(RandomBytes, GivesTheCountAskedAndDiffersBetweenCalls) {
    auto a = randomBytes(32), b = randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(randomBytes(0).has_value());
}

// The vectors cover inputs whose lengths leave a remainder of 0, 1 or 2 bytes after groups of
// three. That gives no padding, "==" or "=" respectively.
TEST(Base64, RoundTripsRfc4648Vectors) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(asBytes(c.plain)), c.encoded);
        auto decoded = base64Decode(c.encoded);
        ASSERT_TRUE(decoded.has_value()) << c.encoded;
        EXPECT_EQ(asText(*decoded), c.plain);
    }
    // The round trip over all 256 byte values catches alphabet or sign mistakes that the ASCII
    // vectors would miss.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)).value(), all);
}

TEST(Base64, DecodingIsStrict) {
    const char* refused[] = {
        "Zg",        // no padding
        "Zg=",       // short padding
        "Zm9v\n",    // white space
        "Zm 9v",     //
        "Zm9v-_==",  // URL alphabet
        "Zh==",      // unused bits set
        "Zm9=",      // unused bits set
        "Z===",      // too much padding
        "Zg==Zg==",  // padding inside
        "=Zg=",      //
    };
    // Every refusal carries the same fixed message, so the message does not say which rule failed.
    // "Zh==" and "Zm9=" carry nonzero bits in the last partial group, bits that base64Encode never
    // produces.
    for (const char* text : refused) {
        auto r = base64Decode(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().message(), "base64 inválido");
    }
}

TEST(Hex, IsLowercase) {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF, 0x10};
    // hexLower also accepts a plain byte array, and each byte always gives two digits, as 0x00
    // gives "00".
    EXPECT_EQ(hexLower(bytes), "00abff10");
}

// Inputs of different lengths compare unequal even when one is a prefix of the other. Two empty
// inputs compare equal.
TEST(ConstantTimeEqual, ComparesWholeStrings) {
    EXPECT_TRUE(constantTimeEqual(asBytes("abc"), asBytes("abc")));
    EXPECT_FALSE(constantTimeEqual(asBytes("abc"), asBytes("abd")));
    EXPECT_FALSE(constantTimeEqual(asBytes("abc"), asBytes("ab")));
    EXPECT_TRUE(constantTimeEqual(asBytes(""), asBytes("")));
}

}  // namespace
}  // namespace quillmora::crypto
