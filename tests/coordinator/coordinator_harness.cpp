/*
 * Runs a coordination server inside the test process and wraps its HTTPS API for tests. The
 * constructor writes the per-run authority's server certificate and key into a temporary folder,
 * then starts the server with an in-memory database, the harness's ManualClock and a log sink. get
 * and post turn API-relative paths into URLs on localhost with the server's port and send them
 * through the program's HTTP client. Each reply then passes through toApiReply, which checks the
 * response envelope. The step helpers chain these calls, record failures with ADD_FAILURE and
 * return partly filled results instead of throwing, and LinkedPair builds on them.
 */
#include "tests/coordinator/coordinator_harness.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "common/bytes.h"
#include "common/crypto.h"

namespace quillmora::testing {
namespace {

// Binary mode writes the PEM bytes without newline translation.
void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// On a transport failure this records a test failure and returns a reply with status 0 and no
// JSON, so the caller's status checks fail instead of crashing.
ApiReply toApiReply(const std::expected<HTTPReply, TransportFailure>& sent) {
    ApiReply reply;
    if (!sent) {
        ADD_FAILURE() << "no reply: " << sent.error().reason;
        return reply;
    }
    reply.status = sent->status;
    reply.text = sent->body;
    // Parsing without exceptions yields a discarded value for a body that is not JSON. That value
    // fails is_object, so error() reports "<not json>".
    reply.json = Json::parse(reply.text, nullptr, /*allow_exceptions=*/false);
    // Every API reply, whatever the test checks besides, carries the envelope, and its
    // error is a code the program will show.
    if (reply.json.is_object()) {
        // Runs for every object reply. `ok` must be a boolean, and `error` a string of lowercase
        // letters and underscores. The empty string matches too, which successful replies carry.
        EXPECT_TRUE(reply.json.contains("ok") && reply.json["ok"].is_boolean()) << reply.text.substr(0, 200);
        EXPECT_TRUE(reply.json.contains("error") && reply.json["error"].is_string() &&
                    std::regex_match(reply.json["error"].get<std::string>(), std::regex("[a-z_]*")))
            << reply.text.substr(0, 200);
    }
    return reply;
}

}  // namespace

// Returns an empty string and records a failure if key generation fails, or if OpenSSL's public
// point is not the 65-byte uncompressed form starting with 0x04.
std::string newDevicePublicKey() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::uint8_t point[65] = {};
    std::size_t length = 0;
    if (!key || EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 ||
        length != 65 || point[0] != 0x04) {
        ADD_FAILURE() << "P-256 key generation failed";
        return {};
    }
    // The blob is "ECS1", then 32 as a little-endian 4-byte length, then X and Y of 32 bytes each:
    // 8 + 64 = 72 bytes, which base64-encodes to 96 characters.
    Bytes blob = {'E', 'C', 'S', '1', 32, 0, 0, 0};
    // point + 1 skips the 0x04 prefix, so only X and Y are copied.
    blob.insert(blob.end(), point + 1, point + 65);
    return crypto::base64Encode(blob);
}

coordinator::Policy testPolicy() {
    coordinator::Policy policy;
    // 1000 iterations keeps password hashing cheap. Development mode puts the verification link on
    // the portal page, and createAccount depends on that link.
    policy.passwordIterations = 1000;
    policy.devMode = true;
    return policy;
}

