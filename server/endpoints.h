#pragma once
// Every path of the coordination server that the program calls, in one place.
// Paths under the API base are relative (no leading "/"); the folders below it have
// request functions of their own that take paths relative to the folder.

#include <string>
#include <string_view>

#include "core/settings.h"

namespace quillmora::endpoints {

// Paths on the server host.
inline constexpr std::string_view portalRoot = "/quillmora/";  // a web page, not the API
inline constexpr std::string_view apiBase = "/quillmora/api/v1/";

// Folders under the API base.
inline constexpr std::string_view connectionsFolder = "connections/";
inline constexpr std::string_view webrtcFolder = "webrtc/";
inline constexpr std::string_view unattendedFolder = "unattended/";

// Under the API base (requestJSON).
inline constexpr std::string_view iceCheck = "webrtc/ice.php";  // reachability check, no query
inline constexpr std::string_view registerDevice = "devices/register.php";
inline constexpr std::string_view heartbeat = "devices/heartbeat.php";
inline constexpr std::string_view login = "auth/login.php";
inline constexpr std::string_view logout = "auth/logout.php";
inline constexpr std::string_view accountMe = "account/me.php";
inline constexpr std::string_view linkDevice = "account/link_device.php";
inline constexpr std::string_view accountDevices = "account/devices.php";

// Under "connections/". Names ending in Query are followed by a UUID.
namespace connections {
inline constexpr std::string_view request = "request.php";
inline constexpr std::string_view incoming = "incoming.php";
inline constexpr std::string_view respond = "respond.php";
inline constexpr std::string_view statusQuery = "status.php?request_uuid=";
inline constexpr std::string_view end = "end.php";
inline constexpr std::string_view sessionStateQuery = "session_state.php?session_uuid=";
inline constexpr std::string_view updatePermissions = "update_permissions.php";
}  // namespace connections

// Under "webrtc/".
namespace webrtc {
inline constexpr std::string_view peerQuery = "peer.php?session_uuid=";
inline constexpr std::string_view iceQuery = "ice.php?session_uuid=";
inline constexpr std::string_view pollQuery = "poll.php?session_uuid=";
inline constexpr std::string_view send = "send.php";
}  // namespace webrtc

// Under "unattended/".
namespace unattended {
inline constexpr std::string_view challenge = "challenge.php";
inline constexpr std::string_view challengeQuery = "challenge.php?request_uuid=";
inline constexpr std::string_view proof = "proof.php";
inline constexpr std::string_view proofQuery = "proof.php?request_uuid=";
}  // namespace unattended

// "https://" + the configured server host + path (path begins with "/").
std::string serverURL(const Settings& settings, std::string_view path);

// The URL of a path relative to the API base.
std::string apiURL(const Settings& settings, std::string_view relative);

}  // namespace quillmora::endpoints
