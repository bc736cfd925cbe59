// webrtc/: the peer's identity, ICE servers with TURN credentials, and the signaling
// queues. The server stores and relays signals in order; it does not read or verify
// them (the pages verify each other's signatures).

#include <charconv>
#include <string>

#include "coordinator/authentication.h"
#include "coordinator/connection_records.h"
#include "coordinator/handler_support.h"
#include "coordinator/router.h"
#include "coordinator/turn_credentials.h"

namespace quillmora::coordinator {
namespace {

// The body of send.php. jsonFields maps each key to its member for readJsonBody, and payload stays
// a parsed JSON value so send can check that it is an object and serialise it again.
struct SendBody {
    std::string session_uuid;
    std::string kind;
    json::Value payload;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("session_uuid", &SendBody::session_uuid), json::field("kind", &SendBody::kind),
                          json::field("payload", &SendBody::payload)};
    }
};

bool signalKind(std::string_view kind) {
    // Exactly these four strings pass; anything else, including an empty kind, makes send answer
    // 400. poll writes kinds into its reply without escaping, which relies on this fixed set.
    return kind == "offer" || kind == "answer" || kind == "candidate" || kind == "end-of-candidates";
}

// The caller's session from the "session_uuid" query value.
Checked<SessionRecord> sessionFromQuery(const ApiRequest& request, Connection& db, Services& services,
                                        const PairCaller& caller) {
    // A query error is passed on unchanged. A value that fails UUID normalisation is a 400 before
    // any lookup.
    auto value = singleQueryValue(request, "session_uuid");
    if (!value) return std::unexpected(value.error());
    auto uuid = normaliseUUID(*value);
    if (!uuid) return std::unexpected(Reply::refusal(400, "invalid_request"));
    // The lookup has three outcomes: an error passed on, no record answered as 404, or the record
    // moved out.
    auto found = sessionOfParty(db, services, *uuid, caller);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(Reply::refusal(404, "session_not_found"));
    return std::move(**found);
}

// Returns the other party's identity and the caller's role. Unlike ice, poll and send, this
// handler does not check open(), so it also answers for a closed session.
Reply peer(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto session = sessionFromQuery(request, db, services, *caller);
        if (!session) return session.error();
        auto other = deviceByID(db, services, session->peerOf(caller->device.id));
        if (!other) return other.error();
        // The session was found, so a missing peer device row is an internal error rather than
        // 404.
        if (!*other) return internalError(services, Error("sessão sem dispositivo par"));
        json::OrderedValue members = json::OrderedValue::object();
        members["session_uuid"] = session->uuid;
        members["quillmora_id"] = (*other)->quillmoraID;
        members["device_name"] = (*other)->name;
        members["fingerprint"] = (*other)->fingerprint;
        members["public_key"] = (*other)->publicKey;
        members["role"] = session->roleOf(caller->device.id);
        return Reply::success(std::move(members));
    });
}

Reply ice(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        // Without credentials this answers 401 "device_auth_required": the program's
        // server check expects exactly that.
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto session = sessionFromQuery(request, db, services, *caller);
        if (!session) return session.error();
        // A closed session gets 409 before any TURN credential is made.
        if (!session->open()) return Reply::refusal(409, "session_closed");

        const Policy& policy = services.policy;
        json::OrderedValue servers = json::OrderedValue::array();
        json::OrderedValue stun = json::OrderedValue::object();
        // The STUN entry is always present and always first.
        stun["urls"] = json::OrderedValue::array({"stun:" + policy.stunEndpoint});
        servers.push_back(std::move(stun));
        // TURN is offered only when a secret is configured. The credential expires at now plus the
        // lifetime, is made for the caller's quillmoraID, and points at the same host as STUN over
        // UDP.
        if (policy.turnSecret) {
            auto credential = makeTurnCredential(*policy.turnSecret,
                                                 services.clock.now() + policy.turnCredentialLifetime,
                                                 caller->device.quillmoraID);
            json::OrderedValue turn = json::OrderedValue::object();
            turn["urls"] = json::OrderedValue::array({"turn:" + policy.stunEndpoint + "?transport=udp"});
            turn["username"] = credential.username;
            turn["credential"] = credential.credential;
            servers.push_back(std::move(turn));
        }
        json::OrderedValue members = json::OrderedValue::object();
        members["iceServers"] = std::move(servers);
        // turn_enabled matches whether the TURN entry was added; ttl_seconds is sent even when
        // TURN is off.
        members["turn_enabled"] = policy.turnSecret.has_value();
        members["ttl_seconds"] = policy.turnCredentialLifetime;
        return Reply::success(std::move(members));
    });
}

