#pragma once
// Periodic housekeeping: applies what time has decided (expired requests, sessions
// whose devices vanished) even when nobody asks, and drops what is no longer needed
// (expired tokens, spent challenges, old signaling and history).

#include "coordinator/clock.h"
#include "coordinator/database.h"
#include "coordinator/policy.h"

namespace quillmora::coordinator {

// How long finished requests and closed sessions are kept for the operator.
inline constexpr Seconds historyRetention = 30 * 24 * 3600;
// Signaling older than this is dropped even in an open session; by then the
// negotiation it carried is long done.
inline constexpr Seconds signalRetention = 3600;

Result<void> runMaintenance(Database& db, Seconds now, const Policy& policy);

}  // namespace quillmora::coordinator
