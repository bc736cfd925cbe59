// One scripted session across every endpoint, as two installations of the program
// would drive it: register, create and verify an account, log in on each computer,
// link both, request, list, answer the password challenge, accept, follow the
// session, exchange signals both ways, grant permissions, end, log out.

#include <gtest/gtest.h>

#include <regex>

#include "common/crypto.h"
#include "common/validity.h"
#include "tests/coordinator/coordinator_harness.h"

namespace quillmora::testing {
namespace {

std::string randomHex(std::size_t bytes) { return crypto::hexLower(crypto::randomBytes(bytes).value()); }

Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The proof both sides compute over the request's identifiers and the host's nonce.
std::string accessProof(ByteView key, const std::string& request, const std::string& nonce, const std::string& source,
                        const std::string& target) {
    std::string text = "Quillmora-unattended-v1\n" + request + "\n" + nonce + "\n" + source + "\n" + target;
    return crypto::hexLower(crypto::hmacSHA256(key, asBytes(text)));
}

TEST(CoordinatorFlow, TwoComputersFromRegistrationToTheEndOfASession) {
    CoordinatorHarness harness;

    // Two installations register their keys.
    TestDevice host = harness.registerDevice("sala-de-reuniao");
    TestDevice controller = harness.registerDevice("notebook-suporte");
    ASSERT_TRUE(validRemoteID(host.quillmoraID));
    ASSERT_TRUE(validRemoteID(controller.quillmoraID));

    // An account made on the portal and verified through the link.
    const std::string email = "suporte@exemplo.com.br";
    const std::string password = "Senha-Da-Conta-2024";
    auto page = harness.post("/quillmora/", "name=Equipe+de+Suporte&email=" + email + "&password=" + password +
                                                "&password_confirm=" + password,
                             {}, "application/x-www-form-urlencoded");
    std::smatch link;
    ASSERT_TRUE(std::regex_search(page.text, link, std::regex("/quillmora/verify\\?token=[0-9a-f]{64}")));
    ASSERT_EQ(harness.get(link.str()).status, 200);

    // Each computer logs in on its own and links itself.
    TestAccount onHost{email, password, harness.login(email, password), ""};
    TestAccount onController{email, password, harness.login(email, password), ""};
    harness.link(onHost, host);
    harness.link(onController, controller);
    auto devices = harness.get("account/devices.php", CoordinatorHarness::bearer(onHost.token));
    ASSERT_EQ(devices.json["devices"].size(), 2u);
    const Headers hostHeaders = CoordinatorHarness::pair(host, onHost);
    const Headers controllerHeaders = CoordinatorHarness::pair(controller, onController);

    // The controller asks; the host sees the request.
    auto requested = harness.post("connections/request.php", Json{{"target_quillmora_id", host.quillmoraID}},
                                  controllerHeaders);
    ASSERT_EQ(requested.status, 201) << requested.text;
    const std::string request = requested.json["request_uuid"];
    auto incoming = harness.get("connections/incoming.php", hostHeaders);
    ASSERT_EQ(incoming.json["requests"].size(), 1u);
    EXPECT_EQ(incoming.json["requests"][0]["source_fingerprint"], controller.fingerprint);

    // Password access: the host set it up with a salt and kept only the derived key;
    // the requester knows the password. The server relays nonce, salt and proof.
    const std::string accessPassword = "Acesso-Remoto-Sala-2024!";
    const std::string salt = randomHex(16);
    Bytes verifier = crypto::pbkdf2SHA256(asBytes(accessPassword), fromHex(salt), 600000, 32).value();
    const std::string nonce = randomHex(32);
    ASSERT_EQ(harness.post("unattended/challenge.php", Json{{"request_uuid", request}, {"nonce", nonce}, {"salt", salt}},
                           hostHeaders)
                  .status,
              200);
    auto challenge = harness.get("unattended/challenge.php?request_uuid=" + request, controllerHeaders);
    ASSERT_EQ(challenge.status, 200) << challenge.text;
    ASSERT_EQ(challenge.json["source_id"], controller.quillmoraID);
    ASSERT_EQ(challenge.json["target_id"], host.quillmoraID);
    ASSERT_EQ(challenge.json["target_fingerprint"], host.fingerprint);
    Bytes key = crypto::pbkdf2SHA256(asBytes(accessPassword), fromHex(challenge.json["salt"]),
                                     challenge.json["iterations"].get<int>(), 32)
                    .value();
    std::string proof = accessProof(key, request, challenge.json["nonce"], controller.quillmoraID, host.quillmoraID);
    ASSERT_EQ(harness.post("unattended/proof.php", Json{{"request_uuid", request}, {"proof", proof}}, controllerHeaders).status,
              200);
    auto received = harness.get("unattended/proof.php?request_uuid=" + request, hostHeaders);
    ASSERT_EQ(received.status, 200);
    std::string expected = accessProof(verifier, request, nonce, controller.quillmoraID, host.quillmoraID);
    ASSERT_TRUE(crypto::constantTimeEqual(asBytes(received.json["proof"].get<std::string>()), asBytes(expected)));
    ASSERT_EQ(harness.post("unattended/proof.php", Json{{"request_uuid", request}, {"decision", "consumed"}}, hostHeaders)
                  .status,
              200);

    // The host accepts; the controller learns it from the request's status.
    auto accepted = harness.post("connections/respond.php", Json{{"decision", "accepted"}, {"request_uuid", request}},
                                 hostHeaders);
    ASSERT_EQ(accepted.status, 200) << accepted.text;
    ASSERT_EQ(accepted.json["permissions"]["control_input"], false);
    const std::string session = accepted.json["session_uuid"];
    auto status = harness.get("connections/status.php?request_uuid=" + request, controllerHeaders);
    EXPECT_EQ(status.json["status"], "accepted");
    EXPECT_EQ(status.json["session_uuid"], session);

    // Both engines confirm the session, identify each other and fetch ICE servers.
    for (const auto* headers : {&hostHeaders, &controllerHeaders}) {
        auto state = harness.get("connections/session_state.php?session_uuid=" + session, *headers);
        EXPECT_EQ(state.json["session_status"], "negotiating");
        auto ice = harness.get("webrtc/ice.php?session_uuid=" + session, *headers);
        EXPECT_TRUE(ice.ok());
        EXPECT_GE(ice.json["ttl_seconds"].get<int>(), 60);
    }
    EXPECT_EQ(harness.get("webrtc/peer.php?session_uuid=" + session, hostHeaders).json["public_key"], controller.publicKey);
    EXPECT_EQ(harness.get("webrtc/peer.php?session_uuid=" + session, controllerHeaders).json["role"], "controller");

    // Offer one way, answer the other.
    Json offer{{"type", "offer"}, {"sdp", "v=0\r\ns=oferta\r\n"}, {"signature", std::string(88, 'O')}};
    ASSERT_EQ(harness.post("webrtc/send.php", Json{{"session_uuid", session}, {"kind", "offer"}, {"payload", offer}},
                           controllerHeaders)
                  .status,
              200);
    auto atHost = harness.get("webrtc/poll.php?session_uuid=" + session + "&after=0", hostHeaders);
    ASSERT_EQ(atHost.json["messages"].size(), 1u);
    EXPECT_EQ(atHost.json["messages"][0]["payload"], offer);
    Json answer{{"type", "answer"}, {"sdp", "v=0\r\ns=resposta\r\n"}, {"signature", std::string(88, 'A')}};
    auto answered = harness.post("webrtc/send.php", Json{{"session_uuid", session}, {"kind", "answer"}, {"payload", answer}},
                                 hostHeaders);
    EXPECT_EQ(answered.json["session_status"], "active");
    auto atController = harness.get("webrtc/poll.php?session_uuid=" + session + "&after=0", controllerHeaders);
    ASSERT_EQ(atController.json["messages"].size(), 1u);
    EXPECT_EQ(atController.json["messages"][0]["payload"], answer);

    // The host shares its screen, then allows control.
    for (const char* name : {"view_screen", "control_input"}) {
        auto granted = harness.post("connections/update_permissions.php",
                                    Json{{"session_uuid", session}, {"permission", name}, {"enabled", true}}, hostHeaders);
        EXPECT_EQ(granted.json["enabled"], true) << granted.text;
    }
    auto state = harness.get("connections/session_state.php?session_uuid=" + session, controllerHeaders);
    EXPECT_EQ(state.json["session_status"], "active");
    EXPECT_EQ(state.json["permissions"], (Json{{"view_screen", true}, {"control_input", true}}));

    // The controller ends the session; both see it ended and signaling stops.
    ASSERT_EQ(harness.post("connections/end.php", Json{{"session_uuid", session}}, controllerHeaders).status, 200);
    state = harness.get("connections/session_state.php?session_uuid=" + session, hostHeaders);
    EXPECT_EQ(state.json["session_status"], "ended");
    EXPECT_EQ(state.json["permissions"], (Json{{"view_screen", false}, {"control_input", false}}));
    EXPECT_EQ(harness.post("webrtc/send.php", Json{{"session_uuid", session}, {"kind", "offer"}, {"payload", offer}},
                           hostHeaders)
                  .status,
              409);

    // Logging out revokes each computer's account token.
    for (const auto* account : {&onHost, &onController}) {
        EXPECT_EQ(harness.post("auth/logout.php", std::string(), CoordinatorHarness::bearer(account->token), "").status, 200);
        EXPECT_EQ(harness.get("account/me.php", CoordinatorHarness::bearer(account->token)).status, 401);
    }
    EXPECT_EQ(harness.get("connections/incoming.php", hostHeaders).error(), "account_auth_required");
}

}  // namespace
}  // namespace quillmora::testing
