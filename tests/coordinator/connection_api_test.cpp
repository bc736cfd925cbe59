// connections/*.php: requests, decisions, sessions and permissions over HTTPS.

#include <gtest/gtest.h>

#include "common/validity.h"
#include "tests/coordinator/coordinator_harness.h"

namespace quillmora::testing {
namespace {

// The single member that request.php accepts here. Any extra member is refused with
// invalid_request, as the "unknown member" case in RefusesTargetsOutsideTheRulesAndDuplicates
// shows.
Json requestBody(const std::string& target) { return Json{{"target_quillmora_id", target}}; }
// Both strings pass through unchecked, so tests can send values such as "maybe" or "123" and
// expect invalid_request from the server.
Json decision(const std::string& what, const std::string& request) {
    return Json{{"decision", what}, {"request_uuid", request}};
}
// `enabled` goes out as a JSON boolean. The Permissions test shows that a missing member or the
// string "true" is refused with 400.
Json permission(const std::string& session, const std::string& name, bool enabled) {
    return Json{{"session_uuid", session}, {"permission", name}, {"enabled", enabled}};
}

// Every endpoint that takes the device and account credentials together.
struct PairEndpoint {
    // Compared with "GET" in the loop below: "GET" goes through harness.get, and anything else is
    // sent as a POST with an empty JSON object.
    const char* method;
    // Relative to the API base and may carry a query string. The UUIDs embedded in it are real, so
    // only the credentials are wrong.
    std::string path;
};

// Built from a live request UUID and session UUID so that every query string is well formed. POST
// entries get an empty body, so the expected credential errors show that credentials are judged
// before the body is validated.
std::vector<PairEndpoint> pairEndpoints(const std::string& request, const std::string& session) {
    return {
        {"POST", "connections/request.php"},
        {"GET", "connections/incoming.php"},
        {"POST", "connections/respond.php"},
        {"GET", "connections/status.php?request_uuid=" + request},
        {"POST", "connections/end.php"},
        {"GET", "connections/session_state.php?session_uuid=" + session},
        {"POST", "connections/update_permissions.php"},
        {"GET", "webrtc/peer.php?session_uuid=" + session},
        {"GET", "webrtc/ice.php?session_uuid=" + session},
        {"GET", "webrtc/poll.php?session_uuid=" + session + "&after=0"},
        {"POST", "webrtc/send.php"},
        {"POST", "unattended/challenge.php"},
        {"GET", "unattended/challenge.php?request_uuid=" + request},
        {"POST", "unattended/proof.php"},
        {"GET", "unattended/proof.php?request_uuid=" + request},
    };
}

// Builds a linked pair with an open session and a pending request, plus a stranger account with
// its own device and a device linked to no account. It then sends every one of the 8 credential
// cases to each of the 15 endpoints, which makes 120 requests, and expects the same refusal from
// every endpoint.
TEST(PairCredentials, AreCheckedByEveryConnectionEndpoint) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    // The session is opened first. openSession's own request is accepted, so the request() call
    // that follows can create a fresh pending one without meeting request_already_pending.
    std::string session = pair.openSession(harness);
    std::string request = pair.request(harness);
    auto stranger = harness.createAccount("estranho@exemplo.com.br");
    auto strangerDevice = harness.registerDevice();
    harness.link(stranger, strangerDevice);
    // Registered but never linked, so its token is a valid device token that no account owns.
    auto unlinked = harness.registerDevice();

