#pragma once
// A coordination server in this process, on 127.0.0.1 with a port chosen by the
// system, a certificate from a per-run authority and an in-memory database, driven
// over real HTTPS by the program's own client. Helpers perform the common steps
// (register, create an account through the portal, log in, link) through the API.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "coordinator/https_server.h"
#include "server/http_client.h"
#include "tests/coordinator/manual_clock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_ca.h"

namespace quillmora::testing {

using Json = nlohmann::json;
using Headers = std::vector<HTTPHeader>;

struct ApiReply {
    int status = 0;
    std::string text;
    Json json;  // discarded when the body is not JSON

    std::string error() const { return json.is_object() ? json.value("error", std::string("<none>")) : "<not json>"; }
    bool ok() const { return json.is_object() && json.value("ok", false); }
};

// A registered computer: what the program keeps after registration.
struct TestDevice {
    std::string uuid;
    std::string quillmoraID;
    std::string fingerprint;
    std::string publicKey;  // base64 of the 72-byte blob
    std::string presenceToken;
};

struct TestAccount {
    std::string email;
    std::string password;
    std::string token;  // access token after login
    std::string uuid;
};

// A fresh P-256 key as the program sends it: base64 of "ECS1", 32, X, Y.
std::string newDevicePublicKey();

// Defaults for tests: cheap password hashing, development mode on (verification
// links on the page), no access log.
coordinator::Policy testPolicy();

class CoordinatorHarness {
public:
    explicit CoordinatorHarness(coordinator::Policy policy = testPolicy());
    ~CoordinatorHarness();

    ManualClock clock;

    int port() const { return server_->port(); }
    Settings settings() const;

    // `path` is relative to the API base ("devices/register.php") unless it begins
    // with "/".
    ApiReply get(const std::string& path, const Headers& headers = {});
    ApiReply post(const std::string& path, const std::string& body, const Headers& headers = {},
                  const std::string& contentType = "application/json");
    ApiReply post(const std::string& path, const Json& body, const Headers& headers = {});

    TestDevice registerDevice(const std::string& name = "estacao-teste");
    // An account made through the portal; its e-mail is verified through the link
    // that development mode shows, unless `verified` is false. Logged in.
    TestAccount createAccount(const std::string& email, bool verified = true,
                              const std::string& password = "senha-de-teste-123");
    std::string login(const std::string& email, const std::string& password);
    void link(const TestAccount& account, const TestDevice& device);
    void heartbeat(const TestDevice& device);

    static Headers bearer(const std::string& token);
    static Headers pair(const TestDevice& device, const TestAccount& account);

    std::vector<std::string> logLines();

private:
    TestCA ca_;
    TempFolder folder_;
    std::mutex logMu_;
    std::vector<std::string> log_;
    std::unique_ptr<coordinator::CoordinatorServer> server_;
};

// Two computers linked to one verified, logged-in account: the usual cast of the
// connection tests. `host` is the target of requests, `controller` the requester.
struct LinkedPair {
    explicit LinkedPair(CoordinatorHarness& harness, const std::string& email = "dona@exemplo.com.br");
    TestAccount account;
    TestDevice host;
    TestDevice controller;

    Headers hostHeaders() const { return CoordinatorHarness::pair(host, account); }
    Headers controllerHeaders() const { return CoordinatorHarness::pair(controller, account); }

    // controller → host; returns the request UUID.
    std::string request(CoordinatorHarness& harness) const;
    // request, then the host accepts; returns the session UUID.
    std::string openSession(CoordinatorHarness& harness) const;
};

}  // namespace quillmora::testing
