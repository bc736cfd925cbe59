#pragma once
// Every lifetime, limit and cap of the service in one record. The defaults are what
// the executable runs with; tests build their own.

#include <cstddef>
#include <optional>
#include <string>

#include "coordinator/clock.h"
#include "coordinator/password_hash.h"
#include "coordinator/rate_limiter.h"

namespace quillmora::coordinator {

struct RateLimits {
    Limit registrationPerAddress{30, 3600};
    Limit loginPerAddress{30, 300};
    Limit loginPerAccount{10, 900};  // keyed by the normalised e-mail
    Limit connectionRequestPerAddress{60, 60};
    Limit connectionRequestPerAccount{30, 60};
    Limit signupPerAddress{10, 3600};
};

struct Policy {
    // A heartbeat every 35 s keeps a device online; the window survives two missed
    // heartbeats and a slow one.
    Seconds presenceWindow = 120;
    // Other requests made with the presence token also prove the device alive; they
    // renew presence at most this often to spare the database a write per poll.
    Seconds presenceRenewalInterval = 15;
    Seconds connectionRequestLifetime = 60;
    Seconds accountTokenLifetime = 7 * 24 * 3600;
    Seconds emailVerificationLifetime = 48 * 3600;
    int passwordIterations = defaultPasswordIterations;

    std::string stunEndpoint = "127.0.0.1:3478";
    std::optional<std::string> turnSecret;  // TURN is offered only with a secret
    Seconds turnCredentialLifetime = 3600;

    // Signaling: a queue per session and side, bounded in messages and bytes; a poll
    // reply stays below the 300,000 bytes that the program reads.
    std::size_t signalsPerSide = 200;
    std::size_t signalBytesPerSession = 8 * 1024 * 1024;
    std::size_t signalPayloadLimit = 285000;
    std::size_t pollReplyLimit = 295000;
    std::size_t pollBatch = 50;
    Seconds closedSessionSignalRetention = 300;

    RateLimits limits;

    // Shows e-mail verification links on the portal page (there is no mail server).
    bool devMode = false;
};

}  // namespace quillmora::coordinator