    // Valid tokens of the pair. Each case below replaces or drops exactly one of them, so that
    // each case fails on a single point.
    const std::string device = pair.controller.presenceToken;
    const std::string account = pair.account.token;
    struct Case {
        const char* name;
        Headers headers;
        int status;
        const char* code;
    };
    // The header checks run in order. A missing Authorization header gives device_auth_required,
    // and an unknown device token gives unauthorized. The account header is judged only after
    // that, and it must hold the bare token, so a "Bearer " prefix is refused. A valid device and
    // a valid account that are not linked to each other give 403. The 64-character fillers match
    // the length of a real token.
    const std::vector<Case> cases = {
        {"no credential", {}, 401, "device_auth_required"},
        {"account token only", {{"X-Quillmora-Account", account}}, 401, "device_auth_required"},
        {"unknown device token", {{"Authorization", "Bearer " + std::string(64, 'c')}, {"X-Quillmora-Account", account}},
         401, "unauthorized"},
        {"device token without account", {{"Authorization", "Bearer " + device}}, 401, "account_auth_required"},
        {"unknown account token", {{"Authorization", "Bearer " + device}, {"X-Quillmora-Account", std::string(64, 'd')}},
         401, "account_auth_required"},
        {"account token with a prefix", {{"Authorization", "Bearer " + device}, {"X-Quillmora-Account", "Bearer " + account}},
         401, "account_auth_required"},
        {"device of another account",
         {{"Authorization", "Bearer " + strangerDevice.presenceToken}, {"X-Quillmora-Account", account}}, 403,
         "account_device_not_authorized"},
        {"device linked to no account", {{"Authorization", "Bearer " + unlinked.presenceToken}, {"X-Quillmora-Account", account}},
         403, "account_device_not_authorized"},
    };
    for (const auto& endpoint : pairEndpoints(request, session)) {
        for (const auto& c : cases) {
            // Names the endpoint and the case, so a failure among the 120 combinations can be
            // located.
            SCOPED_TRACE(std::string(endpoint.method) + " " + endpoint.path + ": " + c.name);
            auto reply = std::string(endpoint.method) == "GET" ? harness.get(endpoint.path, c.headers)
                                                               : harness.post(endpoint.path, Json::object(), c.headers);
            EXPECT_EQ(reply.status, c.status) << reply.text;
            EXPECT_EQ(reply.error(), c.code);
        }
    }
}

// Follows one request from creation, through the host's listing and the controller's status
// polling, to expiry on the harness clock.
TEST(ConnectionRequest, IsCreatedListedToTheTargetAndExpires) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    auto created = harness.post("connections/request.php", requestBody(pair.host.quillmoraID), pair.controllerHeaders());
    // Creation answers 201, not 200. LinkedPair::request checks for the same code.
    ASSERT_EQ(created.status, 201) << created.text;
    EXPECT_TRUE(created.ok());
    std::string uuid = created.json["request_uuid"];
    EXPECT_TRUE(validUUID(uuid));
    EXPECT_EQ(created.json["expires_in"], 60);

    auto incoming = harness.get("connections/incoming.php", pair.hostHeaders());
    ASSERT_EQ(incoming.status, 200);
    ASSERT_EQ(incoming.json["requests"].size(), 1u);
    const auto& item = incoming.json["requests"][0];
    EXPECT_EQ(item["uuid"], uuid);
    EXPECT_EQ(item["source_quillmora_id"], pair.controller.quillmoraID);
    EXPECT_EQ(item["source_name"], "computador-controle");
    EXPECT_EQ(item["source_fingerprint"], pair.controller.fingerprint);
    // The controller's own list stays empty, because incoming.php lists only the requests aimed at
    // the caller.
    EXPECT_TRUE(harness.get("connections/incoming.php", pair.controllerHeaders()).json["requests"].empty());

    auto status = harness.get("connections/status.php?request_uuid=" + uuid, pair.controllerHeaders());
    EXPECT_EQ(status.json["status"], "pending");

    // The server reads the harness's ManualClock, so advancing by exactly expires_in (60) puts the
    // request at its deadline, and it already counts as expired.
    harness.clock.advance(60);
    harness.heartbeat(pair.host);
    EXPECT_TRUE(harness.get("connections/incoming.php", pair.hostHeaders()).json["requests"].empty());
    EXPECT_EQ(harness.get("connections/status.php?request_uuid=" + uuid, pair.controllerHeaders()).json["status"], "expired");
    // Acting on an expired request gets the same 409 code as a second decision on a settled one
    // (see OnlyTheTargetDecidesOnce).
    auto late = harness.post("connections/respond.php", decision("accepted", uuid), pair.hostHeaders());
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.error(), "request_not_actionable");
    // An expired request no longer blocks a new one.
    EXPECT_EQ(harness.post("connections/request.php", requestBody(pair.host.quillmoraID), pair.controllerHeaders()).status,
              201);
}