// ca_ and folder_ are declared before server_, so the certificate files exist before the server
// starts.
CoordinatorHarness::CoordinatorHarness(coordinator::Policy policy) {
    auto certificate = folder_.path() / "server.pem";
    auto key = folder_.path() / "server-key.pem";
    writeFile(certificate, ca_.server().certificatePEM);
    writeFile(key, ca_.server().keyPEM);

    coordinator::ServerConfig config;
    config.host = "127.0.0.1";
    // Port 0 lets the system pick a free port, which port() reads back from the server.
    config.port = 0;
    config.certificateFile = certificate.string();
    config.privateKeyFile = key.string();
    config.databasePath = ":memory:";
    config.policy = std::move(policy);
    config.threads = 4;
    config.accessLog = false;
    config.clock = &clock;
    // The sink can be called from the server's four threads, so it takes logMu_, and logLines
    // takes the same lock.
    config.logSink = [this](std::string_view line) {
        std::lock_guard lock(logMu_);
        log_.emplace_back(line);
    };
    auto started = coordinator::CoordinatorServer::start(std::move(config));
    if (!started) {
        ADD_FAILURE() << "server did not start: " << started.error().message();
        // Every test needs a running server, so a failed start ends the process instead of letting
        // the test continue.
        std::abort();
    }
    server_ = std::move(*started);
}

// stop() runs in the destructor body, before any member is destroyed, while the clock and the log
// the server uses still exist.
CoordinatorHarness::~CoordinatorHarness() { server_->stop(); }

// The client gets the per-run authority's certificate file, so it can accept the server's
// certificate.
Settings CoordinatorHarness::settings() const {
    return Settings{"localhost:" + std::to_string(port()), "127.0.0.1:3478", ca_.certificateFile().string()};
}

// Uses a 10-second deadline and caps the reply body at 1 << 20 = 1,048,576 bytes. Each call builds
// a new client from settings().
ApiReply CoordinatorHarness::get(const std::string& path, const Headers& headers) {
    std::string full = path.starts_with("/") ? path : "/quillmora/api/v1/" + path;
    auto request = makeHTTPRequest("GET", "https://localhost:" + std::to_string(port()) + full, headers);
    if (!request) {
        ADD_FAILURE() << request.error().message();
        return {};
    }
    auto s = settings();
    return toApiReply(makeHTTPClient(s).send(*request, Deadline::in(std::chrono::seconds(10)), 1 << 20));
}

// Works on a copy of the headers. Content-Type is added only when the content type is non-empty,
// so heartbeat and logout pass "" to send none.
ApiReply CoordinatorHarness::post(const std::string& path, const std::string& body, const Headers& headers,
                                  const std::string& contentType) {
    std::string full = path.starts_with("/") ? path : "/quillmora/api/v1/" + path;
    Headers all = headers;
    if (!contentType.empty()) all.push_back({"Content-Type", contentType});
    auto request = makeHTTPRequest("POST", "https://localhost:" + std::to_string(port()) + full, all, body);
    if (!request) {
        ADD_FAILURE() << request.error().message();
        return {};
    }
    auto s = settings();
    return toApiReply(makeHTTPClient(s).send(*request, Deadline::in(std::chrono::seconds(10)), 1 << 20));
}

// Serialises the body and keeps the default application/json content type.
ApiReply CoordinatorHarness::post(const std::string& path, const Json& body, const Headers& headers) {
    return post(path, body.dump(), headers);
}

// The key is generated and stored before the request, so a refused registration still returns it.
// The identity fields and token are filled only on a 200 reply with ok true.
TestDevice CoordinatorHarness::registerDevice(const std::string& name) {
    TestDevice device;
    device.publicKey = newDevicePublicKey();
    auto reply = post("devices/register.php",
                      Json{{"device_name", name}, {"platform", "linux-beta"}, {"public_key", device.publicKey}});
    if (reply.status != 200 || !reply.ok()) {
        ADD_FAILURE() << "registration refused: " << reply.status << " " << reply.text;
        return device;
    }
    device.uuid = reply.json["device_uuid"];
    device.quillmoraID = reply.json["quillmora_id"];
    device.fingerprint = reply.json["fingerprint"];
    device.presenceToken = reply.json["presence_token"];
    return device;
}

