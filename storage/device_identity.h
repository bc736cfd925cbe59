#pragma once
// The device identity: this computer's P-256 key pair, its public blob and
// fingerprint, and the server's registration fields, kept in "identity.dpapi".

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "common/bytes.h"
#include "common/json_codec.h"
#include "common/result.h"
#include "storage/data_folder.h"
#include "storage/ec_key.h"

namespace quillmora {

struct deviceState {
    int Version = 0;
    std::string PrivateDER;     // base64 of the ECPrivateKey DER
    std::string PublicCNG;      // base64 of the 72-byte public blob
    std::string Fingerprint;    // lowercase hex SHA-256 of the blob
    std::string DeviceUUID;     // the registration fields, empty until registered
    std::string QuillmoraID;
    std::string PresenceToken;  // non-empty: registered

    static constexpr auto jsonFields() {
        return std::tuple{json::field("version", &deviceState::Version),
                          json::field("private_der", &deviceState::PrivateDER),
                          json::field("public_cng", &deviceState::PublicCNG),
                          json::field("fingerprint", &deviceState::Fingerprint),
                          json::omitEmpty("device_uuid", &deviceState::DeviceUUID),
                          json::omitEmpty("quillmora_id", &deviceState::QuillmoraID),
                          json::omitEmpty("presence_token", &deviceState::PresenceToken)};
    }
    friend bool operator==(const deviceState&, const deviceState&) = default;
};

// The full path of "identity.dpapi"; "LOCALAPPDATA não encontrado" without a base.
Result<std::filesystem::path> identityPath(const DataFolder& folder);

// The stored identity, checked for internal consistency; nullopt when there is no file.
Result<std::optional<deviceState>> loadIdentity(const DataFolder& folder);

// A new unregistered identity with a fresh key pair, already saved.
Result<deviceState> createIdentity(const DataFolder& folder);

Result<void> saveIdentity(const DataFolder& folder, const deviceState& identity);

// The 72-byte public blob: "ECS1", the key length 32 (both little-endian words), then
// X and Y as 32-byte big-endian numbers.
Bytes cngPublic(const EcKey& key);

// Whether `blob` is the public blob of `key`, compared without stopping early.
bool equalCNG(const EcKey& key, ByteView blob);

}  // namespace quillmora
