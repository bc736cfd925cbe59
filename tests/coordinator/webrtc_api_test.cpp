// webrtc/*.php: peer identity, ICE servers and the signaling queues over HTTPS.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "common/crypto.h"
#include "server/check_server.h"
#include "tests/coordinator/coordinator_harness.h"

namespace quillmora::testing {
namespace {

// Builds the send.php envelope with exactly the three members the server allows. Adding any other
// member, such as "to", is rejected as invalid_request.
Json signal(const std::string& session, const std::string& kind, Json payload) {
    return Json{{"session_uuid", session}, {"kind", kind}, {"payload", std::move(payload)}};
}

// The TURN server's own check of a "use-auth-secret" credential, written out here
// with OpenSSL so it does not share code with the server.
std::string turnPassword(const std::string& secret, const std::string& username) {
    // EVP_MAX_MD_SIZE fits any digest. SHA-1 fills 20 bytes of it, and HMAC writes the actual size
    // into length.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Computes HMAC-SHA1 keyed by the shared secret over the username string, which is how a TURN
    // server with use-auth-secret derives the expected password.
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(username.data()), username.size(), mac, &length);
    // Base64 takes 4 characters per 3 input bytes, rounded up. For the 20-byte SHA-1 MAC that
    // gives 4*((20+2)/3) = 28 characters, ending in one '=' because 20 mod 3 is 2.
    std::string out(4 * ((length + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), mac, static_cast<int>(length));
    return out;
}

TEST(Ice, WithoutCredentialsIsRefusedAsTheProgramsCheckExpects) {
    CoordinatorHarness harness;
    // With no device headers at all, ice.php refuses with 401 device_auth_required.
    auto bare = harness.get("webrtc/ice.php");
    EXPECT_EQ(bare.status, 401);
    EXPECT_EQ(bare.error(), "device_auth_required");
    // The program's own server check reads that as a protected signaling API.
    auto check = checkServer(harness.settings());
    EXPECT_EQ(check.title, "Portal HTTPS OK; sinalização protegida.");
}

// Without a TURN secret in the policy, the reply holds a single STUN entry at the default endpoint
// and a one-hour TTL.
TEST(Ice, OffersStunAlwaysAndTurnOnlyWithASecret) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    std::string session = pair.openSession(harness);
    auto reply = harness.get("webrtc/ice.php?session_uuid=" + session, pair.hostHeaders());
    ASSERT_EQ(reply.status, 200) << reply.text;
    EXPECT_TRUE(reply.ok());
    // Comparing the whole array rather than one entry also proves that no TURN entry was added.
    EXPECT_EQ(reply.json["iceServers"], (Json::array({Json{{"urls", Json::array({"stun:127.0.0.1:3478"})}}})));
    EXPECT_EQ(reply.json["turn_enabled"], false);
    EXPECT_EQ(reply.json["ttl_seconds"], 3600);

    harness.post("connections/end.php", Json{{"session_uuid", session}}, pair.hostHeaders());
    // After the session ends, ICE servers are refused with 409 session_closed. A request with no
    // session_uuid is a 400, so servers are given only for an open session.
    auto closed = harness.get("webrtc/ice.php?session_uuid=" + session, pair.hostHeaders());
    EXPECT_EQ(closed.status, 409);
    EXPECT_EQ(closed.error(), "session_closed");
    auto noSession = harness.get("webrtc/ice.php", pair.hostHeaders());
    EXPECT_EQ(noSession.status, 400);
    EXPECT_EQ(noSession.error(), "invalid_request");
}

TEST(Ice, IssuesTurnRestCredentialsThatTheSharedSecretVerifies) {
    // With a secret set, a TURN entry is added on the same endpoint as STUN. ttl_seconds follows
    // turnCredentialLifetime instead of the default 3600.
    auto policy = testPolicy();
    policy.turnSecret = "segredo-compartilhado-com-o-turn";
    policy.stunEndpoint = "127.0.0.1:3479";
    policy.turnCredentialLifetime = 600;
    CoordinatorHarness harness(policy);
    LinkedPair pair(harness);
    std::string session = pair.openSession(harness);
    auto reply = harness.get("webrtc/ice.php?session_uuid=" + session, pair.controllerHeaders());
    ASSERT_EQ(reply.status, 200) << reply.text;
    EXPECT_EQ(reply.json["turn_enabled"], true);
    EXPECT_EQ(reply.json["ttl_seconds"], 600);
    const auto& servers = reply.json["iceServers"];
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0]["urls"], Json::array({"stun:127.0.0.1:3479"}));
    EXPECT_EQ(servers[1]["urls"], Json::array({"turn:127.0.0.1:3479?transport=udp"}));
    std::string username = servers[1]["username"];
    // The username is the expiry time, a colon, then the caller's ID. For example, if now() were
    // 1,900,000,000, the username would be "1900000600:" followed by the controller's ID.
    EXPECT_EQ(username, std::to_string(harness.clock.now() + 600) + ":" + pair.controller.quillmoraID);
    // The credential is recomputed with OpenSSL from the same secret, so it must equal HMAC-SHA1
    // of that exact username.
    EXPECT_EQ(servers[1]["credential"], turnPassword("segredo-compartilhado-com-o-turn", username));
}

