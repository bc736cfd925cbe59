/*
 * Checks the unattended-access crypto helpers by calling them directly with fixed inputs.
 * PBKDF2-HMAC-SHA-256 derivation is checked against known vectors and against its own definition.
 * The HMAC proof is checked over newline-joined labelled fields, and random hex generation is
 * checked for length and digits. Results are compared with hexLower and hmacSHA256 from the common
 * crypto module, so a mismatch shows either in the helper or in how it encodes its inputs.
 */
#include "unattended/verifier.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/crypto.h"

namespace quillmora {
namespace {

// True when every character is a lowercase hex digit; an empty string also passes, which the
// zero-count randomHex case relies on.
bool lowercaseHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Derived keys are compared as lowercase hex of their 32 bytes; the last check shows a zero
// iteration count gives an empty result rather than a key.
TEST(DerivePBKDF2, MatchesPublishedHmacSha256Vectors) {
    struct Case {
        const char* password;
        const char* salt;
        int iterations;
        const char* want;  // the first 32 bytes of the published output
    } cases[] = {
        // RFC 7914, section 11
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
        // the widely published PBKDF2-HMAC-SHA-256 vectors with dkLen 32
        {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
    };
    // Each failure is tagged with the password and iteration count so the failing vector can be
    // told apart.
    for (const auto& c : cases) {
        auto key = derivePBKDF2(asBytes(c.password), asBytes(c.salt), c.iterations);
        ASSERT_TRUE(key) << c.password << " " << c.iterations;
        EXPECT_EQ(crypto::hexLower(*key), c.want) << c.password << " " << c.iterations;
    }
    EXPECT_FALSE(derivePBKDF2(asBytes("password"), asBytes("salt"), 0));
}

// Rebuilds one PBKDF2 block by hand, so the helper is checked against the definition and not only
// against fixed outputs; the non-ASCII password and the salt with bytes outside printable ASCII
// show the inputs are hashed as raw bytes.
TEST(DerivePBKDF2, IsTheXorOfTheChainedHmacs) {
    // The definition written out: U1 = HMAC(P, S || 00000001), Ui = HMAC(P, Ui-1).
    const std::string password = "senha de acesso ç", salt = "\x01\x02sal\xff";
    constexpr int kIterations = 1000;
    Bytes block = toBytes(salt);
    // Appends block index 1 as four big-endian bytes; one block is enough because the derived key
    // is exactly one HMAC-SHA-256 output long.
    block.insert(block.end(), {0, 0, 0, 1});
    auto u = crypto::hmacSHA256(asBytes(password), block);
    // sum starts as U1 and each later Ui is XORed into it byte by byte, giving U1 ^ U2 ^ ... ^
    // U1000.
    auto sum = u;
    for (int i = 2; i <= kIterations; ++i) {
        u = crypto::hmacSHA256(asBytes(password), u);
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] ^= u[k];
    }
    auto key = derivePBKDF2(asBytes(password), asBytes(salt), kIterations);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, sum);
}

// The proof is the lowercase hex HMAC-SHA-256, under the given key, of a version label followed by
// uuid, nonce, source and target, each on its own line with no trailing line feed; 32 bytes of MAC
// give 64 hex characters.
TEST(AuthProof, IsTheHmacOfTheLabelledLines) {
    const Bytes key(32, 0x5a);
    auto proof = authProof(key, "123e4567-e89b-12d3-a456-426614174000", "n0nce", "111111111", "222222222");
    std::string text =
        "Quillmora-unattended-v1\n123e4567-e89b-12d3-a456-426614174000\nn0nce\n111111111\n222222222";
    EXPECT_EQ(proof, crypto::hexLower(crypto::hmacSHA256(key, asBytes(text))));
    EXPECT_EQ(proof.size(), 64u);
    EXPECT_TRUE(lowercaseHex(proof)) << proof;
}

// Each case differs from the base in exactly one way, so a proof already in the set means some
// input change did not reach the HMAC; the uppercase UUID case shows the UUID is hashed as given,
// not normalised.
TEST(AuthProof, ChangesWithEachOfItsInputs) {
    const Bytes key(32, 0x11);
    Bytes otherKey = key;
    // Flipping the low bit of the last byte gives a key only one bit away from the base key.
    otherKey.back() ^= 0x01;
    const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
    const std::string nonce(64, 'a');
    struct Case {
        const char* name;
        Bytes key;
        std::string uuid, nonce, source, target;
    } cases[] = {
        {"base", key, uuid, nonce, "111111111", "222222222"},
        {"chave", otherKey, uuid, nonce, "111111111", "222222222"},
        {"UUID", key, "123e4567-e89b-12d3-a456-426614174001", nonce, "111111111", "222222222"},
        {"UUID em maiúsculas", key, "123E4567-E89B-12D3-A456-426614174000", nonce, "111111111", "222222222"},
        {"nonce", key, uuid, std::string(63, 'a') + "b", "111111111", "222222222"},
        {"origem", key, uuid, nonce, "111111112", "222222222"},
        {"destino", key, uuid, nonce, "111111111", "222222223"},
        {"origem e destino trocados", key, uuid, nonce, "222222222", "111111111"},
        // the line feeds keep the fields apart
        {"fronteira entre campos", key, uuid, nonce + "1", "11111111", "222222222"},
    };
    std::set<std::string> proofs;
    for (const auto& c : cases) {
        auto proof = authProof(c.key, c.uuid, c.nonce, c.source, c.target);
        EXPECT_TRUE(proofs.insert(proof).second) << c.name << " repeats another proof";
    }
    // The same inputs give the same proof.
    EXPECT_EQ(authProof(key, uuid, nonce, "111111111", "222222222"),
              authProof(key, uuid, nonce, "111111111", "222222222"));
}

// A count of zero must still succeed and give an empty string; each byte becomes exactly two
// lowercase hex digits.
TEST(RandomHex, GivesTwoLowercaseDigitsPerByte) {
    for (std::size_t count : {0u, 1u, 16u, 32u}) {
        auto text = randomHex(count);
        ASSERT_TRUE(text) << count;
        EXPECT_EQ(text->size(), 2 * count);
        EXPECT_TRUE(lowercaseHex(*text)) << *text;
    }
    // Two 32-byte draws that differ show each call takes fresh random bytes.
    auto a = randomHex(32), b = randomHex(32);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace quillmora