Reply poll(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto session = sessionFromQuery(request, db, services, *caller);
        if (!session) return session.error();
        if (!session->open()) return Reply::refusal(409, "session_closed");

        // After defaults to 0, so a first poll starts from the smallest id. At most 18 digits
        // always fit in int64. The '-' check refuses negatives that from_chars would accept. For
        // example, "12x" fails because end stops at 'x', and "+5" fails in from_chars.
        std::int64_t after = 0;
        auto afterValues = request.queryValues("after");
        if (afterValues.size() > 1) return Reply::refusal(400, "invalid_request");
        if (!afterValues.empty()) {
            std::string_view text = afterValues.front();
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), after);
            if (text.empty() || text.size() > 18 || ec != std::errc() || end != text.data() + text.size() ||
                text.front() == '-')
                return Reply::refusal(400, "invalid_request");
        }

        // The caller reads what the other side sent.
        std::string fromRole = session->hostDeviceID == caller->device.id ? "controller" : "host";
        // Only rows from the other role with id above after are read, ascending and capped at
        // pollBatch. A caller that passes back the largest id it received gets each signal once,
        // in order.
        auto list = orInternal(services, db.prepare("SELECT id, kind, payload FROM signals WHERE session_id = ?1 "
                                                    "AND from_role = ?2 AND id > ?3 ORDER BY id LIMIT ?4"));
        if (!list) return list.error();
        list->bindInt(1, session->id)
            .bindText(2, fromRole)
            .bindInt(3, after)
            .bindInt(4, static_cast<std::int64_t>(services.policy.pollBatch));

        // Kinds come from a fixed set and payloads were stored as JSON by send.php, so
        // the reply is assembled from them without re-parsing.
        std::string text = R"({"ok":true,"error":"","session_uuid":")" + session->uuid + R"(","messages":[)";
        std::size_t count = 0;
        while (true) {
            auto row = orInternal(services, list->step());
            if (!row) return row.error();
            if (!*row) break;
            std::string payload = list->text(2);
            std::string item = R"({"id":)" + std::to_string(list->integer(0)) + R"(,"kind":")" + list->text(1) +
                               R"(","payload":)" + payload + "}";
            // The rest waits for the next poll, so that a reply never outgrows what
            // the program reads.
            if (count > 0 && text.size() + item.size() + 64 > services.policy.pollReplyLimit) break;
            // The size check skips the first item, so a single oversized signal is still delivered
            // alone instead of stalling the queue. From the second item on, a 64-byte margin is
            // kept for the text appended after the loop.
            if (count > 0) text += ',';
            text += item;
            ++count;
        }
        // The session status reported is the one read at the start of this transaction.
        text += R"(],"session_status":")" + session->status + R"("})";
        Reply reply;
        // The reply is the text built above. That text carries the ok and error members itself.
        reply.rawJson = std::move(text);
        return reply;
    });
}

