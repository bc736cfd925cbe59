/*
 * Checks a device public key sent as base64 and returns its canonical base64 and a SHA-256
 * fingerprint. parseDevicePublicKey checks the text length, decodes the text, compares the fixed
 * 8-byte header, and then passes the X and Y coordinates to pointOnP256. That helper builds an
 * uncompressed point encoding and asks OpenSSL to load it on the P-256 group.
 */
#include "coordinator/public_key.h"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <array>
#include <memory>

#include "common/bytes.h"
#include "common/crypto.h"

namespace quillmora::coordinator {
namespace {

constexpr std::size_t blobSize = 72;
constexpr std::array<std::uint8_t, 8> blobHeader = {'E', 'C', 'S', '1', 32, 0, 0, 0};

bool pointOnP256(ByteView x, ByteView y) {
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(
        EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), EC_GROUP_free);
    if (!group) return false;
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group.get()), EC_POINT_free);
    if (!point) return false;
    std::array<std::uint8_t, 65> encoded{};
    encoded[0] = 0x04;  // uncompressed
    std::copy(x.begin(), x.end(), encoded.begin() + 1);
    std::copy(y.begin(), y.end(), encoded.begin() + 33);
    // oct2point checks that the point satisfies the curve equation.
    if (EC_POINT_oct2point(group.get(), point.get(), encoded.data(), encoded.size(), nullptr) != 1)
        return false;
    // A point that loads must also not be the point at infinity.
    return EC_POINT_is_at_infinity(group.get(), point.get()) == 0;
}

}  // namespace

Result<DevicePublicKey> parseDevicePublicKey(std::string_view base64) {
    // 96 base64 characters are exactly 72 bytes with no padding (72 / 3 * 4 = 96), so any other
    // length is refused before decoding.
    if (base64.size() != 96) return fail("chave pública inválida");
    auto blob = crypto::base64Decode(base64);
    if (!blob || blob->size() != blobSize) return fail("chave pública inválida");
    if (!std::equal(blobHeader.begin(), blobHeader.end(), blob->begin())) return fail("chave pública inválida");
    ByteView bytes(*blob);
    // X starts right after the 8-byte header, at byte 8, and Y follows at byte 40.
    if (!pointOnP256(bytes.subspan(8, 32), bytes.subspan(40, 32))) return fail("chave pública inválida");
    // The stored text is a fresh encoding of the decoded bytes, and the fingerprint hashes the raw
    // 72 bytes, not the text.
    return DevicePublicKey{crypto::base64Encode(*blob), crypto::hexLower(crypto::sha256(*blob))};
}

}  // namespace quillmora::coordinator
