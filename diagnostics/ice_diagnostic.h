#pragma once
// The network check of an approved session: the session's ICE configuration from the
// coordination server must name our own STUN/TURN server; that server is then probed
// with a STUN binding and, when TURN credentials were issued, an allocation that is
// released again. Only the server path is tested, never traffic between the peers.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json_codec.h"
#include "common/result.h"
#include "core/settings.h"
#include "storage/account_session.h"
#include "storage/device_identity.h"

namespace quillmora {

struct iceServerEntry {
    std::vector<std::string> URLs;
    std::string Username;
    std::string Credential;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("urls", &iceServerEntry::URLs), json::field("username", &iceServerEntry::Username),
                          json::field("credential", &iceServerEntry::Credential)};
    }
};

struct iceConfiguration {
    bool OK = false;
    std::string Error;
    bool TurnEnabled = false;
    long long TTL = 0;
    std::vector<iceServerEntry> IceServers;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &iceConfiguration::OK), json::field("error", &iceConfiguration::Error),
                          json::field("turn_enabled", &iceConfiguration::TurnEnabled),
                          json::field("ttl_seconds", &iceConfiguration::TTL),
                          json::field("iceServers", &iceConfiguration::IceServers)};
    }
};

// What the configuration offers for our server: the STUN URL, and the last TURN URL
// (UDP) that came with credentials. The credentials stay in memory only.
struct ExpectedIceServers {
    bool stunFound = false;
    bool turnFound = false;
    std::string turnUsername;
    std::string turnCredential;
};
ExpectedIceServers findExpectedServers(const iceConfiguration& config, std::string_view endpoint);

// The one-line report, or an error before any probe ran.
Result<std::string> diagnosticICE(const Settings& settings, const deviceState* identity,
                                  const accountSession* account, std::string_view sessionUUID);

}  // namespace quillmora
