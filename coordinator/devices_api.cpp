// devices/register.php and devices/heartbeat.php: a computer becomes known by its
// public key and keeps itself online with its presence token.

#include <string>

#include "coordinator/authentication.h"
#include "coordinator/handler_support.h"
#include "coordinator/identifiers.h"
#include "coordinator/public_key.h"
#include "coordinator/router.h"
#include "coordinator/text_rules.h"

namespace quillmora::coordinator {
namespace {

// The register request's JSON record. readJsonBody decodes it with unknown keys refused, so a body
// carrying any other key gets 400 invalid_request.
struct RegisterBody {
    std::string device_name;
    std::string platform;
    std::string public_key;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("device_name", &RegisterBody::device_name),
                          json::field("platform", &RegisterBody::platform),
                          json::field("public_key", &RegisterBody::public_key)};
    }
};

// Accepts 1 to 32 characters, taken only from lowercase letters, digits, '-', '_' and '.'. So
// "linux-x86_64" passes, while "Linux" or an empty string is refused.
bool validPlatform(std::string_view text) {
    if (text.empty() || text.size() > 32) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

// A known key is answered with an empty presence_token and existing=true; a new one gets the fresh
// token and existing=false.
json::OrderedValue registration(const std::string& uuid, const std::string& quillmoraID,
                                const std::string& fingerprint, const std::string& token, bool existing) {
    json::OrderedValue members = json::OrderedValue::object();
    members["device_uuid"] = uuid;
    members["quillmora_id"] = quillmoraID;
    members["fingerprint"] = fingerprint;
    members["presence_token"] = token;
    members["existing"] = existing;
    return members;
}

// Draws candidates until one is absent from devices, and gives up with a 500 after 32 tries. It
// runs inside the register transaction, which holds the database mutex, so no other request can
// take the same ID between this check and the INSERT.
Checked<std::string> unusedQuillmoraID(Connection& db, Services& services) {
    // With a few thousand devices among 900 million IDs a clash is already rare; a
    // run of clashes means the space is nearly full or the generator is broken.
    for (int attempt = 0; attempt < 32; ++attempt) {
        auto candidate = orInternal(services, newQuillmoraID());
        if (!candidate) return candidate;
        auto taken = orInternal(services, db.prepare("SELECT 1 FROM devices WHERE quillmora_id = ?1"));
        if (!taken) return std::unexpected(taken.error());
        taken->bindText(1, *candidate);
        auto row = orInternal(services, taken->step());
        if (!row) return std::unexpected(row.error());
        if (!*row) return candidate;
    }
    return std::unexpected(internalError(services, Error("nenhum ID livre encontrado")));
}

// Rate limiting per remote address, body checks and key parsing all happen before the transaction
// starts.
Reply registerDevice(const ApiRequest& request, Services& services) {
    if (!services.limiter.allow("register", request.remoteAddress,
                                services.policy.limits.registrationPerAddress))
        return Reply::refusal(429, "rate_limited");
    auto body = readJsonBody<RegisterBody>(request);
    if (!body) return body.error();
    if (!printableText(body->device_name, 1, 128) || !validPlatform(body->platform))
        return Reply::refusal(400, "invalid_request");
    auto key = parseDevicePublicKey(body->public_key);
    if (!key) return Reply::refusal(400, "invalid_public_key");

    // Secrets are drawn before the database lock is taken.
    auto token = newSecretToken();
    // Both values are drawn even when the key turns out to be known already; in that case they are
    // dropped.
    auto uuid = newUUID();
    if (!token) return internalError(services, token.error());
    if (!uuid) return internalError(services, uuid.error());

    // Any reply of 500 or above from this body rolls the transaction back, so a failed INSERT
    // leaves no partial row.
    return inTransaction(services, [&](Connection& db) -> Reply {
        // Devices are matched by key fingerprint, so registering the same key again finds the
        // earlier row instead of adding a second one.
        auto known = orInternal(services, db.prepare("SELECT uuid, quillmora_id FROM devices WHERE fingerprint = ?1"));
        if (!known) return known.error();
        known->bindText(1, key->fingerprint);
        auto row = orInternal(services, known->step());
        if (!row) return row.error();
        if (*row) {
            // The key is already registered: its token was handed out once and is not
            // handed out again.
            return Reply::success(registration(known->text(0), known->text(1), key->fingerprint, "", true));
        }

        auto quillmoraID = unusedQuillmoraID(db, services);
        if (!quillmoraID) return quillmoraID.error();
        // One clock reading gives both registered_at and the presence expiry. With now at 1000 and
        // a window of 300, presence_expires_at is 1300.
        Seconds now = services.clock.now();
        auto insert = orInternal(
            services,
            db.prepare("INSERT INTO devices (uuid, quillmora_id, public_key, fingerprint, device_name, platform, "
                       "presence_token_hash, registered_at, presence_expires_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
        if (!insert) return insert.error();
        // Only the token's digest is stored, as parameter 7. The plain token appears only in this
        // reply, which is why a repeated registration cannot return it.
        insert->bindText(1, *uuid)
            .bindText(2, *quillmoraID)
            .bindText(3, key->base64)
            .bindText(4, key->fingerprint)
            .bindText(5, body->device_name)
            .bindText(6, body->platform)
            .bindBlob(7, tokenDigest(*token))
            .bindInt(8, now)
            .bindInt(9, now + services.policy.presenceWindow);
        if (auto ran = orInternal(services, insert->run()); !ran) return ran.error();
        services.log.info("dispositivo registrado: " + *quillmoraID);
        return Reply::success(registration(*uuid, *quillmoraID, key->fingerprint, *token, false));
    });
}

Reply heartbeat(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto device = authenticateDevice(request, db, services);
        if (!device) return device.error();
        if (auto empty = requireNoBody(request); !empty) return empty.error();
        // The expiry is reset from now, not extended from its stored value: a heartbeat at 2000
        // with a window of 300 gives 2300.
        Seconds expires = services.clock.now() + services.policy.presenceWindow;
        auto update = orInternal(services, db.prepare("UPDATE devices SET presence_expires_at = ?1 WHERE id = ?2"));
        if (!update) return update.error();
        update->bindInt(1, expires).bindInt(2, device->id);
        if (auto ran = orInternal(services, update->run()); !ran) return ran.error();
        json::OrderedValue members = json::OrderedValue::object();
        members["quillmora_id"] = device->quillmoraID;
        members["device_uuid"] = device->uuid;
        members["status"] = "online";
        // The reply gives the window length in seconds, not the absolute expiry written above.
        members["presence_expires_in"] = services.policy.presenceWindow;
        return Reply::success(std::move(members));
    });
}

}  // namespace

// Both routes are registered for POST under apiBase, for example apiBase followed by
// devices/register.php.
void addDeviceRoutes(Router& router) {
    std::string base(apiBase);
    router.add("POST", base + "devices/register.php", registerDevice);
    router.add("POST", base + "devices/heartbeat.php", heartbeat);
}

}  // namespace quillmora::coordinator
