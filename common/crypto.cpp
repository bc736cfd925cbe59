/*
 * Wraps OpenSSL for digests, HMACs, PBKDF2 and random bytes, and adds hand-written base64 and hex
 * codecs and a constant-time comparison. Digests and HMACs share two templates whose output size N
 * is fixed at compile time. Fallible calls return Result with a Portuguese message.
 */
#include "common/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>

namespace quillmora::crypto {
namespace {

// N must equal md's output size, because out is sized by N and the length written to len is
// discarded.
template <std::size_t N>
std::array<std::uint8_t, N> digestWith(const EVP_MD* md, ByteView data) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> hmacWith(const EVP_MD* md, ByteView key, ByteView data) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    // An empty span may have a null data pointer, so HMAC gets the address of a one-byte static
    // instead, with the length still 0.
    static const std::uint8_t emptyKey = 0;
    HMAC(md, key.empty() ? &emptyKey : key.data(), static_cast<int>(key.size()), data.data(),
         data.size(), out.data(), &len);
    return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the 6-bit value of a base64 character, or -1 for anything else, including '='.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Sha256Digest sha256(ByteView data) { return digestWith<32>(EVP_sha256(), data); }

Sha256Digest hmacSHA256(ByteView key, ByteView data) { return hmacWith<32>(EVP_sha256(), key, data); }

std::array<std::uint8_t, 20> hmacSHA1(ByteView key, ByteView data) {
    return hmacWith<20>(EVP_sha1(), key, data);
}

std::array<std::uint8_t, 16> md5(ByteView data) { return digestWith<16>(EVP_md5(), data); }

Result<Bytes> pbkdf2SHA256(ByteView password, ByteView salt, int iterations, std::size_t length) {
    // OpenSSL's PBKDF2 takes int sizes, so every size must fit in an int; zero length or fewer
    // than one iteration is refused before any work.
    if (iterations < 1 || length == 0 || length > INT_MAX || password.size() > INT_MAX ||
        salt.size() > INT_MAX)
        return fail("parâmetros de derivação inválidos");
    Bytes out(length);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                          static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(length), out.data()) != 1)
        return fail("derivação de chave indisponível");
    return out;
}

Result<Bytes> randomBytes(std::size_t count) {
    Bytes out(count);
    if (count > INT_MAX) return fail("gerador aleatório indisponível");
    // A count of 0 skips RAND_bytes and returns an empty vector.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        return fail("gerador aleatório indisponível");
    return out;
}

std::string base64Encode(ByteView data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Packs three bytes into 24 bits and emits four 6-bit indices from the top, e.g. "Man" =
        // 0x4D616E gives 19, 22, 5, 46, which is "TWFu".
        std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = data.size() - i;
    // One leftover byte fills two characters and two leftover bytes fill three, with '=' padding
    // the group to four, e.g. "M" gives "TQ==".
    if (rest == 1) {
        std::uint32_t n = data[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

Result<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return fail("base64 inválido");
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + static_cast<std::size_t>(k)];
            // '=' counts as padding only in the third or fourth position of the last group;
            // anywhere else base64Value rejects it, and data after it fails at the next check.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return fail("base64 inválido");  // data after "="
            v[k] = base64Value(c);
            if (v[k] < 0) return fail("base64 inválido");
        }
        std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                          (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        // Each group yields three bytes, minus one per '='. For example, "TQ==" gives n =
        // 0x4D0000, so only the byte 0x4D is kept.
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
        // The bits that padding leaves unused must be zero, so each text has one meaning.
        if (padding == 2 && (n & 0xFFFF) != 0) return fail("base64 inválido");
        if (padding == 1 && (n & 0xFF) != 0) return fail("base64 inválido");
    }
    return out;
}

std::string hexLower(ByteView data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool constantTimeEqual(ByteView a, ByteView b) {
    // Unequal lengths return at once, so timing depends only on the lengths; empty inputs are
    // equal without calling CRYPTO_memcmp.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quillmora::crypto
