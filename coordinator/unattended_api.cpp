// unattended/: the relay of the password-access challenge. The host posts a nonce
// and its salt for a pending request addressed to it; the requester reads them and
// posts one proof; the host reads the proof and posts its verdict. The server never
// sees the password or the verifier and does not judge the proof.

#include <optional>
#include <string>

#include "coordinator/authentication.h"
#include "coordinator/connection_records.h"
#include "coordinator/handler_support.h"
#include "coordinator/identifiers.h"
#include "coordinator/router.h"

namespace quillmora::coordinator {
namespace {

// The program's key derivation cost, fixed on both sides.
constexpr std::int64_t challengeIterations = 600000;

// Body of the host's challenge post. All three members are strings, and postChallenge checks their
// shape after decoding.
struct ChallengeBody {
    std::string request_uuid;
    std::string nonce;
    std::string salt;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("request_uuid", &ChallengeBody::request_uuid),
                          json::field("nonce", &ChallengeBody::nonce), json::field("salt", &ChallengeBody::salt)};
    }
};

// Serves both the requester's proof and the host's verdict. postProof requires exactly one of
// proof and decision to be non-empty.
struct ProofBody {
    std::string request_uuid;
    std::string proof;
    std::string decision;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("request_uuid", &ProofBody::request_uuid),
                          json::field("proof", &ProofBody::proof), json::field("decision", &ProofBody::decision)};
    }
};

// One challenges row. proof and decision stay empty while their columns are NULL.
struct Challenge {
    std::string nonce;
    std::string salt;
    std::optional<std::string> proof;
    std::optional<std::string> decision;
};

// Host means the caller must be the request's target device, and requester means it must be the
// source device.
enum class Side { host, requester };

// Accepts both letter cases. For example, "AB12" passes with length 4, and "AB1" or "AG12" fails.
bool hexText(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The pending request with this UUID on which the caller plays `side`. Any other
// device's request, or the other side's step, is "request_not_found"; a request that
// is no longer pending is "request_not_actionable".
Checked<RequestRecord> ownPendingRequest(Connection& db, Services& services, const PairCaller& caller,
                                         std::string_view text, Side side) {
    auto uuid = normaliseUUID(text);
    if (!uuid) return std::unexpected(Reply::refusal(400, "invalid_request"));
    auto found = requestOfParty(db, services, *uuid, caller);
    if (!found) return std::unexpected(found.error());
    // 0 is only a placeholder for a missing request. The next line refuses that case before the
    // value is compared.
    std::int64_t expected = side == Side::host ? (*found ? (*found)->targetDeviceID : 0)
                                               : (*found ? (*found)->sourceDeviceID : 0);
    // A missing request and a request on which the caller plays the other side get the same 404,
    // so the caller cannot tell the two apart.
    if (!*found || expected != caller.device.id) return std::unexpected(Reply::refusal(404, "request_not_found"));
    // The status is checked only after ownership, so a device that is not the right party never
    // learns the request's state.
    if ((*found)->status != "pending") return std::unexpected(Reply::refusal(409, "request_not_actionable"));
    return std::move(**found);
}

// request_id is the table's primary key, so there is at most one row. No row gives an empty
// optional, not an error.
Checked<std::optional<Challenge>> challengeOf(Connection& db, Services& services, std::int64_t requestID) {
    auto find = orInternal(services, db.prepare("SELECT nonce, salt, proof, decision FROM challenges "
                                                "WHERE request_id = ?1"));
    if (!find) return std::unexpected(find.error());
    find->bindInt(1, requestID);
    auto row = orInternal(services, find->step());
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Challenge>();
    Challenge c{find->text(0), find->text(1), std::nullopt, std::nullopt};
    if (!find->isNull(2)) c.proof = find->text(2);
    if (!find->isNull(3)) c.decision = find->text(3);
    return std::optional<Challenge>(std::move(c));
}

Reply postChallenge(const ApiRequest& request, Services& services) {
    // Authentication, lookups and writes all run inside one inTransaction call, so each check and
    // the write that depends on it see the same state.
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto body = readJsonBody<ChallengeBody>(request);
        if (!body) return body.error();
        // Nonce must be 64 hex characters and salt 32, checked before any database lookup.
        if (!lowercaseHex(body->nonce, 64) || !lowercaseHex(body->salt, 32))
            return Reply::refusal(400, "invalid_request");
        auto pending = ownPendingRequest(db, services, *caller, body->request_uuid, Side::host);
        if (!pending) return pending.error();
        auto existing = challengeOf(db, services, pending->id);
        if (!existing) return existing.error();
        // Until a proof arrives the host may set a new challenge (it does so when it
        // did not hear the answer to its first one); after that it is fixed.
        if (*existing && (*existing)->proof) return Reply::refusal(409, "challenge_answered");
        // On a repeated post the row is updated in place: nonce, salt and time are replaced. proof
        // and decision are untouched, and before a proof both are still NULL.
        auto upsert = orInternal(
            services, db.prepare("INSERT INTO challenges (request_id, nonce, salt, created_at) VALUES (?1, ?2, ?3, ?4) "
                                 "ON CONFLICT (request_id) DO UPDATE SET nonce = excluded.nonce, "
                                 "salt = excluded.salt, created_at = excluded.created_at"));
        if (!upsert) return upsert.error();
        // created_at comes from the server clock, not from the client.
        upsert->bindInt(1, pending->id).bindText(2, body->nonce).bindText(3, body->salt).bindInt(4, services.clock.now());
        if (auto ran = orInternal(services, upsert->run()); !ran) return ran.error();
        json::OrderedValue members = json::OrderedValue::object();
        members["request_uuid"] = pending->uuid;
        return Reply::success(std::move(members));
    });
}

