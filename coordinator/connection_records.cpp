/*
 * Loads connection requests, sessions and devices for a caller who is a party to them, and applies
 * time-driven status changes just before each read. Request lookups first expire every overdue
 * pending request, so the status read back is current as of the clock. Session lookups fail an
 * open session once the other party's presence has lapsed, writing the change before returning.
 * Each party lookup filters by the caller's account and by the caller's device being one of the
 * two sides, and returns an empty optional otherwise. Database failures become internal-error
 * replies through orInternal.
 */
#include "coordinator/connection_records.h"

namespace quillmora::coordinator {

// decided_at is set to the moment the request lapsed, not to now, so a late sweep still records
// when it expired. The <= makes a request whose expires_at equals now already expired: one created
// at 100 with a 60 s lifetime expires at a sweep with now = 160.
Result<void> expireOverdueRequests(Connection& db, Seconds now) {
    auto statement = db.prepare(
        "UPDATE connection_requests SET status = 'expired', decided_at = expires_at "
        "WHERE status = 'pending' AND expires_at <= ?1");
    if (!statement) return std::unexpected(statement.error());
    statement->bindInt(1, now);
    return statement->run();
}

Checked<std::optional<RequestRecord>> requestOfParty(Connection& db, Services& services,
                                                     const std::string& uuid, const PairCaller& caller) {
    // Sweeping before the read means a pending request past its lifetime is reported as expired
    // rather than pending.
    if (auto expired = orInternal(services, expireOverdueRequests(db, services.clock.now())); !expired)
        return std::unexpected(expired.error());
    // The LEFT JOIN keeps requests that never opened a session, and COALESCE turns their missing
    // session UUID into an empty string. Parameter ?3 appears twice, so one bound device ID
    // matches either side of the request.
    auto statement = orInternal(
        services,
        db.prepare("SELECT r.id, r.uuid, r.account_id, r.source_device_id, r.target_device_id, r.status, "
                   "r.expires_at, COALESCE(s.uuid, '') FROM connection_requests r "
                   "LEFT JOIN sessions s ON s.request_id = r.id "
                   "WHERE r.uuid = ?1 AND r.account_id = ?2 "
                   "AND (r.source_device_id = ?3 OR r.target_device_id = ?3)"));
    if (!statement) return std::unexpected(statement.error());
    statement->bindText(1, uuid).bindInt(2, caller.account.id).bindInt(3, caller.device.id);
    auto row = orInternal(services, statement->step());
    if (!row) return std::unexpected(row.error());
    // No row means the request does not exist, belongs to another account, or the caller is
    // neither party; all three give the same empty result.
    if (!*row) return std::optional<RequestRecord>();
    RequestRecord r;
    r.id = statement->integer(0);
    r.uuid = statement->text(1);
    r.accountID = statement->integer(2);
    r.sourceDeviceID = statement->integer(3);
    r.targetDeviceID = statement->integer(4);
    r.status = statement->text(5);
    r.expiresAt = statement->integer(6);
    r.sessionUUID = statement->text(7);
    return std::optional<RequestRecord>(std::move(r));
}

// Loads a device by primary key with no account or party check.
Checked<std::optional<DeviceRecord>> deviceByID(Connection& db, Services& services, std::int64_t id) {
    auto statement =
        orInternal(services, db.prepare(std::string("SELECT ") + deviceColumns + " FROM devices d WHERE d.id = ?1"));
    if (!statement) return std::unexpected(statement.error());
    statement->bindInt(1, id);
    auto row = orInternal(services, statement->step());
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<DeviceRecord>();
    // readDevice starts at column 0 because deviceColumns is the whole select list.
    return std::optional<DeviceRecord>(readDevice(*statement));
}

Checked<std::optional<SessionRecord>> sessionOfParty(Connection& db, Services& services,
                                                     const std::string& uuid, const PairCaller& caller) {
    SessionRecord s;
    Seconds peerPresence = 0;
    {
        // The CASE joins the device on the other side from the caller, so column 8 is the peer's
        // presence expiry whichever role the caller holds.
        auto statement = orInternal(
            services,
            db.prepare("SELECT s.id, s.uuid, s.request_id, s.host_device_id, s.controller_device_id, "
                       "s.status, s.view_screen, s.control_input, p.presence_expires_at "
                       "FROM sessions s JOIN connection_requests r ON r.id = s.request_id "
                       "JOIN devices p ON p.id = CASE WHEN s.host_device_id = ?3 "
                       "THEN s.controller_device_id ELSE s.host_device_id END "
                       "WHERE s.uuid = ?1 AND r.account_id = ?2 "
                       "AND (s.host_device_id = ?3 OR s.controller_device_id = ?3)"));
        if (!statement) return std::unexpected(statement.error());
        statement->bindText(1, uuid).bindInt(2, caller.account.id).bindInt(3, caller.device.id);
        auto row = orInternal(services, statement->step());
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<SessionRecord>();
        s.id = statement->integer(0);
        s.uuid = statement->text(1);
        s.requestID = statement->integer(2);
        s.hostDeviceID = statement->integer(3);
        s.controllerDeviceID = statement->integer(4);
        s.status = statement->text(5);
        s.viewScreen = statement->integer(6) != 0;
        s.controlInput = statement->integer(7) != 0;
        peerPresence = statement->integer(8);
    }
    // The caller has just proved itself alive; the peer is judged by its presence.
    Seconds now = services.clock.now();
    // A presence expiry equal to now counts as lapsed, matching the <= rule for requests: with
    // peer presence 500 and now 500 the session is failed. Sessions that are already ended or
    // failed are returned unchanged.
    if (s.open() && peerPresence <= now) {
        auto update = orInternal(
            services, db.prepare("UPDATE sessions SET status = 'failed', view_screen = 0, control_input = 0, "
                                 "closed_at = ?1 WHERE id = ?2"));
        if (!update) return std::unexpected(update.error());
        update->bindInt(1, now).bindInt(2, s.id);
        if (auto ran = orInternal(services, update->run()); !ran) return std::unexpected(ran.error());
        // The in-memory record is brought in line with the row so the caller sees the failed state
        // without reloading.
        s.status = "failed";
        s.viewScreen = false;
        s.controlInput = false;
    }
    return std::optional<SessionRecord>(std::move(s));
}

// Both keys are always present, so an ungranted permission reads as false rather than as a missing
// key.
json::OrderedValue permissionsJson(const SessionRecord& session) {
    json::OrderedValue permissions = json::OrderedValue::object();
    permissions["view_screen"] = session.viewScreen;
    permissions["control_input"] = session.controlInput;
    return permissions;
}

}  // namespace quillmora::coordinator
