#pragma once
// The STUN binding probe: does the STUN server answer a Binding request over UDP from
// this computer, and how long does the round trip take? The reflexive address in the
// answer is only checked for presence.

#include <chrono>
#include <string_view>

#include "common/result.h"
#include "core/settings.h"
#include "diagnostics/stun_codec.h"
#include "server/deadline.h"

namespace quillmora {

// A probe never waits longer than this, even under a longer caller's limit.
inline constexpr std::chrono::seconds kStunProbeWait{4};

// Probes `endpoint` only when it is exactly the expected one of `settings`.
Result<std::chrono::nanoseconds> probeSTUN(const Deadline& limit, std::string_view endpoint,
                                           const Settings& settings);

// Sends one Binding request to `endpoint` ("ipv4:port") and returns the time from just
// before the send until the matching reply was examined. No retransmission.
Result<std::chrono::nanoseconds> probeSTUNEndpoint(const Deadline& limit, std::string_view endpoint,
                                                   RandomSource random = crypto::randomBytes);

}  // namespace quillmora
