#pragma once
// Registration of this computer's public key, and presence renewal with the token
// that registration gives.

#include <string>
#include <string_view>
#include <tuple>

#include "common/json_codec.h"
#include "common/result.h"
#include "core/settings.h"
#include "storage/data_folder.h"
#include "storage/device_identity.h"

namespace quillmora {

struct registerReply {
    bool OK = false;
    std::string Error;
    std::string DeviceUUID;
    std::string QuillmoraID;
    std::string Fingerprint;
    std::string PresenceToken;
    bool Existing = false;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &registerReply::OK),
                          json::field("error", &registerReply::Error),
                          json::field("device_uuid", &registerReply::DeviceUUID),
                          json::field("quillmora_id", &registerReply::QuillmoraID),
                          json::field("fingerprint", &registerReply::Fingerprint),
                          json::field("presence_token", &registerReply::PresenceToken),
                          json::field("existing", &registerReply::Existing)};
    }
};

struct heartbeatReply {
    bool OK = false;
    std::string Error;
    std::string QuillmoraID;
    std::string Status;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &heartbeatReply::OK), json::field("error", &heartbeatReply::Error),
                          json::field("quillmora_id", &heartbeatReply::QuillmoraID),
                          json::field("status", &heartbeatReply::Status)};
    }
};

struct Registration {
    std::string message;
    deviceState identity;  // the identity to keep from now on, already saved
};

// The name a computer registers under: its host name, or a fixed name when the host
// name is unknown.
std::string registrationDeviceName(std::string_view hostName);

// Registers the identity's public key. An identity that already holds a presence
// token is answered without traffic. On success the returned identity carries the
// server's device UUID, ID and token and is saved; on any failure nothing is stored.
Result<Registration> registerDevice(const Settings& settings, const DataFolder& folder,
                                    const deviceState& identity);

// Renews this computer's presence; writes nothing.
Result<std::string> sendHeartbeat(const Settings& settings, const deviceState& identity);

}  // namespace quillmora
