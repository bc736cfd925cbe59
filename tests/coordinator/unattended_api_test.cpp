// unattended/*.php: the relay of the password-access challenge over HTTPS.

#include <gtest/gtest.h>

#include "tests/coordinator/coordinator_harness.h"

namespace quillmora::testing {
namespace {

// Fixed values that pass the format checks: a 64-character lowercase hex nonce, a 32-character hex
// salt and a 64-character hex proof. Each bad variant in the second test changes only one of these
// properties, such as case, length or hex digits.
const std::string nonce(64, 'a');
const std::string salt(32, 'b');
const std::string proof(64, 'c');

// Builds the host's body for unattended/challenge.php. The defaults let a case override only the
// nonce or the salt it is testing.
Json challenge(const std::string& request, const std::string& n = nonce, const std::string& s = salt) {
    return Json{{"request_uuid", request}, {"nonce", n}, {"salt", s}};
}
// Builds the requester's body for unattended/proof.php. The same endpoint also takes the host's
// verdict, and a body with both a proof and a decision, or with neither, is refused.
Json proofBody(const std::string& request, const std::string& p = proof) {
    return Json{{"request_uuid", request}, {"proof", p}};
}
// Builds the host's verdict on a received proof. "consumed" and "failed" are accepted as
// decisions, while "ok" is refused as invalid_request.
Json verdict(const std::string& request, const std::string& decision) {
    return Json{{"request_uuid", request}, {"decision", decision}};
}

// Walks the relay in its required order: no challenge yet, a challenge set and then replaced, the
// challenge read by the requester, one proof, the proof read by the host, one verdict, and then
// the decided request closed to the relay.
TEST(PasswordAccessRelay, CarriesChallengeProofAndVerdictBetweenTheTwoSides) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    std::string request = pair.request(harness);
    std::string challengePath = "unattended/challenge.php?request_uuid=" + request;
    std::string proofPath = "unattended/proof.php?request_uuid=" + request;

    // Before the host posts anything, the requester gets challenge_not_found. That code is
    // distinct from the request_not_found given to callers that are not part of the request.
    auto early = harness.get(challengePath, pair.controllerHeaders());
    EXPECT_EQ(early.status, 404);
    EXPECT_EQ(early.error(), "challenge_not_found");

    // The first challenge uses a nonce of all '1' characters. Because the later read expects the
    // default nonce, the replacement overwrites the first challenge rather than being ignored.
    ASSERT_EQ(harness.post("unattended/challenge.php", challenge(request, std::string(64, '1')), pair.hostHeaders()).status,
              200);
    // The host may replace its challenge while no proof has come.
    auto set = harness.post("unattended/challenge.php", challenge(request), pair.hostHeaders());
    ASSERT_EQ(set.status, 200) << set.text;
    EXPECT_TRUE(set.ok());

    auto read = harness.get(challengePath, pair.controllerHeaders());
    ASSERT_EQ(read.status, 200) << read.text;
    EXPECT_EQ(read.json["nonce"], nonce);
    EXPECT_EQ(read.json["salt"], salt);
    EXPECT_EQ(read.json["source_id"], pair.controller.quillmoraID);
    EXPECT_EQ(read.json["target_id"], pair.host.quillmoraID);
    EXPECT_EQ(read.json["target_fingerprint"], pair.host.fingerprint);
    // The host never sends an iteration count. The server supplies 600000, and the requester must
    // derive its key with this count for its proof to match the host's.
    EXPECT_EQ(read.json["iterations"], 600000);

    // Reading the proof before the requester has sent one returns 404 proof_not_found, not an
    // empty reply.
    auto none = harness.get(proofPath, pair.hostHeaders());
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.error(), "proof_not_found");
    ASSERT_EQ(harness.post("unattended/proof.php", proofBody(request), pair.controllerHeaders()).status, 200);
    // A second, different proof is refused, so the first one stands: the host later receives the
    // 'c' proof, not the 'd' proof.
    auto second = harness.post("unattended/proof.php", proofBody(request, std::string(64, 'd')), pair.controllerHeaders());
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.error(), "proof_already_submitted");
    // Once a proof exists the challenge is frozen. The same replacement that succeeded earlier now
    // returns 409 challenge_answered.
    auto replaced = harness.post("unattended/challenge.php", challenge(request), pair.hostHeaders());
    EXPECT_EQ(replaced.status, 409);
    EXPECT_EQ(replaced.error(), "challenge_answered");

    auto got = harness.get(proofPath, pair.hostHeaders());
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.json["proof"], proof);
    auto consumed = harness.post("unattended/proof.php", verdict(request, "consumed"), pair.hostHeaders());
    EXPECT_EQ(consumed.status, 200);
    EXPECT_TRUE(consumed.ok());
    // Only one verdict can be given: "failed" after "consumed" returns 409 decision_already_made.
    auto changed = harness.post("unattended/proof.php", verdict(request, "failed"), pair.hostHeaders());
    EXPECT_EQ(changed.status, 409);
    EXPECT_EQ(changed.error(), "decision_already_made");

    // Once decided, the request is no longer open to the relay.
    harness.post("connections/respond.php", Json{{"decision", "accepted"}, {"request_uuid", request}}, pair.hostHeaders());
    // The respond call's reply is not checked; only its effect matters. After the request is
    // accepted, the relay answers 409 request_not_actionable instead of the stored proof.
    auto after = harness.get(proofPath, pair.hostHeaders());
    EXPECT_EQ(after.status, 409);
    EXPECT_EQ(after.error(), "request_not_actionable");
}

