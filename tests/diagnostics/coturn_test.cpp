// The probes against a real coturn. The relay address must not be loopback (the
// probe refuses those), so coturn and the probes run inside a network namespace of
// their own: this test runs its own program again under `unshare --net`, where the
// copy gives `lo` the address 198.18.0.1 and talks to coturn there. Nothing leaves
// the namespace.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto.h"
#include "diagnostics/stun_probe.h"
#include "diagnostics/turn_probe.h"
#include "tests/support/coturn_namespace.h"
#include "tests/support/temp_folder.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;

// TURN REST credentials: "<expiry>:<name>" and base64 of HMAC-SHA-1 under the secret.
struct RestCredentials {
    std::string username;
    std::string credential;
};

RestCredentials restCredentials(const std::string& secret, std::time_t expiry) {
    std::string username = std::to_string(expiry) + ":quillmora-test";
    auto mac = crypto::hmacSHA1(asBytes(secret), asBytes(username));
    return {username, crypto::base64Encode(mac)};
}

// The test proper, inside the namespace.
void probeCoturnInsideNamespace() {
    testing::TempFolder folder;
    testing::prepareNamespaceLoopback(folder.path());

    // No route leads out of the namespace, so a socket to elsewhere cannot be opened.
    auto unrouted = probeSTUNEndpoint(Deadline::in(2s), "203.0.113.1:3478");
    ASSERT_FALSE(unrouted.has_value());
    EXPECT_EQ(unrouted.error().message(), "não foi possível abrir UDP para o STUN");
    auto unroutedTurn = probeTURNEndpoint(Deadline::in(2s), "203.0.113.1:3478", "1:abc", "credential");
    ASSERT_FALSE(unroutedTurn.has_value());
    EXPECT_EQ(unroutedTurn.error().message(), "não foi possível abrir UDP para TURN");

    auto secretBytes = crypto::randomBytes(16);
    ASSERT_TRUE(secretBytes.has_value());
    std::string secret = crypto::hexLower(*secretBytes);
    auto coturn = testing::startCoturn(folder.path(), secret);
    ASSERT_TRUE(coturn.has_value()) << "coturn did not start; its log:\n" << testing::readTextFile(folder.path() / "turn.log");

    Settings settings{"", testing::coturnEndpoint, ""};
    auto rtt = probeSTUN(Deadline::in(5s), testing::coturnEndpoint, settings);
    ASSERT_TRUE(rtt.has_value()) << rtt.error().message();
    EXPECT_GT(rtt->count(), 0);

    auto good = restCredentials(secret, std::time(nullptr) + 3600);
    auto allocation = probeTURN(Deadline::in(14s), testing::coturnEndpoint, good.username, good.credential, settings);
    ASSERT_TRUE(allocation.has_value()) << allocation.error().message() << "\n" << testing::readTextFile(folder.path() / "turn.log");
    EXPECT_EQ(allocation->relay.rfind("198.18.0.1:", 0), 0u) << allocation->relay;
    EXPECT_TRUE(allocation->released);
    std::cout << "coturn relay " << allocation->relay << " allocated in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(allocation->elapsed).count()
              << " ms and released\n";

    // coturn refuses a credential made with another secret, and an expired username.
    constexpr const char* refused = "TURN recusou autenticação; confira secret REST, realm e horário da VPS";
    auto forged = restCredentials("another secret", std::time(nullptr) + 3600);
    auto expired = restCredentials(secret, std::time(nullptr) - 60);
    for (const auto& credentials : {forged, expired}) {
        auto result = probeTURN(Deadline::in(14s), testing::coturnEndpoint, credentials.username, credentials.credential, settings);
        ASSERT_FALSE(result.has_value()) << credentials.username;
        EXPECT_EQ(result.error().message(), refused) << credentials.username;
    }

    pid_t pid = coturn->pid();
    EXPECT_EQ(testing::readTextFile(folder.path() / "turn.pid").find(std::to_string(pid)), 0u) << "pidfile names another process";
    EXPECT_TRUE(coturn->stop()) << "coturn did not end on SIGTERM";
}

TEST(Coturn, BindingAndAuthenticatedAllocationInANetworkNamespace) {
    if (testing::insideTestNamespace()) {
        probeCoturnInsideNamespace();
        return;
    }
    testing::runInsideNewNetworkNamespace("Coturn.BindingAndAuthenticatedAllocationInANetworkNamespace");
}

}  // namespace
}  // namespace quillmora
