// connections/update_permissions.php: the host grants or withdraws viewing and
// control. Control is never on without viewing; withdrawing viewing withdraws control.

#include <optional>
#include <string>

#include "coordinator/authentication.h"
#include "coordinator/connection_records.h"
#include "coordinator/handler_support.h"
#include "coordinator/router.h"

namespace quillmora::coordinator {
namespace {

// enabled is optional so that a body omitting it can be told apart from false and refused with
// 400.
struct PermissionBody {
    std::string session_uuid;
    std::string permission;
    std::optional<bool> enabled;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("session_uuid", &PermissionBody::session_uuid),
                          json::field("permission", &PermissionBody::permission),
                          json::field("enabled", &PermissionBody::enabled)};
    }
};

// Checks run in a fixed order: the caller's pair authentication, the JSON body, the session UUID
// and enabled flag, the permission name, then that the session exists for this caller and that the
// caller is its host device. For an open session, the new pair of flags is computed in memory and
// both columns are written together.
Reply updatePermissions(const ApiRequest& request, Services& services) {
    return inTransaction(services, [&](Connection& db) -> Reply {
        auto caller = authenticatePair(request, db, services);
        if (!caller) return caller.error();
        auto body = readJsonBody<PermissionBody>(request);
        if (!body) return body.error();
        auto uuid = normaliseUUID(body->session_uuid);
        if (!uuid || !body->enabled) return Reply::refusal(400, "invalid_request");
        if (body->permission != "view_screen" && body->permission != "control_input")
            return Reply::refusal(400, "invalid_permission");
        bool enabled = *body->enabled;

        auto found = sessionOfParty(db, services, *uuid, *caller);
        if (!found) return found.error();
        if (!*found) return Reply::refusal(404, "session_not_found");
        // The record is copied so its flags can be changed before the write, and the same copy
        // feeds the reply.
        SessionRecord session = **found;
        if (session.hostDeviceID != caller->device.id) return Reply::refusal(403, "host_only");

        // Example: with view and control both on, setting view_screen false writes view 0 and
        // control 0. Setting control_input true while view is off is refused with 409.
        if (session.open()) {
            if (body->permission == "view_screen") {
                session.viewScreen = enabled;
                if (!enabled) session.controlInput = false;
            } else {
                if (enabled && !session.viewScreen) return Reply::refusal(409, "control_requires_view");
                session.controlInput = enabled;
            }
            auto update = orInternal(services, db.prepare("UPDATE sessions SET view_screen = ?1, control_input = ?2 "
                                                          "WHERE id = ?3"));
            if (!update) return update.error();
            update->bindInt(1, session.viewScreen ? 1 : 0).bindInt(2, session.controlInput ? 1 : 0).bindInt(3, session.id);
            if (auto ran = orInternal(services, update->run()); !ran) return ran.error();
        } else if (enabled) {
            // Nothing can be granted in a session that is over; withdrawing is
            // confirmed, since a closed session holds no permission at all.
            return Reply::refusal(409, "session_closed");
        }

        // The reply reports the session's flags after the change. For a closed session where the
        // request only withdraws, nothing is written and the stored flags are echoed.
        json::OrderedValue members = json::OrderedValue::object();
        members["session_uuid"] = session.uuid;
        members["permission"] = body->permission;
        members["enabled"] = enabled;
        members["permissions"] = permissionsJson(session);
        return Reply::success(std::move(members));
    });
}

}  // namespace

void addPermissionRoutes(Router& router) {
    router.add("POST", std::string(apiBase) + "connections/update_permissions.php", updatePermissions);
}

}  // namespace quillmora::coordinator