TEST(Peer, NamesTheOtherComputerAndTheCallersRole) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    std::string session = pair.openSession(harness);
    // Each side receives the other computer's identity together with its own role in the session.
    auto seenByHost = harness.get("webrtc/peer.php?session_uuid=" + session, pair.hostHeaders());
    ASSERT_EQ(seenByHost.status, 200) << seenByHost.text;
    EXPECT_EQ(seenByHost.json["quillmora_id"], pair.controller.quillmoraID);
    EXPECT_EQ(seenByHost.json["device_name"], "computador-controle");
    EXPECT_EQ(seenByHost.json["fingerprint"], pair.controller.fingerprint);
    EXPECT_EQ(seenByHost.json["public_key"], pair.controller.publicKey);
    EXPECT_EQ(seenByHost.json["role"], "host");
    // The fingerprint is the lowercase hex SHA-256 of the decoded public key bytes, checked here
    // directly against the returned key.
    auto blob = crypto::base64Decode(seenByHost.json["public_key"].get<std::string>()).value();
    EXPECT_EQ(crypto::hexLower(crypto::sha256(blob)), pair.controller.fingerprint);

    auto seenByController = harness.get("webrtc/peer.php?session_uuid=" + session, pair.controllerHeaders());
    EXPECT_EQ(seenByController.json["quillmora_id"], pair.host.quillmoraID);
    EXPECT_EQ(seenByController.json["fingerprint"], pair.host.fingerprint);
    EXPECT_EQ(seenByController.json["role"], "controller");
}

