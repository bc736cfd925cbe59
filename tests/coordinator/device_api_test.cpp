// devices/register.php and devices/heartbeat.php over HTTPS.

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/validity.h"
#include "tests/coordinator/coordinator_harness.h"

namespace quillmora::testing {
namespace {

// The three members register.php accepts. Any other member is refused, as the "unknown member"
// case shows.
Json registration(const std::string& publicKey, const std::string& name = "estacao") {
    return Json{{"device_name", name}, {"platform", "linux-beta"}, {"public_key", publicKey}};
}

// Decodes, replaces one byte and re-encodes. value() throws if the input does not decode. Index 3
// turns the magic "ECS1" into "ECS2", and index 4 replaces the length 32 with 48.
std::string keyWithByte(const std::string& base64, std::size_t index, std::uint8_t value) {
    auto blob = crypto::base64Decode(base64).value();
    blob[index] = value;
    return crypto::base64Encode(blob);
}

// Registration issues an identity once per key: the same key again gets the same identity and no
// second token, while a new key gets a new identity and token.
TEST(DeviceRegistration, IssuesIdentityAndTokenOncePerKey) {
    CoordinatorHarness harness;
    std::string key = newDevicePublicKey();
    auto first = harness.post("devices/register.php", registration(key));
    ASSERT_EQ(first.status, 200) << first.text;
    EXPECT_TRUE(first.ok());
    // A successful reply still carries `error`, as an empty string.
    EXPECT_EQ(first.error(), "");
    EXPECT_TRUE(validUUID(first.json["device_uuid"].get<std::string>()));
    EXPECT_TRUE(validRemoteID(first.json["quillmora_id"].get<std::string>()));
    auto blob = crypto::base64Decode(key).value();
    // The fingerprint is the lowercase hex SHA-256 of the decoded 72-byte blob.
    EXPECT_EQ(first.json["fingerprint"], crypto::hexLower(crypto::sha256(blob)));
    EXPECT_EQ(first.json["presence_token"].get<std::string>().size(), 64u);
    EXPECT_EQ(first.json["existing"], false);

    // The same key again: known, same identity, and no second token.
    auto again = harness.post("devices/register.php", registration(key, "outro-nome"));
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.json["existing"], true);
    // The token is issued only on first registration, so the second reply has an empty
    // presence_token, even though the name differs.
    EXPECT_EQ(again.json["presence_token"], "");
    EXPECT_EQ(again.json["device_uuid"], first.json["device_uuid"]);
    EXPECT_EQ(again.json["quillmora_id"], first.json["quillmora_id"]);

