/*
 * Records that the JSON codec fills from the replies of the connection endpoints. Each type lists
 * its JSON keys and the members they fill through jsonFields. connectionReply gathers the fields
 * of several connection exchanges in one type, so one record can decode more than one endpoint's
 * reply. sessionStateReply covers the session state exchange. Both nest sessionPermissions, and
 * connectionReply also holds a list of incomingItem.
 */
#pragma once
// Replies of the connection endpoints.

#include <string>
#include <tuple>
#include <vector>

#include "common/json_codec.h"

namespace quillmora {

// Both flags start false in a default-constructed record.
struct sessionPermissions {
    bool ViewScreen = false;
    bool ControlInput = false;

    // Each json::field pairs a reply key with the member pointer it fills; the key names are the
    // server's, not the member names.
    static constexpr auto jsonFields() {
        return std::tuple{json::field("view_screen", &sessionPermissions::ViewScreen),
                          json::field("control_input", &sessionPermissions::ControlInput)};
    }
};

// One pending request addressed to this computer.
struct incomingItem {
    std::string UUID;
    std::string SourceQuillmoraID;
    std::string SourceName;
    std::string SourceFingerprint;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("uuid", &incomingItem::UUID),
                          json::field("source_quillmora_id", &incomingItem::SourceQuillmoraID),
                          json::field("source_name", &incomingItem::SourceName),
                          json::field("source_fingerprint", &incomingItem::SourceFingerprint)};
    }
    // The defaulted comparison checks all four strings member by member, so two items are equal
    // only when every field matches.
    friend bool operator==(const incomingItem&, const incomingItem&) = default;
};

struct connectionReply {
    bool OK = false;
    std::string Error;
    std::string RequestUUID;
    std::string Status;
    std::string SessionUUID;
    // A 64-bit integer with default 0.
    long long ExpiresIn = 0;
    // The "requests" array is decoded element by element through incomingItem::jsonFields.
    std::vector<incomingItem> Requests;
    sessionPermissions Permissions;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &connectionReply::OK),
                          json::field("error", &connectionReply::Error),
                          json::field("request_uuid", &connectionReply::RequestUUID),
                          json::field("status", &connectionReply::Status),
                          json::field("session_uuid", &connectionReply::SessionUUID),
                          json::field("expires_in", &connectionReply::ExpiresIn),
                          json::field("requests", &connectionReply::Requests),
                          json::field("permissions", &connectionReply::Permissions)};
    }
};

struct sessionStateReply {
    bool OK = false;
    std::string Error;
    // The key is "session_status", not the "status" key that connectionReply reads.
    std::string SessionStatus;
    sessionPermissions Permissions;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &sessionStateReply::OK),
                          json::field("error", &sessionStateReply::Error),
                          json::field("session_status", &sessionStateReply::SessionStatus),
                          json::field("permissions", &sessionStateReply::Permissions)};
    }
};

}  // namespace quillmora