// Checks how request.php validates the target. A target must be nine digits: eight digits or a
// letter gives 400, while "000000001" is well formed but unknown and gives 404. Computers of
// another account, or of no account, answer exactly as an unknown ID does.
TEST(ConnectionRequest, RefusesTargetsOutsideTheRulesAndDuplicates) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    auto elsewhere = harness.createAccount("alheio@exemplo.com.br");
    auto foreign = harness.registerDevice();
    harness.link(elsewhere, foreign);
    auto unlinked = harness.registerDevice();
    // This first request is the pending one that the "already pending" case collides with. The
    // value 36 is the length of a canonical UUID string.
    ASSERT_EQ(pair.request(harness).size(), 36u);

    struct Case {
        const char* name;
        // Kept as a string so a case can carry a JSON object with a member that requestBody would
        // never add.
        std::string body;
        int status;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"eight digits", requestBody("12345678").dump(), 400, "invalid_target"},
        {"a letter", requestBody("12345678a").dump(), 400, "invalid_target"},
        {"own ID", requestBody(pair.controller.quillmoraID).dump(), 400, "invalid_target"},
        {"another account's computer", requestBody(foreign.quillmoraID).dump(), 404, "target_not_found"},
        {"unlinked computer", requestBody(unlinked.quillmoraID).dump(), 404, "target_not_found"},
        {"unknown ID", requestBody("000000001").dump(), 404, "target_not_found"},
        {"already pending", requestBody(pair.host.quillmoraID).dump(), 409, "request_already_pending"},
        {"unknown member", Json{{"target_quillmora_id", pair.host.quillmoraID}, {"note", "x"}}.dump(), 400,
         "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = harness.post("connections/request.php", c.body, pair.controllerHeaders());
        EXPECT_EQ(reply.status, c.status) << reply.text;
        EXPECT_EQ(reply.error(), c.code);
    }
    // The host asking the controller is another pair of roles, so it is allowed.
    EXPECT_EQ(harness.post("connections/request.php", requestBody(pair.controller.quillmoraID), pair.hostHeaders()).status,
              201);

    // A target whose presence lapsed is offline until its next heartbeat.
    harness.clock.advance(121);
    // After 121 idle seconds only the controller renews its presence, so the refusal concerns the
    // host alone. The request from earlier in this test is also past its 60 seconds by then, so it
    // no longer blocks.
    harness.heartbeat(pair.controller);
    auto offline = harness.post("connections/request.php", requestBody(pair.host.quillmoraID), pair.controllerHeaders());
    EXPECT_EQ(offline.status, 409);
    EXPECT_EQ(offline.error(), "target_offline");
    // One heartbeat brings the host back, and the same request is then accepted.
    harness.heartbeat(pair.host);
    EXPECT_EQ(harness.post("connections/request.php", requestBody(pair.host.quillmoraID), pair.controllerHeaders()).status,
              201);
}

// Refused requests count toward the limit too. With a limit of 2, the 400 uses the first slot and
// the 201 the second, so the third request gets 429.
TEST(ConnectionRequest, IsRateLimitedPerAccount) {
    auto policy = testPolicy();
    // Two requests per account in a 60-second window, the same (count, seconds) pair form that
    // registrationPerAddress uses with 3600.
    policy.limits.connectionRequestPerAccount = {2, 60};
    CoordinatorHarness harness(policy);
    LinkedPair pair(harness);
    EXPECT_EQ(harness.post("connections/request.php", requestBody("12345678"), pair.controllerHeaders()).status, 400);
    EXPECT_EQ(harness.post("connections/request.php", requestBody(pair.host.quillmoraID), pair.controllerHeaders()).status,
              201);
    // Sent by the other device of the same account, in the reverse roles, to show that the count
    // is kept per account and not per device.
    auto limited = harness.post("connections/request.php", requestBody(pair.controller.quillmoraID), pair.hostHeaders());
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.error(), "rate_limited");
}

