#pragma once
// The TURN allocation probe: proves that the TURN server accepts the session's
// temporary credentials by allocating a UDP relay with the long-term credential
// mechanism and releasing it again at once (Refresh with lifetime 0).
//
// The username and credential stay in the caller's memory; they never enter a
// message, and the derived key is wiped when the probe ends.

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/settings.h"
#include "diagnostics/stun_codec.h"
#include "diagnostics/turn_messages.h"
#include "platform/udp.h"
#include "server/deadline.h"

namespace quillmora {

// Each request/response exchange waits at most this long, within the caller's limit.
inline constexpr std::chrono::seconds kTurnExchangeWait{5};

struct TurnAllocation {
    std::string relay;                  // "a.b.c.d:port" or "[v6]:port"
    std::chrono::nanoseconds elapsed{};  // every Allocate exchange, up to reading the relay
    bool released = false;              // the server confirmed the release
};

// Probes `endpoint` only when it is exactly the expected one of `settings`.
Result<TurnAllocation> probeTURN(const Deadline& limit, std::string_view endpoint, std::string_view username,
                                 std::string_view credential, const Settings& settings);

// Unauthenticated Allocate, expecting 401 with REALM and NONCE; authenticated
// Allocate (at most two more after a stale nonce, 438); on success the relay address
// is read and a Refresh(0) releases the allocation.
Result<TurnAllocation> probeTURNEndpoint(const Deadline& limit, std::string_view endpoint,
                                         std::string_view username, std::string_view credential,
                                         RandomSource random = crypto::randomBytes);

// Sends `message` once and returns the first reply that parses and carries `txid`;
// anything else that arrives is dropped. The reply's views point into `buffer`.
Result<stunPacket> sendAndReceiveTURN(const Deadline& limit, platform::UDPSocket& socket, ByteView message,
                                      const StunTransactionID& txid, StunReceiveBuffer& buffer);

}  // namespace quillmora
