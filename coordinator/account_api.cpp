// account/me.php, account/link_device.php and account/devices.php.

#include <string>

#include "common/crypto.h"
#include "coordinator/authentication.h"
#include "coordinator/handler_support.h"
#include "coordinator/identifiers.h"
#include "coordinator/router.h"

namespace quillmora::coordinator {
namespace {

// JSON body of link_device.php; `jsonFields` maps each JSON name to a member.
struct LinkBody {
    std::string device_token;
    std::string device_uuid;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("device_token", &LinkBody::device_token),
                          json::field("device_uuid", &LinkBody::device_uuid)};
    }
};

// Reports the caller's account. `expires_in` is the seconds left on the token, and it is positive
// because `authenticateAccount` only finds tokens with `expires_at` after now.
Reply me(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto account = authenticateAccount(request, db, services);
        if (!account) return account.error();
        json::OrderedValue members = json::OrderedValue::object();
        members["uuid"] = account->uuid;
        members["name"] = account->name;
        members["email"] = account->email;
        members["email_verified"] = account->emailVerified;
        members["expires_in"] = account->tokenExpiresAt - services.clock.now();
        return Reply::success(std::move(members));
    });
}

// Links a device to the authenticated account. The device must prove itself with its presence
// token, be online and not belong to another account, and the account's e-mail must be verified.
Reply linkDevice(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto account = authenticateAccount(request, db, services);
        if (!account) return account.error();
        auto body = readJsonBody<LinkBody>(request);
        if (!body) return body.error();
        auto uuid = normaliseUUID(body->device_uuid);
        // The device token must be 1 to 128 bytes and the UUID must normalise; a malformed body is
        // refused before any lookup.
        if (!uuid || body->device_token.empty() || body->device_token.size() > 128)
            return Reply::refusal(400, "invalid_request");
        // Verification is checked only after the body is valid, so a malformed request gets 400
        // even from an unverified account.
        if (!account->emailVerified) return Reply::refusal(403, "email_verification_required");

        // `deviceColumns` fills columns 0..8 read by `readDevice`, so the extra presence hash
        // lands in column 9.
        auto find = orInternal(services, db.prepare(std::string("SELECT ") + deviceColumns +
                                                    ", d.presence_token_hash FROM devices d WHERE d.uuid = ?1"));
        if (!find) return find.error();
        find->bindText(1, *uuid);
        auto row = orInternal(services, find->step());
        if (!row) return row.error();
        // The device proves itself with its presence token; an unknown device and a
        // wrong token get the same answer.
        auto offered = tokenDigest(body->device_token);
        // With no matching row `*row` is false and the digest is never compared, giving the same
        // refusal as a wrong token.
        bool proven = *row && crypto::constantTimeEqual(offered, find->blob(9));
        if (!proven) return Reply::refusal(403, "device_proof_failed");
        DeviceRecord device = readDevice(*find);
        if (!deviceOnline(device, services.clock.now())) return Reply::refusal(403, "device_presence_expired");
        // A device already linked to this same account falls through to success, so repeating the
        // call answers the same way without writing.
        if (device.accountID && *device.accountID != account->id)
            return Reply::refusal(409, "device_already_linked");

        if (!device.accountID) {
            // The `account_id IS NULL` condition keeps the update from taking over a device that
            // another writer linked in the meantime.
            auto link = orInternal(services, db.prepare("UPDATE devices SET account_id = ?1, linked_at = ?2 "
                                                        "WHERE id = ?3 AND account_id IS NULL"));
            if (!link) return link.error();
            link->bindInt(1, account->id).bindInt(2, services.clock.now()).bindInt(3, device.id);
            if (auto ran = orInternal(services, link->run()); !ran) return ran.error();
            services.log.info("dispositivo " + device.quillmoraID + " vinculado à conta " + account->uuid);
        }
        // The reply carries the device's UUID, ID and name, whether it was just linked or already
        // linked to this account.
        json::OrderedValue linked = json::OrderedValue::object();
        linked["uuid"] = device.uuid;
        linked["quillmora_id"] = device.quillmoraID;
        linked["name"] = device.name;
        json::OrderedValue members = json::OrderedValue::object();
        members["device"] = std::move(linked);
        return Reply::success(std::move(members));
    });
}

// Lists the account's devices, oldest link first; `d.id` breaks ties between devices linked in the
// same second.
Reply devices(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto account = authenticateAccount(request, db, services);
        if (!account) return account.error();
        auto list = orInternal(services, db.prepare(std::string("SELECT ") + deviceColumns +
                                                    ", d.linked_at FROM devices d WHERE d.account_id = ?1 "
                                                    "ORDER BY d.linked_at, d.id"));
        if (!list) return list.error();
        list->bindInt(1, account->id);
        // One `now` is taken for all rows, so every `online` flag is judged at the same instant.
        Seconds now = services.clock.now();
        json::OrderedValue items = json::OrderedValue::array();
        while (true) {
            auto row = orInternal(services, list->step());
            if (!row) return row.error();
            if (!*row) break;
            DeviceRecord device = readDevice(*list);
            json::OrderedValue item = json::OrderedValue::object();
            item["uuid"] = device.uuid;
            item["quillmora_id"] = device.quillmoraID;
            item["device_name"] = device.name;
            item["platform"] = device.platform;
            item["online"] = deviceOnline(device, now);
            // Column 9 is `linked_at`, the column appended after `deviceColumns`.
            item["linked_at"] = list->integer(9);
            items.push_back(std::move(item));
        }
        json::OrderedValue members = json::OrderedValue::object();
        members["devices"] = std::move(items);
        return Reply::success(std::move(members));
    });
}

}  // namespace

// Registers the three account endpoints under `apiBase`, each with its HTTP method.
void addAccountRoutes(Router& router) {
    std::string base(apiBase);
    router.add("GET", base + "account/me.php", me);
    router.add("POST", base + "account/link_device.php", linkDevice);
    router.add("GET", base + "account/devices.php", devices);
}

}  // namespace quillmora::coordinator
