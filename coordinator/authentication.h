#pragma once
// The four kinds of caller: anyone (no credential), a device (its presence token as
// bearer), an account (its access token as bearer), and a pair (the device bearer
// plus the account token in "X-Quillmora-Account", the device being linked to that
// account).
//
// Refusals: no device bearer is 401 "device_auth_required", a device bearer that is
// not a current presence token 401 "unauthorized"; a missing or unknown account token
// 401 "account_auth_required"; a device that is not linked to the account 403
// "account_device_not_authorized"; an account whose e-mail is not verified 403
// "email_verification_required".

#include <cstdint>
#include <optional>
#include <string>

#include "coordinator/handler_support.h"

namespace quillmora::coordinator {

struct DeviceRecord {
    std::int64_t id = 0;
    std::string uuid;
    std::string quillmoraID;
    std::string publicKey;
    std::string fingerprint;
    std::string name;
    std::string platform;
    std::optional<std::int64_t> accountID;
    Seconds presenceExpiresAt = 0;
};

struct AccountRecord {
    std::int64_t id = 0;
    std::string uuid;
    std::string email;
    std::string name;
    bool emailVerified = false;
    std::int64_t tokenID = 0;  // the access token this request came with
    Seconds tokenExpiresAt = 0;
};

struct PairCaller {
    DeviceRecord device;
    AccountRecord account;
};

Checked<DeviceRecord> authenticateDevice(const ApiRequest& request, Connection& db, Services& services);
Checked<AccountRecord> authenticateAccount(const ApiRequest& request, Connection& db, Services& services);
Checked<PairCaller> authenticatePair(const ApiRequest& request, Connection& db, Services& services);

// Column list and reader shared by every query that loads a device.
inline constexpr const char* deviceColumns =
    "d.id, d.uuid, d.quillmora_id, d.public_key, d.fingerprint, d.device_name, d.platform, "
    "d.account_id, d.presence_expires_at";
DeviceRecord readDevice(const Statement& row, int first = 0);

bool deviceOnline(const DeviceRecord& device, Seconds now);

}  // namespace quillmora::coordinator