TEST(Signaling, RelaysEachSidesMessagesInOrderToTheOther) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    std::string session = pair.openSession(harness);
    Json offer{{"type", "offer"}, {"sdp", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"}, {"signature", std::string(88, 'A')}};
    auto sent = harness.post("webrtc/send.php", signal(session, "offer", offer), pair.controllerHeaders());
    ASSERT_EQ(sent.status, 200) << sent.text;
    // A one-sided offer leaves the session negotiating. It becomes active only after the other
    // side sends.
    EXPECT_EQ(sent.json["session_status"], "negotiating");
    auto candidate = harness.post("webrtc/send.php",
                                  signal(session, "candidate", Json{{"candidate", "candidate:1 1 udp 1 127.0.0.1 9 typ host"},
                                                                    {"sdpMid", "0"},
                                                                    {"sdpMLineIndex", 0},
                                                                    {"signature", "x"}}),
                                  pair.controllerHeaders());
    ASSERT_EQ(candidate.status, 200);
    // Message ids grow in send order, and the poll cursor relies on that ordering.
    EXPECT_GT(candidate.json["id"].get<std::int64_t>(), sent.json["id"].get<std::int64_t>());

    // The sender does not read its own messages; the other side reads them in order.
    auto own = harness.get("webrtc/poll.php?session_uuid=" + session + "&after=0", pair.controllerHeaders());
    // A side's poll returns only the other side's messages, so the sender sees none of its own.
    EXPECT_TRUE(own.json["messages"].empty());
    auto polled = harness.get("webrtc/poll.php?session_uuid=" + session + "&after=0", pair.hostHeaders());
    ASSERT_EQ(polled.status, 200) << polled.text;
    ASSERT_EQ(polled.json["messages"].size(), 2u);
    EXPECT_EQ(polled.json["messages"][0]["id"], sent.json["id"]);
    EXPECT_EQ(polled.json["messages"][0]["kind"], "offer");
    EXPECT_EQ(polled.json["messages"][0]["payload"], offer);
    EXPECT_EQ(polled.json["messages"][1]["kind"], "candidate");
    std::string cursor = std::to_string(polled.json["messages"][0]["id"].get<std::int64_t>());
    // The after parameter is exclusive: passing the offer's id returns only the candidate that
    // followed it.
    auto after = harness.get("webrtc/poll.php?session_uuid=" + session + "&after=" + cursor, pair.hostHeaders());
    ASSERT_EQ(after.json["messages"].size(), 1u);
    EXPECT_EQ(after.json["messages"][0]["kind"], "candidate");

    // Once both sides have spoken the session is active.
    Json answer{{"type", "answer"}, {"sdp", "v=0\r\nanswer\r\n"}, {"signature", "y"}};
    auto answered = harness.post("webrtc/send.php", signal(session, "answer", answer), pair.hostHeaders());
    // The host's first message, after the controller's, turns the session active.
    EXPECT_EQ(answered.json["session_status"], "active");
    // With after=0 the controller sees only the host's answer, not its own offer or candidate.
    auto back = harness.get("webrtc/poll.php?session_uuid=" + session + "&after=0", pair.controllerHeaders());
    ASSERT_EQ(back.json["messages"].size(), 1u);
    EXPECT_EQ(back.json["messages"][0]["payload"], answer);
    EXPECT_EQ(harness.get("connections/session_state.php?session_uuid=" + session, pair.hostHeaders()).json["session_status"],
              "active");
}

TEST(Signaling, RefusesStrangersBadEnvelopesAndClosedSessions) {
    CoordinatorHarness harness;
    LinkedPair pair(harness);
    auto third = harness.registerDevice("terceiro");
    harness.link(pair.account, third);
    std::string session = pair.openSession(harness);
    Json payload{{"type", "offer"}, {"sdp", "v=0 qualquer"}};

    struct SendCase {
        const char* name;
        std::string body;
        Headers headers;
        int status;
        const char* code;
    };
    // Each case differs from a valid send in one respect. A third computer on the same account
    // gets 404 session_not_found, just as for an unknown session.
    const std::vector<SendCase> sends = {
        {"a third computer", signal(session, "offer", payload).dump(), CoordinatorHarness::pair(third, pair.account), 404,
         "session_not_found"},
        {"unknown kind", signal(session, "bye", payload).dump(), pair.hostHeaders(), 400, "invalid_request"},
        {"payload not an object", signal(session, "offer", "texto").dump(), pair.hostHeaders(), 400, "invalid_request"},
        {"no payload", Json{{"session_uuid", session}, {"kind", "offer"}}.dump(), pair.hostHeaders(), 400,
         "invalid_request"},
        {"extra member", Json{{"session_uuid", session}, {"kind", "offer"}, {"payload", payload}, {"to", "x"}}.dump(),
         pair.hostHeaders(), 400, "invalid_request"},
        {"payload nested too deep", [&] {
             // Builds the body as raw text, wrapping the number 1 in 40 levels of arrays under
             // payload.deep, which the server refuses as invalid_request.
             std::string nested = "1";
             for (int i = 0; i < 40; ++i) nested = "[" + nested + "]";
             return R"({"session_uuid":")" + session + R"(","kind":"offer","payload":{"deep":)" + nested + "}}";
         }(),
         pair.hostHeaders(), 400, "invalid_request"},
        {"payload over the cap", signal(session, "offer", Json{{"sdp", std::string(290000, 'a')}}).dump(),
         pair.hostHeaders(), 413, "payload_too_large"},
    };
    for (const auto& c : sends) {
        SCOPED_TRACE(c.name);
        auto reply = harness.post("webrtc/send.php", c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.text;
        EXPECT_EQ(reply.error(), c.code);
    }
    // The cursor must be a plain non-negative integer. Letters, a minus sign and a fraction are
    // refused, and so is the 19-digit value, even though it fits in a signed 64-bit integer.
    for (std::string cursor : {"abc", "-1", "1.5", "1234567890123456789"}) {
        SCOPED_TRACE(cursor);
        auto reply = harness.get("webrtc/poll.php?session_uuid=" + session + "&after=" + cursor, pair.hostHeaders());
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.error(), "invalid_request");
    }
    // Poll and peer refuse the third computer with 404, as send does.
    EXPECT_EQ(harness.get("webrtc/poll.php?session_uuid=" + session, CoordinatorHarness::pair(third, pair.account)).status,
              404);
    EXPECT_EQ(harness.get("webrtc/peer.php?session_uuid=" + session, CoordinatorHarness::pair(third, pair.account)).status,
              404);

    harness.post("connections/end.php", Json{{"session_uuid", session}}, pair.hostHeaders());
    auto late = harness.post("webrtc/send.php", signal(session, "offer", payload), pair.hostHeaders());
    // Once the session ends, both sending and polling answer session_closed.
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.error(), "session_closed");
    EXPECT_EQ(harness.get("webrtc/poll.php?session_uuid=" + session + "&after=0", pair.hostHeaders()).error(),
              "session_closed");
}

