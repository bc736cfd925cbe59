// connections/: requests between two computers of one account, the host's decision,
// and the session that an accepted request opens.

#include <string>

#include "common/validity.h"
#include "coordinator/authentication.h"
#include "coordinator/connection_records.h"
#include "coordinator/handler_support.h"
#include "coordinator/identifiers.h"
#include "coordinator/router.h"

namespace quillmora::coordinator {
namespace {

// Body of request.php; jsonFields pairs each wire key with the member it fills.
struct RequestBody {
    std::string target_quillmora_id;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("target_quillmora_id", &RequestBody::target_quillmora_id)};
    }
};

// Body of respond.php; the handler, not the parser, limits decision to accepted or rejected.
struct RespondBody {
    std::string decision;
    std::string request_uuid;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("decision", &RespondBody::decision),
                          json::field("request_uuid", &RespondBody::request_uuid)};
    }
};

// Body of end.php, naming the session to close.
struct SessionBody {
    std::string session_uuid;
    static constexpr auto jsonFields() { return std::tuple{json::field("session_uuid", &SessionBody::session_uuid)}; }
};

// Finds a device only when it is linked to the given account, so a quillmora_id belonging to
// another account looks the same as an unknown one.
Checked<std::optional<DeviceRecord>> linkedDeviceByQuillmoraID(Connection& db, Services& services,
                                                               const std::string& quillmoraID,
                                                               std::int64_t accountID) {
    auto find = orInternal(services, db.prepare(std::string("SELECT ") + deviceColumns +
                                                " FROM devices d WHERE d.quillmora_id = ?1 AND d.account_id = ?2"));
    if (!find) return std::unexpected(find.error());
    find->bindText(1, quillmoraID).bindInt(2, accountID);
    auto row = orInternal(services, find->step());
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<DeviceRecord>();
    return std::optional<DeviceRecord>(readDevice(*find));
}

// Handles POST request.php: creates a pending request from the caller's device to another online
// device on the same account. The UUID is drawn before the transaction, so a failure to generate
// one returns an internal error without beginning a transaction.
Reply createRequest(const ApiRequest& request, Services& services) {
    std::string uuid;
    if (auto drawn = newUUID()) uuid = *drawn;
    else return internalError(services, drawn.error());

    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        const auto& limits = services.policy.limits;
        // Two rate-limit buckets, one keyed by remote address and one by account UUID; by
        // short-circuit evaluation the account bucket is consulted only when the address bucket
        // allows.
        if (!services.limiter.allow("request", request.remoteAddress, limits.connectionRequestPerAddress) ||
            !services.limiter.allow("request-account", caller->account.uuid, limits.connectionRequestPerAccount))
            return Reply::refusal(429, "rate_limited");
        // Authentication and rate limiting come before body parsing, so an unauthenticated caller
        // gets the authentication refusal even when its body is malformed.
        auto body = readJsonBody<RequestBody>(request);
        if (!body) return body.error();
        // A device may not target its own quillmora_id, so source and target are never the same
        // row.
        if (!validRemoteID(body->target_quillmora_id) || body->target_quillmora_id == caller->device.quillmoraID)
            return Reply::refusal(400, "invalid_target");

        // Only computers linked to the caller's own account can be reached.
        auto target = linkedDeviceByQuillmoraID(db, services, body->target_quillmora_id, caller->account.id);
        if (!target) return target.error();
        if (!*target) return Reply::refusal(404, "target_not_found");
        Seconds now = services.clock.now();
        // A target whose presence has lapsed gets 409 before any request row is written.
        if (!deviceOnline(**target, now)) return Reply::refusal(409, "target_offline");

        // Overdue requests are expired first so that a lapsed earlier request to the same target
        // no longer counts as pending and does not block a new one.
        if (auto expired = orInternal(services, expireOverdueRequests(db, now)); !expired) return expired.error();
        {
            // At most one pending request per source and target pair; the opposite direction is a
            // different pair and is not checked.
            auto pending = orInternal(services, db.prepare("SELECT 1 FROM connection_requests WHERE status = 'pending' "
                                                           "AND source_device_id = ?1 AND target_device_id = ?2"));
            if (!pending) return pending.error();
            pending->bindInt(1, caller->device.id).bindInt(2, (*target)->id);
            auto row = orInternal(services, pending->step());
            if (!row) return row.error();
            if (*row) return Reply::refusal(409, "request_already_pending");
        }

        Seconds lifetime = services.policy.connectionRequestLifetime;
        auto insert = orInternal(
            services, db.prepare("INSERT INTO connection_requests (uuid, account_id, source_device_id, "
                                 "target_device_id, account_token_id, status, created_at, expires_at) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7)"));
        if (!insert) return insert.error();
        // The access token ID is stored with the request, tying it to the token used to make it.
        // expires_at is now plus the configured lifetime: now 1000 and lifetime 60 give 1060.
        insert->bindText(1, uuid)
            .bindInt(2, caller->account.id)
            .bindInt(3, caller->device.id)
            .bindInt(4, (*target)->id)
            .bindInt(5, caller->account.tokenID)
            .bindInt(6, now)
            .bindInt(7, now + lifetime);
        if (auto ran = orInternal(services, insert->run()); !ran) return ran.error();
        json::OrderedValue members = json::OrderedValue::object();
        members["request_uuid"] = uuid;
        members["status"] = "pending";
        // The full lifetime is reported because the request was created at this same now.
        members["expires_in"] = lifetime;
        return Reply::success(std::move(members), 201);
    });
}