// Requester side. Returns the host's nonce and salt together with both devices' IDs, the target's
// key fingerprint and the fixed iteration count.
Reply getChallenge(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto value = singleQueryValue(request, "request_uuid");
        if (!value) return value.error();
        auto pending = ownPendingRequest(db, services, *caller, *value, Side::requester);
        if (!pending) return pending.error();
        auto challenge = challengeOf(db, services, pending->id);
        if (!challenge) return challenge.error();
        // Stays 404 until the host has posted a challenge for this request.
        if (!*challenge) return Reply::refusal(404, "challenge_not_found");
        auto target = deviceByID(db, services, pending->targetDeviceID);
        if (!target) return target.error();
        // The request row names its target device, so a missing device is reported as an internal
        // error, not as a client mistake.
        if (!*target) return internalError(services, Error("pedido sem dispositivo de destino"));
        json::OrderedValue members = json::OrderedValue::object();
        members["request_uuid"] = pending->uuid;
        members["nonce"] = (*challenge)->nonce;
        members["salt"] = (*challenge)->salt;
        members["source_id"] = caller->device.quillmoraID;
        members["target_id"] = (*target)->quillmoraID;
        members["target_fingerprint"] = (*target)->fingerprint;
        members["iterations"] = challengeIterations;
        return Reply::success(std::move(members));
    });
}

Reply postProof(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto body = readJsonBody<ProofBody>(request);
        if (!body) return body.error();
        bool isProof = !body->proof.empty();
        // Both empty, or both set, gives 400. Example: proof set with decision "" takes the
        // requester branch below, and the reverse takes the host branch.
        if (isProof == !body->decision.empty()) return Reply::refusal(400, "invalid_request");

        if (isProof) {
            // The requester's one proof.
            if (!hexText(body->proof, 64)) return Reply::refusal(400, "invalid_request");
            auto pending = ownPendingRequest(db, services, *caller, body->request_uuid, Side::requester);
            if (!pending) return pending.error();
            auto challenge = challengeOf(db, services, pending->id);
            if (!challenge) return challenge.error();
            if (!*challenge) return Reply::refusal(404, "challenge_not_found");
            // A challenge accepts one proof only, and a second one is refused even when it is
            // identical.
            if ((*challenge)->proof) return Reply::refusal(409, "proof_already_submitted");
            // The proof IS NULL condition repeats the check above inside the statement, so this
            // update can only fill an empty proof.
            auto store = orInternal(services, db.prepare("UPDATE challenges SET proof = ?1 WHERE request_id = ?2 "
                                                         "AND proof IS NULL"));
            if (!store) return store.error();
            store->bindText(1, body->proof).bindInt(2, pending->id);
            if (auto ran = orInternal(services, store->run()); !ran) return ran.error();
            json::OrderedValue members = json::OrderedValue::object();
            members["request_uuid"] = pending->uuid;
            return Reply::success(std::move(members));
        }

        // The host's verdict on the proof it read.
        if (body->decision != "consumed" && body->decision != "failed") return Reply::refusal(400, "invalid_request");
        auto pending = ownPendingRequest(db, services, *caller, body->request_uuid, Side::host);
        if (!pending) return pending.error();
        auto challenge = challengeOf(db, services, pending->id);
        if (!challenge) return challenge.error();
        // The host can give a verdict only after a proof has been stored.
        if (!*challenge || !(*challenge)->proof) return Reply::refusal(404, "proof_not_found");
        // Repeating the same verdict is accepted and rewrites the same value, so a retried post
        // succeeds. Only a different verdict is refused.
        if ((*challenge)->decision && *(*challenge)->decision != body->decision)
            return Reply::refusal(409, "decision_already_made");
        auto decide = orInternal(services, db.prepare("UPDATE challenges SET decision = ?1 WHERE request_id = ?2"));
        if (!decide) return decide.error();
        decide->bindText(1, body->decision).bindInt(2, pending->id);
        if (auto ran = orInternal(services, decide->run()); !ran) return ran.error();
        // Only a failed verdict is logged, with the request UUID and without the proof.
        if (body->decision == "failed")
            services.log.warning("prova de acesso com senha recusada pelo host para o pedido " + pending->uuid);
        json::OrderedValue members = json::OrderedValue::object();
        members["request_uuid"] = pending->uuid;
        members["decision"] = body->decision;
        return Reply::success(std::move(members));
    });
}

// Host side. Returns the stored proof and the verdict so far, where an empty string means no
// verdict has been posted.
Reply getProof(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto value = singleQueryValue(request, "request_uuid");
        if (!value) return value.error();
        auto pending = ownPendingRequest(db, services, *caller, *value, Side::host);
        if (!pending) return pending.error();
        auto challenge = challengeOf(db, services, pending->id);
        if (!challenge) return challenge.error();
        if (!*challenge || !(*challenge)->proof) return Reply::refusal(404, "proof_not_found");
        json::OrderedValue members = json::OrderedValue::object();
        members["request_uuid"] = pending->uuid;
        members["proof"] = *(*challenge)->proof;
        members["decision"] = (*challenge)->decision.value_or("");
        return Reply::success(std::move(members));
    });
}

}  // namespace

// Each of the two paths takes a POST and a GET handler, all four under the default JSON body cap.
void addUnattendedRoutes(Router& router) {
    std::string base = std::string(apiBase) + "unattended/";
    router.add("POST", base + "challenge.php", postChallenge);
    router.add("GET", base + "challenge.php", getChallenge);
    router.add("POST", base + "proof.php", postProof);
    router.add("GET", base + "proof.php", getProof);
}

}  // namespace quillmora::coordinator