// Creates the account through the portal form. The absolute "/quillmora/" path bypasses the API
// base. The page must contain a verification link with a 64-hex-digit token. With `verified` false
// the link is not followed, but login still runs. The uuid is "" if me.php does not return one.
TestAccount CoordinatorHarness::createAccount(const std::string& email, bool verified, const std::string& password) {
    TestAccount account{email, password, "", ""};
    std::string form = "name=Conta+de+Teste&email=" + email + "&password=" + password + "&password_confirm=" + password;
    auto page = post("/quillmora/", form, {}, "application/x-www-form-urlencoded");
    std::smatch link;
    if (page.status != 200 || !std::regex_search(page.text, link, std::regex("/quillmora/verify\\?token=[0-9a-f]{64}"))) {
        ADD_FAILURE() << "portal did not create the account: " << page.status << " " << page.text;
        return account;
    }
    if (verified) {
        auto done = get(link.str());
        if (done.status != 200) ADD_FAILURE() << "verification refused: " << done.status;
    }
    account.token = login(email, password);
    auto me = get("account/me.php", bearer(account.token));
    account.uuid = me.json.value("uuid", "");
    return account;
}

// Returns "" when the login is refused, after recording the failure.
std::string CoordinatorHarness::login(const std::string& email, const std::string& password) {
    auto reply = post("auth/login.php", Json{{"email", email}, {"password", password}});
    if (reply.status != 200 || !reply.ok()) {
        ADD_FAILURE() << "login refused: " << reply.status << " " << reply.text;
        return {};
    }
    return reply.json["access_token"];
}

// The device proves itself in the body with its presence token and UUID, and the account proves
// itself with the bearer header.
void CoordinatorHarness::link(const TestAccount& account, const TestDevice& device) {
    auto reply = post("account/link_device.php",
                      Json{{"device_token", device.presenceToken}, {"device_uuid", device.uuid}}, bearer(account.token));
    if (reply.status != 200 || !reply.ok()) ADD_FAILURE() << "link refused: " << reply.status << " " << reply.text;
}

void CoordinatorHarness::heartbeat(const TestDevice& device) {
    // Sent with an empty body and no Content-Type. Only the status is checked.
    auto reply = post("devices/heartbeat.php", std::string(), bearer(device.presenceToken), "");
    if (reply.status != 200) ADD_FAILURE() << "heartbeat refused: " << reply.status << " " << reply.text;
}

Headers CoordinatorHarness::bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

Headers CoordinatorHarness::pair(const TestDevice& device, const TestAccount& account) {
    // The two headers that every connection endpoint requires: the device token as a bearer token,
    // and the raw account token.
    return {{"Authorization", "Bearer " + device.presenceToken}, {"X-Quillmora-Account", account.token}};
}

std::vector<std::string> CoordinatorHarness::logLines() {
    std::lock_guard lock(logMu_);
    // Returns a copy taken under the lock, so the server can keep logging while the caller reads.
    return log_;
}

// One account, then the host and then the controller, both linked to that account.
LinkedPair::LinkedPair(CoordinatorHarness& harness, const std::string& email) {
    account = harness.createAccount(email);
    host = harness.registerDevice("computador-host");
    controller = harness.registerDevice("computador-controle");
    harness.link(account, host);
    harness.link(account, controller);
}

std::string LinkedPair::request(CoordinatorHarness& harness) const {
    auto reply = harness.post("connections/request.php", Json{{"target_quillmora_id", host.quillmoraID}},
                              controllerHeaders());
    if (reply.status != 201) ADD_FAILURE() << "request refused: " << reply.status << " " << reply.text;
    // Returns "" when the reply is not a JSON object. A refusal is recorded but does not stop the
    // test.
    return reply.json.is_object() ? reply.json.value("request_uuid", "") : "";
}

std::string LinkedPair::openSession(CoordinatorHarness& harness) const {
    std::string requestUUID = request(harness);
    // If request() failed, its empty UUID makes this step fail too, and the session UUID comes
    // back "".
    auto reply = harness.post("connections/respond.php", Json{{"decision", "accepted"}, {"request_uuid", requestUUID}},
                              hostHeaders());
    if (reply.status != 200) ADD_FAILURE() << "accept refused: " << reply.status << " " << reply.text;
    return reply.json.is_object() ? reply.json.value("session_uuid", "") : "";
}

}  // namespace quillmora::testing