// Only the target may answer a request, and only once. The requester and another computer of the
// same account get 404, exactly as an unknown UUID does. Malformed input gets 400.
TEST(ConnectionDecision, OnlyTheTargetDecidesOnce) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    // Linked to the same account, so it passes every credential check and is refused only for not
    // being the target.
    auto third = harness.registerDevice("terceiro");
    harness.link(pair.account, third);
    std::string uuid = pair.request(harness);

    struct Case {
        const char* name;
        Json body;
        Headers headers;
        int status;
        const char* code;
    };
    const std::vector<Case> refused = {
        {"the requester", decision("accepted", uuid), pair.controllerHeaders(), 404, "request_not_found"},
        {"a third computer", decision("accepted", uuid), CoordinatorHarness::pair(third, pair.account), 404,
         "request_not_found"},
        {"unknown request", decision("accepted", "00000000-0000-4000-8000-000000000000"), pair.hostHeaders(), 404,
         "request_not_found"},
        {"unknown decision", decision("maybe", uuid), pair.hostHeaders(), 400, "invalid_request"},
        {"malformed UUID", decision("accepted", "123"), pair.hostHeaders(), 400, "invalid_request"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto reply = harness.post("connections/respond.php", c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.text;
        EXPECT_EQ(reply.error(), c.code);
    }
    // The third computer cannot read the request's status either, and gets the same 404 as for an
    // unknown UUID.
    EXPECT_EQ(harness.get("connections/status.php?request_uuid=" + uuid, CoordinatorHarness::pair(third, pair.account)).status,
              404);

    auto accepted = harness.post("connections/respond.php", decision("accepted", uuid), pair.hostHeaders());
    ASSERT_EQ(accepted.status, 200) << accepted.text;
    EXPECT_EQ(accepted.json["status"], "accepted");
    EXPECT_TRUE(validUUID(accepted.json["session_uuid"].get<std::string>()));
    // A new session starts with both permissions off. Only the host can turn them on later.
    EXPECT_EQ(accepted.json["permissions"], (Json{{"view_screen", false}, {"control_input", false}}));
    auto again = harness.post("connections/respond.php", decision("rejected", uuid), pair.hostHeaders());
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.error(), "request_not_actionable");

    auto status = harness.get("connections/status.php?request_uuid=" + uuid, pair.controllerHeaders());
    EXPECT_EQ(status.json["status"], "accepted");
    EXPECT_EQ(status.json["session_uuid"], accepted.json["session_uuid"]);

    // A refusal closes the next request without a session.
    harness.clock.advance(1);
    // Roles reversed: the host requests the controller, so the controller is the one that decides.
    std::string second = harness.post("connections/request.php", requestBody(pair.controller.quillmoraID),
                                      pair.hostHeaders()).json["request_uuid"];
    auto rejected = harness.post("connections/respond.php", decision("rejected", second), pair.controllerHeaders());
    EXPECT_EQ(rejected.json["status"], "rejected");
    // A rejection carries no session_uuid member at all, not even an empty one.
    EXPECT_FALSE(rejected.json.contains("session_uuid"));
    EXPECT_EQ(harness.get("connections/status.php?request_uuid=" + second, pair.hostHeaders()).json["status"], "rejected");
}

// A pending request is cancelled when the login that made it ends.
TEST(ConnectionRequest, IsCancelledWhenTheRequestersLoginEnds) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    std::string uuid = pair.request(harness);
    // Logging out ends the account token that the pair's headers carry. The old token is no longer
    // used afterwards, so the test logs in again.
    harness.post("auth/logout.php", std::string(), CoordinatorHarness::bearer(pair.account.token), "");
    // A copy of the account with a new access token, because the pair's own copy still holds the
    // logged-out one.
    TestAccount again = pair.account;
    again.token = harness.login(pair.account.email, pair.account.password);
    EXPECT_EQ(harness.get("connections/status.php?request_uuid=" + uuid, CoordinatorHarness::pair(pair.controller, again))
                  .json["status"],
              "cancelled");
    // The cancelled request also disappears from the host's incoming list.
    EXPECT_TRUE(harness.get("connections/incoming.php", CoordinatorHarness::pair(pair.host, again)).json["requests"].empty());
}

// A session's state is visible to its two computers only, each of which sees its own role, and
// either of them can end it.
TEST(Session, StateIsVisibleToItsTwoComputersAndEnds) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    auto third = harness.registerDevice("terceiro");
    harness.link(pair.account, third);
    std::string session = pair.openSession(harness);

    auto state = harness.get("connections/session_state.php?session_uuid=" + session, pair.hostHeaders());
    ASSERT_EQ(state.status, 200) << state.text;
    // A session starts in "negotiating" right after acceptance.
    EXPECT_EQ(state.json["session_status"], "negotiating");
    EXPECT_EQ(state.json["role"], "host");
    EXPECT_EQ(state.json["permissions"], (Json{{"view_screen", false}, {"control_input", false}}));
    EXPECT_EQ(harness.get("connections/session_state.php?session_uuid=" + session, pair.controllerHeaders()).json["role"],
              "controller");

    struct Case {
        const char* name;
        std::string query;
        Headers headers;
        int status;
        const char* code;
    };
    // A real session UUID presented by a third computer on the same account gets the same 404 as
    // an unknown UUID. Only a malformed UUID gets 400.
    const std::vector<Case> refused = {
        {"a third computer", session, CoordinatorHarness::pair(third, pair.account), 404, "session_not_found"},
        {"unknown session", "00000000-0000-4000-8000-000000000000", pair.hostHeaders(), 404, "session_not_found"},
        {"malformed UUID", "nope", pair.hostHeaders(), 400, "invalid_request"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto reply = harness.get("connections/session_state.php?session_uuid=" + c.query, c.headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.error(), c.code);
    }
    // end.php applies the same party check as session_state.php.
    auto thirdEnds = harness.post("connections/end.php", Json{{"session_uuid", session}},
                                  CoordinatorHarness::pair(third, pair.account));
    EXPECT_EQ(thirdEnds.status, 404);
    EXPECT_EQ(thirdEnds.error(), "session_not_found");

    auto ended = harness.post("connections/end.php", Json{{"session_uuid", session}}, pair.controllerHeaders());
    ASSERT_EQ(ended.status, 200);
    EXPECT_EQ(ended.json["session_status"], "ended");
    EXPECT_EQ(harness.get("connections/session_state.php?session_uuid=" + session, pair.hostHeaders()).json["session_status"],
              "ended");
    // Ending an already ended session still answers 200 to its other party.
    EXPECT_EQ(harness.post("connections/end.php", Json{{"session_uuid", session}}, pair.hostHeaders()).status, 200);
}