Reply send(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto body = readJsonBody<SendBody>(request);
        if (!body) return body.error();
        auto uuid = normaliseUUID(body->session_uuid);
        // The UUID, the kind and an object payload are all checked before any database work; any
        // one failing is a 400.
        if (!uuid || !signalKind(body->kind) || !body->payload.is_object())
            return Reply::refusal(400, "invalid_request");
        // Serialised compactly without ASCII escaping. Invalid UTF-8 is replaced instead of
        // throwing. This exact text is stored, measured and later echoed by poll.
        std::string payload = body->payload.dump(-1, ' ', false, json::Value::error_handler_t::replace);
        const Policy& policy = services.policy;
        if (payload.size() > policy.signalPayloadLimit) return Reply::refusal(413, "payload_too_large");

        auto found = sessionOfParty(db, services, *uuid, *caller);
        if (!found) return found.error();
        if (!*found) return Reply::refusal(404, "session_not_found");
        SessionRecord session = **found;
        if (!session.open()) return Reply::refusal(409, "session_closed");
        // The caller's role becomes the row's from_role, which poll filters on.
        std::string role = session.roleOf(caller->device.id);

        {
            // One query counts this side's signals and sums bytes over both sides. For example,
            // with a 1000-byte session quota, 900 stored bytes plus a 200-byte payload is refused.
            // COALESCE makes an empty queue read 0 bytes.
            auto usage = orInternal(services, db.prepare("SELECT COUNT(*) FILTER (WHERE from_role = ?2), "
                                                         "COALESCE(SUM(size), 0) FROM signals WHERE session_id = ?1"));
            if (!usage) return usage.error();
            usage->bindInt(1, session.id).bindText(2, role);
            auto row = orInternal(services, usage->step());
            if (!row) return row.error();
            auto mine = static_cast<std::size_t>(usage->integer(0));
            auto bytes = static_cast<std::size_t>(usage->integer(1));
            if (mine >= policy.signalsPerSide || bytes + payload.size() > policy.signalBytesPerSession)
                return Reply::refusal(409, "signal_queue_full");
        }

        Seconds now = services.clock.now();
        auto insert = orInternal(services, db.prepare("INSERT INTO signals (session_id, from_role, kind, payload, size, "
                                                      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
        if (!insert) return insert.error();
        insert->bindInt(1, session.id)
            .bindText(2, role)
            .bindText(3, body->kind)
            .bindText(4, payload)
            .bindInt(5, static_cast<std::int64_t>(payload.size()))
            .bindInt(6, now);
        if (auto ran = orInternal(services, insert->run()); !ran) return ran.error();
        // This id is what poll compares against after.
        std::int64_t id = db.lastInsertRowID();

        // A session is "active" once both sides have spoken (in practice the
        // controller's offer and the host's answer).
        if (session.status == "negotiating") {
            // The status and the other side's signal are rechecked inside the UPDATE, so the
            // switch happens once and a repeat send changes nothing.
            auto activate = orInternal(
                services, db.prepare("UPDATE sessions SET status = 'active' WHERE id = ?1 AND status = 'negotiating' "
                                     "AND EXISTS (SELECT 1 FROM signals WHERE session_id = ?1 AND from_role = ?2)"));
            if (!activate) return activate.error();
            // The role searched for is the opposite of the caller's.
            activate->bindInt(1, session.id).bindText(2, role == "host" ? "controller" : "host");
            if (auto ran = orInternal(services, activate->run()); !ran) return ran.error();
            // The status is changed only when this statement switched the row; otherwise it stays
            // as read.
            if (db.changes() > 0) session.status = "active";
        }
        json::OrderedValue members = json::OrderedValue::object();
        members["id"] = id;
        members["session_status"] = session.status;
        return Reply::success(std::move(members));
    });
}

}  // namespace

void addWebRTCRoutes(Router& router) {
    std::string base = std::string(apiBase) + "webrtc/";
    router.add("GET", base + "peer.php", peer);
    router.add("GET", base + "ice.php", ice);
    router.add("GET", base + "poll.php", poll);
    // send is the only POST route and the only one given a body size limit.
    router.add("POST", base + "send.php", send, signalBodyLimit);
}

}  // namespace quillmora::coordinator