TEST(Signaling, BoundsQueuesAndKeepsPollRepliesWithinTheClientsCap) {
    auto policy = testPolicy();
    // Each side's queue is limited to four messages.
    policy.signalsPerSide = 4;
    CoordinatorHarness harness(policy);
    LinkedPair pair(harness);
    std::string session = pair.openSession(harness);

    // The largest offer the program signs: 250,000 bytes of SDP in short lines.
    std::string sdp;
    while (sdp.size() + 40 <= 250000) sdp += "a=candidate:1 1 udp 2122260223 10.0.0.1\r\n";
    // Each appended line is 41 characters, so the loop stops after 6,097 lines, or 249,977 bytes.
    // The resize then adds 23 'x' characters to reach exactly 250,000 bytes.
    sdp.resize(250000, 'x');
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i) {
        auto sent = harness.post("webrtc/send.php",
                                 signal(session, "offer", Json{{"type", "offer"}, {"sdp", sdp}, {"signature", std::to_string(i)}}),
                                 pair.controllerHeaders());
        ASSERT_EQ(sent.status, 200) << sent.text.substr(0, 200);
        ids.push_back(sent.json["id"]);
    }
    // The fifth message is tiny yet refused, which shows the limit counts messages, not bytes.
    auto full = harness.post("webrtc/send.php", signal(session, "end-of-candidates", Json::object()), pair.controllerHeaders());
    EXPECT_EQ(full.status, 409);
    EXPECT_EQ(full.error(), "signal_queue_full");
    // The other side's queue is its own.
    EXPECT_EQ(harness.post("webrtc/send.php", signal(session, "end-of-candidates", Json::object()), pair.hostHeaders()).status,
              200);

    // Every reply stays below the 300,000 bytes the program reads; the cursor brings
    // the rest, in order.
    std::vector<std::int64_t> received;
    // Two 250,000-byte offers cannot fit in one reply of at most 300,000 bytes, so each poll
    // carries one offer and four rounds are needed. The cap of 10 rounds ends the loop if the
    // cursor stops advancing.
    std::int64_t cursor = 0;
    for (int round = 0; round < 10 && received.size() < ids.size(); ++round) {
        auto polled = harness.get("webrtc/poll.php?session_uuid=" + session + "&after=" + std::to_string(cursor),
                                  pair.hostHeaders());
        ASSERT_EQ(polled.status, 200);
        EXPECT_LE(polled.text.size(), 300000u);
        ASSERT_FALSE(polled.json["messages"].empty());
        for (const auto& message : polled.json["messages"]) {
            received.push_back(message["id"]);
            EXPECT_EQ(message["payload"]["sdp"], sdp);
            cursor = message["id"];
        }
    }
    // All four ids arrive exactly once and in send order.
    EXPECT_EQ(received, ids);
}

}  // namespace
}  // namespace quillmora::testing
