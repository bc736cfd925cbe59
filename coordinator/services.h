/*
 * Groups references to the database, clock, policy, rate limiter and log that each handler
 * receives; each referenced object must outlive it.
 */
#pragma once
// What every handler works with.

#include "coordinator/clock.h"
#include "coordinator/database.h"
#include "coordinator/log.h"
#include "coordinator/policy.h"
#include "coordinator/rate_limiter.h"

namespace quillmora::coordinator {

struct Services {
    Database& db;
    const Clock& clock;
    const Policy& policy;
    RateLimiter& limiter;
    Log& log;
};

}  // namespace quillmora::coordinator