// Handles GET incoming.php: lists pending requests addressed to the caller's device, oldest first
// with id breaking ties, at most 20.
Reply incoming(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        Seconds now = services.clock.now();
        // Expiring first keeps lapsed requests out of the pending list.
        if (auto expired = orInternal(services, expireOverdueRequests(db, now)); !expired) return expired.error();
        auto list = orInternal(
            services, db.prepare("SELECT r.uuid, d.quillmora_id, d.device_name, d.fingerprint, r.expires_at "
                                 "FROM connection_requests r JOIN devices d ON d.id = r.source_device_id "
                                 "WHERE r.target_device_id = ?1 AND r.account_id = ?2 AND r.status = 'pending' "
                                 "ORDER BY r.created_at, r.id LIMIT 20"));
        if (!list) return list.error();
        list->bindInt(1, caller->device.id).bindInt(2, caller->account.id);
        json::OrderedValue items = json::OrderedValue::array();
        while (true) {
            auto row = orInternal(services, list->step());
            if (!row) return row.error();
            if (!*row) break;
            json::OrderedValue item = json::OrderedValue::object();
            item["uuid"] = list->text(0);
            item["source_quillmora_id"] = list->text(1);
            item["source_name"] = list->text(2);
            item["source_fingerprint"] = list->text(3);
            // Seconds remaining, using the same now as the sweep; every listed row has expires_at
            // above that now, so the value is positive, e.g. expires_at 1060 and now 1030 give 30.
            item["expires_in"] = list->integer(4) - now;
            items.push_back(std::move(item));
        }
        json::OrderedValue members = json::OrderedValue::object();
        members["requests"] = std::move(items);
        return Reply::success(std::move(members));
    });
}

// Handles POST respond.php: the target device accepts or rejects a pending request, and acceptance
// opens a negotiating session in the same transaction.
Reply respond(const ApiRequest& request, Services& services) {
    std::string sessionUUID;
    if (auto drawn = newUUID()) sessionUUID = *drawn;
    else return internalError(services, drawn.error());

    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto body = readJsonBody<RespondBody>(request);
        if (!body) return body.error();
        // Any value normaliseUUID rejects, and any decision other than the two allowed words,
        // leads to the same 400 refusal.
        auto uuid = normaliseUUID(body->request_uuid);
        if (!uuid || (body->decision != "accepted" && body->decision != "rejected"))
            return Reply::refusal(400, "invalid_request");
        // requestOfParty sweeps expired requests first, so a request past its lifetime shows as
        // expired and is refused with 409 below instead of being accepted.
        auto found = requestOfParty(db, services, *uuid, *caller);
        if (!found) return found.error();
        // Only the target decides; to the requester the request is not there to decide.
        if (!*found || (*found)->targetDeviceID != caller->device.id) return Reply::refusal(404, "request_not_found");
        const RequestRecord& pending = **found;
        if (pending.status != "pending") return Reply::refusal(409, "request_not_actionable");

        Seconds now = services.clock.now();
        // The status = 'pending' condition repeats the check above at the row level within the
        // update itself.
        auto decide = orInternal(services, db.prepare("UPDATE connection_requests SET status = ?1, decided_at = ?2 "
                                                      "WHERE id = ?3 AND status = 'pending'"));
        if (!decide) return decide.error();
        decide->bindText(1, body->decision).bindInt(2, now).bindInt(3, pending.id);
        if (auto ran = orInternal(services, decide->run()); !ran) return ran.error();

        json::OrderedValue members = json::OrderedValue::object();
        members["request_uuid"] = pending.uuid;
        members["status"] = body->decision;
        // A rejection stops here and no session row is created.
        if (body->decision == "rejected") return Reply::success(std::move(members));

        // An accepted request opens a session with nothing granted yet.
        auto open = orInternal(
            services, db.prepare("INSERT INTO sessions (uuid, request_id, host_device_id, controller_device_id, "
                                 "status, view_screen, control_input, created_at) "
                                 "VALUES (?1, ?2, ?3, ?4, 'negotiating', 0, 0, ?5)"));
        if (!open) return open.error();
        // The target becomes host and the requester controller, the assignment roleOf and peerOf
        // depend on.
        open->bindText(1, sessionUUID)
            .bindInt(2, pending.id)
            .bindInt(3, pending.targetDeviceID)
            .bindInt(4, pending.sourceDeviceID)
            .bindInt(5, now);
        if (auto ran = orInternal(services, open->run()); !ran) return ran.error();
        // A default SessionRecord has both permissions false, matching the 0, 0 just inserted, so
        // it builds the permissions object without reading the row back.
        SessionRecord session;
        members["session_uuid"] = sessionUUID;
        members["session_status"] = "negotiating";
        members["permissions"] = permissionsJson(session);
        return Reply::success(std::move(members));
    });
}

