/*
 * Creates, saves, loads and checks the device identity, an elliptic-curve key pair kept in
 * "identity.dpapi". Creation generates a key, stores the private key as base64 SEC1 DER, stores
 * the public key as a base64 fixed-layout blob with a SHA-256 hex fingerprint of that blob, and
 * saves it. Loading decrypts and decodes the record, then checkIdentity rebuilds the blob from the
 * private key and compares it with the stored blob and fingerprint. cngPublic defines the blob
 * layout, and equalCNG compares against it.
 */
#include "storage/device_identity.h"

#include <algorithm>

#include "common/crypto.h"
#include "storage/protected_file.h"

namespace quillmora {
namespace {

constexpr int kVersion = 1;
constexpr std::size_t kCoordinateSize = 32;
// An 8-byte header of magic and coordinate size, then two 32-byte coordinates: 72 bytes.
constexpr std::size_t kBlobSize = 8 + 2 * kCoordinateSize;
// Lowercase hex of a 32-byte SHA-256 digest is 64 characters.
constexpr std::size_t kFingerprintSize = 64;
constexpr std::size_t kPresenceTokenSize = 64;
constexpr std::uint32_t kBlobMagic = 0x31534345;  // "ECS1"

constexpr ProtectedFileRule kIdentityFile{
    .temporaryPattern = "identity-*.tmp",
    .moveFailure = "não foi possível salvar identidade: %w",
    .openFailure = "identidade existe mas não foi possível descriptografá-la: %w",
    .writeThrough = true,
};

void putLittleEndian32(Bytes& out, std::size_t offset, std::uint32_t value) {
    // Least significant byte first; the size 32 is written as 20 00 00 00.
    for (std::size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A big-endian number right-aligned in a 32-byte field, so leading zeros stay.
void putCoordinate(Bytes& out, std::size_t offset, const Bytes& number) {
    // A number longer than 32 bytes keeps only its last 32; a shorter one is padded on the left by
    // the blob's zeros.
    std::size_t length = std::min(number.size(), kCoordinateSize);
    // For example a 31-byte X is copied to offsets 9 to 39, leaving byte 8 zero.
    std::copy(number.end() - static_cast<std::ptrdiff_t>(length), number.end(),
              out.begin() + static_cast<std::ptrdiff_t>(offset + kCoordinateSize - length));
}

std::string fingerprintOf(ByteView blob) { return crypto::hexLower(crypto::sha256(blob)); }

// Checks after the JSON decoded; the first that fails decides the message.
Result<void> checkIdentity(const deviceState& identity) {
    // Cheap structural checks come first, so malformed records fail before any decoding.
    if (identity.Version != kVersion || identity.PrivateDER.empty() || identity.PublicCNG.empty() ||
        identity.Fingerprint.size() != kFingerprintSize)
        return fail("identidade local inconsistente");
    auto der = crypto::base64Decode(identity.PrivateDER);
    if (!der) return fail("chave local inválida");
    auto key = EcKey::fromSEC1(*der);
    if (!key) return fail("chave ECDSA local inválida");
    auto blob = crypto::base64Decode(identity.PublicCNG);
    if (!blob || blob->size() != kBlobSize) return fail("chave pública local inválida");
    // Both results are computed before the combined test, and each uses a constant-time
    // comparison.
    bool fingerprintMatches = crypto::constantTimeEqual(asBytes(fingerprintOf(*blob)), asBytes(identity.Fingerprint));
    // The stored blob must match the one rebuilt from the private key, so a blob and fingerprint
    // from another key fail even when they agree with each other.
    bool keyMatches = equalCNG(*key, *blob);
    if (!fingerprintMatches || !keyMatches) return fail("fingerprint ou identidade divergente");
    // An empty token means the identity is not registered yet; otherwise it must be exactly 64
    // bytes.
    if (!identity.PresenceToken.empty() && identity.PresenceToken.size() != kPresenceTokenSize)
        return fail("token de presença inválido");
    return {};
}

}  // namespace

Result<std::filesystem::path> identityPath(const DataFolder& folder) {
    auto path = folder.file("identity.dpapi");
    if (!path) return fail("LOCALAPPDATA não encontrado");
    return *path;
}

Result<std::optional<deviceState>> loadIdentity(const DataFolder& folder) {
    auto path = identityPath(folder);
    if (!path) return std::unexpected(path.error());
    auto text = loadProtected(folder, *path, kIdentityFile);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<deviceState>();
    auto identity = json::decode<deviceState>(**text);
    // The decoder's message is wrapped into this one, unlike the account session's.
    if (!identity) return failWrapped("estado local inválido: %w", identity.error());
    if (auto checked = checkIdentity(*identity); !checked) return std::unexpected(checked.error());
    return std::optional<deviceState>(std::move(*identity));
}

Result<deviceState> createIdentity(const DataFolder& folder) {
    auto key = EcKey::generate();
    if (!key) return std::unexpected(key.error());
    auto der = key->toSEC1();
    if (!der) return std::unexpected(der.error());
    Bytes blob = cngPublic(*key);
    deviceState identity;
    identity.Version = kVersion;
    identity.PrivateDER = crypto::base64Encode(*der);
    identity.PublicCNG = crypto::base64Encode(blob);
    identity.Fingerprint = fingerprintOf(blob);
    // The new identity is returned only after it is saved; it has no presence token until
    // registration.
    if (auto saved = saveIdentity(folder, identity); !saved) return std::unexpected(saved.error());
    return identity;
}

Result<void> saveIdentity(const DataFolder& folder, const deviceState& identity) {
    auto path = identityPath(folder);
    if (!path) return std::unexpected(path.error());
    return saveProtected(folder, *path, json::encode(identity), kIdentityFile);
}

Bytes cngPublic(const EcKey& key) {
    // Zero-filled so that coordinate padding needs no extra writes.
    Bytes blob(kBlobSize, 0);
    putLittleEndian32(blob, 0, kBlobMagic);
    putLittleEndian32(blob, 4, kCoordinateSize);
    putCoordinate(blob, 8, key.publicX());
    putCoordinate(blob, 8 + kCoordinateSize, key.publicY());
    return blob;
}

bool equalCNG(const EcKey& key, ByteView blob) {
    // The blob is rebuilt from the key and compared with a constant-time comparison.
    Bytes own = cngPublic(key);
    return crypto::constantTimeEqual(own, blob);
}

}  // namespace quillmora
