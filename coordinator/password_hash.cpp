/*
 * Creates and checks stored password hashes. hashPassword draws a 16-byte salt, derives a 32-byte
 * PBKDF2 key and joins scheme, cost, salt hex and key hex with '$'. verifyPassword splits that
 * string, checks the form and bounds of every part, re-derives the key with the stored salt and
 * cost, and compares in constant time.
 */
#include "coordinator/password_hash.h"

#include <charconv>
#include <vector>

#include "common/crypto.h"
#include "coordinator/identifiers.h"

namespace quillmora::coordinator {
namespace {

constexpr std::string_view scheme = "pbkdf2-sha256";
constexpr std::size_t saltBytes = 16;
constexpr std::size_t keyBytes = 32;
// A stored hash above this cost is refused: it would let a damaged row stall logins.
constexpr int maximumIterations = 10000000;

// Always yields at least one part. Adjacent or trailing '$' characters give empty parts, so "a$$b"
// becomes three parts.
std::vector<std::string_view> splitDollar(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('$', start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Handles lowercase digits only and skips a final odd character. Its caller passes text already
// checked by lowercaseHex.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    out.reserve(hex.size() / 2);
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>((value(hex[i]) << 4) | value(hex[i + 1])));
    return out;
}

}  // namespace

Result<std::string> hashPassword(std::string_view password, int iterations) {
    if (iterations < 1 || iterations > maximumIterations) return fail("custo de senha inválido");
    auto salt = crypto::randomBytes(saltBytes);
    if (!salt) return std::unexpected(salt.error());
    auto key = crypto::pbkdf2SHA256(asBytes(password), *salt, iterations, keyBytes);
    if (!key) return std::unexpected(key.error());
    // With 600000 iterations the result is the 13-character scheme, the cost, 32 salt hex digits
    // and 64 key hex digits, four fields in all.
    return std::string(scheme) + "$" + std::to_string(iterations) + "$" + crypto::hexLower(*salt) + "$" +
           crypto::hexLower(*key);
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    auto parts = splitDollar(stored);
    if (parts.size() != 4 || parts[0] != scheme) return false;
    int iterations = 0;
    auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    if (ec != std::errc() || end != parts[1].data() + parts[1].size()) return false;
    if (iterations < 1 || iterations > maximumIterations) return false;
    if (!lowercaseHex(parts[2], saltBytes * 2) || !lowercaseHex(parts[3], keyBytes * 2)) return false;
    auto key = crypto::pbkdf2SHA256(asBytes(password), fromHex(parts[2]), iterations, keyBytes);
    if (!key) return false;
    return crypto::constantTimeEqual(*key, fromHex(parts[3]));
}

}  // namespace quillmora::coordinator