// After 121 seconds only the controller renews its presence. The session is then reported as
// failed, because its host has dropped out.
TEST(Session, FailsWhenThePeerDropsOutOfPresence) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    std::string session = pair.openSession(harness);
    harness.clock.advance(121);
    harness.heartbeat(pair.controller);
    auto state = harness.get("connections/session_state.php?session_uuid=" + session, pair.controllerHeaders());
    EXPECT_EQ(state.json["session_status"], "failed");
    harness.heartbeat(pair.host);  // coming back does not revive the session
    EXPECT_EQ(harness.get("connections/session_state.php?session_uuid=" + session, pair.hostHeaders()).json["session_status"],
              "failed");
}

// Only the host can change permissions, and control_input can be on only while view_screen is on.
// Every refused update leaves the state unchanged, as the check after the refusals confirms. After
// the session ends, only turning a permission off is accepted.
TEST(Permissions, OnlyTheHostGrantsAndControlNeedsView) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    std::string session = pair.openSession(harness);
    // Captures the session UUID. The caller's headers decide which computer sends the update.
    auto update = [&](const std::string& name, bool enabled, const Headers& headers) {
        return harness.post("connections/update_permissions.php", permission(session, name, enabled), headers);
    };
    // Always reads the state as the controller, so each assertion shows what the controller will
    // see.
    auto state = [&] {
        return harness.get("connections/session_state.php?session_uuid=" + session, pair.controllerHeaders())
            .json["permissions"];
    };

    auto fromController = update("view_screen", true, pair.controllerHeaders());
    EXPECT_EQ(fromController.status, 403);
    EXPECT_EQ(fromController.error(), "host_only");
    // Sent before any view is granted, so control_input is refused with 409 for lacking
    // view_screen.
    auto controlFirst = update("control_input", true, pair.hostHeaders());
    EXPECT_EQ(controlFirst.status, 409);
    EXPECT_EQ(controlFirst.error(), "control_requires_view");
    auto unknown = update("microphone", true, pair.hostHeaders());
    EXPECT_EQ(unknown.error(), "invalid_permission");
    auto noValue = harness.post("connections/update_permissions.php",
                                Json{{"session_uuid", session}, {"permission", "view_screen"}}, pair.hostHeaders());
    EXPECT_EQ(noValue.status, 400);
    auto textValue = harness.post("connections/update_permissions.php",
                                  Json{{"session_uuid", session}, {"permission", "view_screen"}, {"enabled", "true"}},
                                  pair.hostHeaders());
    EXPECT_EQ(textValue.status, 400);
    // None of the five refused updates changed anything.
    EXPECT_EQ(state(), (Json{{"view_screen", false}, {"control_input", false}}));

    auto view = update("view_screen", true, pair.hostHeaders());
    ASSERT_EQ(view.status, 200) << view.text;
    EXPECT_EQ(view.json["enabled"], true);
    // Succeeds only because view_screen was turned on just before. The reverse order gets 409, as
    // shown above.
    auto control = update("control_input", true, pair.hostHeaders());
    EXPECT_EQ(control.json["enabled"], true);
    EXPECT_EQ(state(), (Json{{"view_screen", true}, {"control_input", true}}));

    // Withdrawing the view withdraws control with it.
    auto hide = update("view_screen", false, pair.hostHeaders());
    EXPECT_EQ(hide.json["enabled"], false);
    // Turning view_screen off also turned control_input off, without a separate update.
    EXPECT_EQ(state(), (Json{{"view_screen", false}, {"control_input", false}}));

    harness.post("connections/end.php", Json{{"session_uuid", session}}, pair.hostHeaders());
    auto closed = update("view_screen", true, pair.hostHeaders());
    EXPECT_EQ(closed.status, 409);
    EXPECT_EQ(closed.error(), "session_closed");
    // A late withdrawal (an engine stopping) is confirmed.
    auto revoke = update("view_screen", false, pair.hostHeaders());
    EXPECT_EQ(revoke.status, 200);
    EXPECT_EQ(revoke.json["enabled"], false);
}

}  // namespace
}  // namespace quillmora::testing