    // Another key gets another ID and token.
    auto other = harness.post("devices/register.php", registration(newDevicePublicKey()));
    ASSERT_EQ(other.status, 200);
    EXPECT_NE(other.json["quillmora_id"], first.json["quillmora_id"]);
    EXPECT_NE(other.json["presence_token"], first.json["presence_token"]);
}

// Malformed keys and bodies are all refused. The last step shows that none of them registered
// anything.
TEST(DeviceRegistration, RefusesMalformedKeysAndBodies) {
    CoordinatorHarness harness;
    std::string key = newDevicePublicKey();
    // A valid header followed by 64 bytes of 0x01 as X and Y, which the server must refuse as a
    // point off the curve.
    Bytes offCurve = {'E', 'C', 'S', '1', 32, 0, 0, 0};
    offCurve.resize(72, 0x01);
    std::string validBody = registration(key).dump();

    struct Case {
        const char* name;
        std::string body;
        std::string contentType;
        int status;
        const char* code;
    };
    // The 71-byte blob is one byte short of 72. The 96 '*' characters have the length of a real
    // key's base64, so only the alphabet is wrong. "repeated member" drops the closing brace and
    // appends a second "platform", so duplicate keys are refused, not resolved.
    const std::vector<Case> cases = {
        {"short blob", registration(crypto::base64Encode(Bytes(71, 'E'))).dump(), "application/json", 400,
         "invalid_public_key"},
        {"wrong magic", registration(keyWithByte(key, 3, '2')).dump(), "application/json", 400, "invalid_public_key"},
        {"wrong key length", registration(keyWithByte(key, 4, 48)).dump(), "application/json", 400,
         "invalid_public_key"},
        {"point off the curve", registration(crypto::base64Encode(offCurve)).dump(), "application/json", 400,
         "invalid_public_key"},
        {"not base64", registration(std::string(96, '*')).dump(), "application/json", 400, "invalid_public_key"},
        {"unknown member", Json{{"device_name", "a"}, {"platform", "linux-beta"}, {"public_key", key}, {"x", "1"}}.dump(),
         "application/json", 400, "invalid_request"},
        {"repeated member", validBody.substr(0, validBody.size() - 1) + R"(,"platform":"other"})", "application/json",
         400, "invalid_request"},
        {"empty name", registration(key, "").dump(), "application/json", 400, "invalid_request"},
        {"name with a line break", registration(key, "a\nb").dump(), "application/json", 400, "invalid_request"},
        {"key of the wrong type", Json{{"device_name", "a"}, {"platform", "linux-beta"}, {"public_key", 7}}.dump(),
         "application/json", 400, "invalid_request"},
        {"not JSON", "device_name=a", "application/json", 400, "invalid_request"},
        {"a list", "[]", "application/json", 400, "invalid_request"},
        {"not declared as JSON", validBody, "text/plain", 415, "unsupported_media_type"},
        {"over the JSON cap", registration(key, std::string(70 * 1024, 'a')).dump(), "application/json", 413,
         "payload_too_large"},
        {"over the server cap", std::string(400 * 1024, ' '), "application/json", 413, "payload_too_large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = harness.post("devices/register.php", c.body, {}, c.contentType);
        EXPECT_EQ(reply.status, c.status) << reply.text;
        EXPECT_EQ(reply.error(), c.code);
        // Every refusal has `ok` false.
        EXPECT_FALSE(reply.ok());
    }
    // None of them registered anything: the valid key is still new.
    auto fresh = harness.post("devices/register.php", registration(key));
    EXPECT_EQ(fresh.json["existing"], false);
}

TEST(DeviceRegistration, IsRateLimitedPerAddress) {
    auto policy = testPolicy();
    policy.limits.registrationPerAddress = {3, 3600};
    CoordinatorHarness harness(policy);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(harness.post("devices/register.php", registration(newDevicePublicKey())).status, 200);
    auto refused = harness.post("devices/register.php", registration(newDevicePublicKey()));
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.error(), "rate_limited");
    harness.clock.advance(3600);
    EXPECT_EQ(harness.post("devices/register.php", registration(newDevicePublicKey())).status, 200);
}

// A heartbeat with only the token is accepted. It answers with the device's ID and status
// "online".
TEST(DeviceHeartbeat, RenewsPresenceWithTheToken) {
    CoordinatorHarness harness;
    auto device = harness.registerDevice();
    // No body and an empty content type: the bare heartbeat the harness also sends.
    auto reply = harness.post("devices/heartbeat.php", std::string(), CoordinatorHarness::bearer(device.presenceToken), "");
    ASSERT_EQ(reply.status, 200) << reply.text;
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.json["quillmora_id"], device.quillmoraID);
    EXPECT_EQ(reply.json["status"], "online");
    // An empty JSON object is accepted as "no body" too.
    EXPECT_EQ(harness.post("devices/heartbeat.php", std::string("{}"), CoordinatorHarness::bearer(device.presenceToken))
                  .status,
              200);
}

// The token must match exactly: an upper-cased copy, another scheme, an account token, and two
// identical Authorization headers are all refused with 401.
TEST(DeviceHeartbeat, RefusesMissingAndWrongCredentials) {
    CoordinatorHarness harness;
    auto device = harness.registerDevice();
    auto account = harness.createAccount("conta@exemplo.com.br");
    struct Case {
        const char* name;
        Headers headers;
        int status;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"no credential", {}, 401, "device_auth_required"},
        {"unknown token", CoordinatorHarness::bearer(std::string(64, 'a')), 401, "unauthorized"},
        {"token in capitals", CoordinatorHarness::bearer([&] {
             std::string t = device.presenceToken;
             for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return t;
         }()),
         401, "unauthorized"},
        {"another scheme", {{"Authorization", "Basic " + device.presenceToken}}, 401, "unauthorized"},
        {"account token instead", CoordinatorHarness::bearer(account.token), 401, "unauthorized"},
        {"two credentials",
         {{"Authorization", "Bearer " + device.presenceToken}, {"Authorization", "Bearer " + device.presenceToken}},
         401, "unauthorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = harness.post("devices/heartbeat.php", std::string(), c.headers, "");
        EXPECT_EQ(reply.status, c.status) << reply.text;
        EXPECT_EQ(reply.error(), c.code);
    }
    // A body with any member is refused. Only an empty body or {} is accepted.
    auto withBody = harness.post("devices/heartbeat.php", Json{{"status", "x"}}, CoordinatorHarness::bearer(device.presenceToken));
    EXPECT_EQ(withBody.status, 400);
    EXPECT_EQ(withBody.error(), "invalid_request");
}

// Unknown paths get 404 not_found, and a GET to the POST-only register.php gets 405
// method_not_allowed, both inside the usual envelope with `ok` false.
TEST(ApiRouting, AnswersUnknownPathsAndMethodsWithTheEnvelope) {
    CoordinatorHarness harness;
    auto unknown = harness.get("devices/none.php");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.error(), "not_found");
    auto wrongMethod = harness.get("devices/register.php");
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_EQ(wrongMethod.error(), "method_not_allowed");
    EXPECT_EQ(wrongMethod.json["ok"], false);
}

}  // namespace
}  // namespace quillmora::testing