// Checks that only the host sets challenges, reads proofs and gives verdicts, and only the
// requester reads challenges and posts proofs. A wrong caller gets the same 404 request_not_found
// as for a request that does not exist.
TEST(PasswordAccessRelay, LetsEachSideDoOnlyItsOwnStepsOnItsOwnPendingRequest) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    // Adds a third device linked to the same account, showing that sharing the account alone gives
    // no access to the pair's request.
    auto third = harness.registerDevice("terceiro");
    harness.link(pair.account, third);
    const Headers thirdHeaders = CoordinatorHarness::pair(third, pair.account);
    std::string request = pair.request(harness);

    struct Case {
        const char* name;
        const char* method;
        std::string path;
        Json body;
        Headers headers;
        int status;
        const char* code;
    };
    const std::string readChallenge = "unattended/challenge.php?request_uuid=" + request;
    const std::string readProof = "unattended/proof.php?request_uuid=" + request;
    // These cases run while no challenge exists. This is why a proof posted here gets
    // challenge_not_found and a verdict gets proof_not_found.
    const std::vector<Case> beforeChallenge = {
        {"requester sets the challenge", "POST", "unattended/challenge.php", challenge(request), pair.controllerHeaders(),
         404, "request_not_found"},
        {"third computer sets the challenge", "POST", "unattended/challenge.php", challenge(request), thirdHeaders, 404,
         "request_not_found"},
        {"nonce in capitals", "POST", "unattended/challenge.php", challenge(request, std::string(64, 'A')),
         pair.hostHeaders(), 400, "invalid_request"},
        {"short nonce", "POST", "unattended/challenge.php", challenge(request, std::string(63, 'a')), pair.hostHeaders(),
         400, "invalid_request"},
        {"short salt", "POST", "unattended/challenge.php", challenge(request, nonce, std::string(30, 'b')),
         pair.hostHeaders(), 400, "invalid_request"},
        {"verdict before any proof", "POST", "unattended/proof.php", verdict(request, "consumed"), pair.hostHeaders(),
         404, "proof_not_found"},
        {"proof before the challenge", "POST", "unattended/proof.php", proofBody(request), pair.controllerHeaders(), 404,
         "challenge_not_found"},
    };
    // These cases need the challenge to exist. None of them succeeds, so no proof is ever stored,
    // and every case sees the state "challenge set, no proof".
    const std::vector<Case> afterChallenge = {
        {"host reads the challenge", "GET", readChallenge, nullptr, pair.hostHeaders(), 404, "request_not_found"},
        {"third computer reads the challenge", "GET", readChallenge, nullptr, thirdHeaders, 404, "request_not_found"},
        {"host posts a proof", "POST", "unattended/proof.php", proofBody(request), pair.hostHeaders(), 404,
         "request_not_found"},
        {"proof not hexadecimal", "POST", "unattended/proof.php", proofBody(request, std::string(64, 'z')),
         pair.controllerHeaders(), 400, "invalid_request"},
        {"proof and verdict together", "POST", "unattended/proof.php",
         Json{{"request_uuid", request}, {"proof", proof}, {"decision", "failed"}}, pair.controllerHeaders(), 400,
         "invalid_request"},
        {"neither proof nor verdict", "POST", "unattended/proof.php", Json{{"request_uuid", request}},
         pair.controllerHeaders(), 400, "invalid_request"},
        {"requester reads the proof", "GET", readProof, nullptr, pair.controllerHeaders(), 404, "request_not_found"},
        {"requester gives the verdict", "POST", "unattended/proof.php", verdict(request, "consumed"),
         pair.controllerHeaders(), 404, "request_not_found"},
        {"unknown verdict", "POST", "unattended/proof.php", verdict(request, "ok"), pair.hostHeaders(), 400,
         "invalid_request"},
    };
    // SCOPED_TRACE labels each failure with the case name. Because EXPECT is used rather than
    // ASSERT, one wrong case does not stop the rest.
    auto run = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto reply = std::string(c.method) == "GET" ? harness.get(c.path, c.headers)
                                                        : harness.post(c.path, c.body, c.headers);
            EXPECT_EQ(reply.status, c.status) << reply.text;
            EXPECT_EQ(reply.error(), c.code);
        }
    };
    run(beforeChallenge);
    ASSERT_EQ(harness.post("unattended/challenge.php", challenge(request), pair.hostHeaders()).status, 200);
    run(afterChallenge);

    // An expired request is out of reach for both sides.
    harness.clock.advance(60);
    harness.heartbeat(pair.controller);
    // After the clock moves 60 seconds, the still-pending request answers 409
    // request_not_actionable instead of returning its challenge.
    auto expired = harness.get(readChallenge, pair.controllerHeaders());
    EXPECT_EQ(expired.status, 409);
    EXPECT_EQ(expired.error(), "request_not_actionable");
}

}  // namespace
}  // namespace quillmora::testing
