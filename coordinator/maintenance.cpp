/*
 * Runs all housekeeping inside one database transaction. Overdue connection requests are expired
 * first, then a fixed list of SQL sweeps runs in order, each prepared, bound by position and
 * executed. The first failure is returned to db.transaction and the remaining sweeps do not run.
 */
#include "coordinator/maintenance.h"

#include <vector>

#include "coordinator/connection_records.h"

namespace quillmora::coordinator {

Result<void> runMaintenance(Database& db, Seconds now, const Policy& policy) {
    return db.transaction([&](Connection& c) -> Result<void> {
        if (auto expired = expireOverdueRequests(c, now); !expired) return expired;
        struct Sweep {
            const char* sql;
            std::vector<Seconds> values;  // bound to ?1, ?2, ...
        };
        // Order matters: sessions are failed before signals and sessions are pruned, and requests
        // are deleted last, so those whose sessions were just removed can go in the same run.
        // Example with now = 1,000,000: signals go when created at or before 996,400, or when
        // their session closed at or before 999,700 under the default 300 s retention.
        const std::vector<Sweep> sweeps = {
            {"UPDATE sessions SET status = 'failed', view_screen = 0, control_input = 0, closed_at = ?1 "
             "WHERE status IN ('negotiating', 'active') AND EXISTS (SELECT 1 FROM devices d "
             "WHERE d.id IN (sessions.host_device_id, sessions.controller_device_id) "
             "AND d.presence_expires_at <= ?1)",
             {now}},
            {"DELETE FROM account_tokens WHERE expires_at <= ?1", {now}},
            {"DELETE FROM email_verifications WHERE expires_at <= ?1", {now}},
            {"DELETE FROM challenges WHERE request_id IN (SELECT id FROM connection_requests "
             "WHERE status <> 'pending')",
             {}},
            {"DELETE FROM signals WHERE created_at <= ?1 OR session_id IN (SELECT id FROM sessions "
             "WHERE closed_at IS NOT NULL AND closed_at <= ?2)",
             {now - signalRetention, now - policy.closedSessionSignalRetention}},
            {"DELETE FROM sessions WHERE closed_at IS NOT NULL AND closed_at <= ?1", {now - historyRetention}},
            {"DELETE FROM connection_requests WHERE status <> 'pending' AND COALESCE(decided_at, expires_at) <= ?1 "
             "AND NOT EXISTS (SELECT 1 FROM sessions s WHERE s.request_id = connection_requests.id)",
             {now - historyRetention}},
        };
        for (const auto& sweep : sweeps) {
            auto statement = c.prepare(sweep.sql);
            if (!statement) return std::unexpected(statement.error());
            for (std::size_t i = 0; i < sweep.values.size(); ++i)
                statement->bindInt(static_cast<int>(i + 1), sweep.values[i]);
            if (auto ran = statement->run(); !ran) return ran;
        }
        return {};
    });
}

}  // namespace quillmora::coordinator
