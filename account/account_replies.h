/*
 * Records that the account replies are read into. Each jsonFields pairs a JSON key with the member
 * it fills, and nested members use their own jsonFields: "account" in a login reply fills an
 * accountInfo, and "devices" fills a list of accountDevice. Every reply starts with OK false, and
 * the callers treat a reply whose OK stays false as a refusal.
 */
#pragma once
// Replies of the account endpoints; each also carries the envelope "ok" and "error".

#include <string>
#include <tuple>
#include <vector>

#include "common/json_codec.h"

namespace quillmora {

struct accountInfo {
    std::string UUID;
    std::string Name;
    std::string Email;
    bool EmailVerified = false;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("uuid", &accountInfo::UUID), json::field("name", &accountInfo::Name),
                          json::field("email", &accountInfo::Email),
                          json::field("email_verified", &accountInfo::EmailVerified)};
    }
};

// The login caller accepts this reply only with a token of at least 40 bytes, a 36-byte account
// UUID, a non-empty e-mail and ExpiresIn of at least 60.
struct loginResponse {
    bool OK = false;
    std::string Error;
    std::string AccessToken;
    long long ExpiresIn = 0;
    accountInfo Account;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &loginResponse::OK), json::field("error", &loginResponse::Error),
                          json::field("access_token", &loginResponse::AccessToken),
                          json::field("expires_in", &loginResponse::ExpiresIn),
                          json::field("account", &loginResponse::Account)};
    }
};

// Unlike the login reply, the account fields sit at the top level, and the caller refuses the
// reply when UUID differs from the session's account UUID.
struct meResponse {
    bool OK = false;
    std::string Error;
    std::string UUID;
    std::string Name;
    std::string Email;
    bool EmailVerified = false;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &meResponse::OK),       json::field("error", &meResponse::Error),
                          json::field("uuid", &meResponse::UUID),   json::field("name", &meResponse::Name),
                          json::field("email", &meResponse::Email),
                          json::field("email_verified", &meResponse::EmailVerified)};
    }
};

// The link caller requires both UUID and QuillmoraID to equal the local identity's. The name is
// read from the key "name".
struct linkedDevice {
    std::string UUID;
    std::string QuillmoraID;
    std::string Name;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("uuid", &linkedDevice::UUID),
                          json::field("quillmora_id", &linkedDevice::QuillmoraID),
                          json::field("name", &linkedDevice::Name)};
    }
};

struct linkResponse {
    bool OK = false;
    std::string Error;
    linkedDevice Device;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &linkResponse::OK), json::field("error", &linkResponse::Error),
                          json::field("device", &linkResponse::Device)};
    }
};

// Unlike linkedDevice, the name comes from the key "device_name", and the list text shows
// QuillmoraID with DeviceName in brackets.
struct accountDevice {
    std::string UUID;
    std::string QuillmoraID;
    std::string DeviceName;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("uuid", &accountDevice::UUID),
                          json::field("quillmora_id", &accountDevice::QuillmoraID),
                          json::field("device_name", &accountDevice::DeviceName)};
    }
};

struct devicesResponse {
    bool OK = false;
    std::string Error;
    std::vector<accountDevice> Devices;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &devicesResponse::OK), json::field("error", &devicesResponse::Error),
                          json::field("devices", &devicesResponse::Devices)};
    }
};

}  // namespace quillmora
