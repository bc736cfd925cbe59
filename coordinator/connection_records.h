#pragma once
// Connection requests and sessions as stored, and the lazy transitions that time
// brings: a pending request past its 60 s is "expired"; an open session whose host or
// controller has dropped out of presence is "failed".

#include <cstdint>
#include <optional>
#include <string>

#include "coordinator/authentication.h"
#include "coordinator/handler_support.h"

namespace quillmora::coordinator {

struct RequestRecord {
    std::int64_t id = 0;
    std::string uuid;
    std::int64_t accountID = 0;
    std::int64_t sourceDeviceID = 0;
    std::int64_t targetDeviceID = 0;
    std::string status;
    Seconds expiresAt = 0;
    std::string sessionUUID;  // empty unless accepted
};

struct SessionRecord {
    std::int64_t id = 0;
    std::string uuid;
    std::int64_t requestID = 0;
    std::int64_t hostDeviceID = 0;
    std::int64_t controllerDeviceID = 0;
    std::string status;
    bool viewScreen = false;
    bool controlInput = false;

    bool open() const { return status == "negotiating" || status == "active"; }
    // "host" for the target of the request, "controller" for the requester.
    std::string roleOf(std::int64_t deviceID) const {
        return deviceID == hostDeviceID ? "host" : "controller";
    }
    std::int64_t peerOf(std::int64_t deviceID) const {
        return deviceID == hostDeviceID ? controllerDeviceID : hostDeviceID;
    }
};

// Marks every pending request past its lifetime as "expired".
Result<void> expireOverdueRequests(Connection& db, Seconds now);

// The request with this UUID if the device is its requester or its target (and the
// request belongs to the caller's account); nothing otherwise, so that other
// devices cannot learn that it exists.
Checked<std::optional<RequestRecord>> requestOfParty(Connection& db, Services& services,
                                                     const std::string& uuid, const PairCaller& caller);

// Same rule for sessions; an open session whose peer has dropped out of presence is
// marked "failed" on the way.
Checked<std::optional<SessionRecord>> sessionOfParty(Connection& db, Services& services,
                                                     const std::string& uuid, const PairCaller& caller);

Checked<std::optional<DeviceRecord>> deviceByID(Connection& db, Services& services, std::int64_t id);

// The session's permissions as the callers read them.
json::OrderedValue permissionsJson(const SessionRecord& session);

}  // namespace quillmora::coordinator