// Handles GET status.php: either party can poll a request; session_uuid stays empty until the
// request has been accepted.
Reply requestStatus(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto value = singleQueryValue(request, "request_uuid");
        if (!value) return value.error();
        auto uuid = normaliseUUID(*value);
        if (!uuid) return Reply::refusal(400, "invalid_request");
        auto found = requestOfParty(db, services, *uuid, *caller);
        if (!found) return found.error();
        if (!*found) return Reply::refusal(404, "request_not_found");
        const RequestRecord& r = **found;
        json::OrderedValue members = json::OrderedValue::object();
        members["request_uuid"] = r.uuid;
        members["status"] = r.status;
        members["session_uuid"] = r.sessionUUID;
        // Only a pending request reports time left; every other status reports 0.
        members["expires_in"] = r.status == "pending" ? r.expiresAt - services.clock.now() : 0;
        return Reply::success(std::move(members));
    });
}

// Handles POST end.php: either party closes an open session and both permissions are cleared.
Reply endSession(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto body = readJsonBody<SessionBody>(request);
        if (!body) return body.error();
        auto uuid = normaliseUUID(body->session_uuid);
        if (!uuid) return Reply::refusal(400, "invalid_request");
        // sessionOfParty may already have marked the session failed because the peer's presence
        // lapsed; such a session is no longer open and is reported as failed, not ended.
        auto found = sessionOfParty(db, services, *uuid, *caller);
        if (!found) return found.error();
        if (!*found) return Reply::refusal(404, "session_not_found");
        SessionRecord session = **found;
        // Ending is idempotent: an ended or failed session stays as it is.
        if (session.open()) {
            auto end = orInternal(services, db.prepare("UPDATE sessions SET status = 'ended', view_screen = 0, "
                                                       "control_input = 0, closed_at = ?1 WHERE id = ?2"));
            if (!end) return end.error();
            end->bindInt(1, services.clock.now()).bindInt(2, session.id);
            if (auto ran = orInternal(services, end->run()); !ran) return ran.error();
            session.status = "ended";
            session.viewScreen = session.controlInput = false;
        }
        json::OrderedValue members = json::OrderedValue::object();
        members["session_uuid"] = session.uuid;
        members["session_status"] = session.status;
        return Reply::success(std::move(members));
    });
}

// Handles GET session_state.php: reports status, the caller's role and permissions, failing the
// session first if the peer has dropped out of presence.
Reply sessionState(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto value = singleQueryValue(request, "session_uuid");
        if (!value) return value.error();
        auto uuid = normaliseUUID(*value);
        if (!uuid) return Reply::refusal(400, "invalid_request");
        auto found = sessionOfParty(db, services, *uuid, *caller);
        if (!found) return found.error();
        if (!*found) return Reply::refusal(404, "session_not_found");
        const SessionRecord& session = **found;
        json::OrderedValue members = json::OrderedValue::object();
        members["session_uuid"] = session.uuid;
        members["session_status"] = session.status;
        // roleOf answers controller for any ID that is not the host, which holds here because
        // sessionOfParty only returns sessions the caller is a party to.
        members["role"] = session.roleOf(caller->device.id);
        members["permissions"] = permissionsJson(session);
        return Reply::success(std::move(members));
    });
}

}  // namespace

// Registers the six endpoints under apiBase followed by connections/, each with its HTTP method
// and handler.
void addConnectionRoutes(Router& router) {
    std::string base = std::string(apiBase) + "connections/";
    router.add("POST", base + "request.php", createRequest);
    router.add("GET", base + "incoming.php", incoming);
    router.add("POST", base + "respond.php", respond);
    router.add("GET", base + "status.php", requestStatus);
    router.add("POST", base + "end.php", endSession);
    router.add("GET", base + "session_state.php", sessionState);
}

}  // namespace quillmora::coordinator
