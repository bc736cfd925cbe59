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
#include "tests/diagnostics/child_process.h"
#include "tests/support/temp_folder.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::findProgram;
using testing::runProgram;

// Set for the copy of this program that runs inside the namespace.
constexpr const char* kInsideVariable = "QUILLMORA_TEST_INSIDE_NETNS";
constexpr const char* kServerAddress = "198.18.0.1";
constexpr const char* kEndpoint = "198.18.0.1:3478";
constexpr const char* kRealm = "quillmora.test";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

// coturn in the namespace, answering on 198.18.0.1:3478 and relaying from the same
// address, with the REST secret; its files live in `folder`.
std::optional<ChildProcess> startCoturn(const std::filesystem::path& folder, const std::string& secret) {
    auto turnserver = findProgram("turnserver");
    if (!turnserver) return std::nullopt;
    std::ofstream(folder / "turnserver.conf").close();
    return ChildProcess::start(
        {turnserver->string(), "-c", (folder / "turnserver.conf").string(), "--listening-ip", kServerAddress,
         "--relay-ip", kServerAddress, "--listening-port", "3478", "--min-port", "49152", "--max-port", "49252",
         "--use-auth-secret", "--static-auth-secret", secret, "--realm", kRealm, "--no-tls", "--no-dtls", "--no-cli",
         "--no-tcp-relay", "--userdb", (folder / "turndb").string(), "--pidfile", (folder / "turn.pid").string(),
         "--log-file", "stdout", "--simple-log"},
        folder / "turn.log");
}

// Polls with Binding requests until coturn answers (at most about ten seconds).
bool waitUntilListening() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (probeSTUNEndpoint(Deadline::in(200ms), kEndpoint)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The test proper, inside the namespace.
void probeCoturnInsideNamespace() {
    testing::TempFolder folder;
    auto ip = findProgram("ip");
    ASSERT_TRUE(ip) << "ip (iproute2) not found";
    ASSERT_EQ(runProgram({ip->string(), "link", "set", "lo", "up"}, folder.path() / "ip.log", 10s), 0);
    ASSERT_EQ(runProgram({ip->string(), "addr", "add", "198.18.0.1/32", "dev", "lo"}, folder.path() / "ip.log", 10s), 0)
        << readFile(folder.path() / "ip.log");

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
    auto coturn = startCoturn(folder.path(), secret);
    ASSERT_TRUE(coturn.has_value()) << "coturn could not be started";
    ASSERT_TRUE(waitUntilListening()) << "coturn did not answer; its log:\n" << readFile(folder.path() / "turn.log");

    Settings settings{"", kEndpoint, ""};
    auto rtt = probeSTUN(Deadline::in(5s), kEndpoint, settings);
    ASSERT_TRUE(rtt.has_value()) << rtt.error().message();
    EXPECT_GT(rtt->count(), 0);

    auto good = restCredentials(secret, std::time(nullptr) + 3600);
    auto allocation = probeTURN(Deadline::in(14s), kEndpoint, good.username, good.credential, settings);
    ASSERT_TRUE(allocation.has_value()) << allocation.error().message() << "\n" << readFile(folder.path() / "turn.log");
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
        auto result = probeTURN(Deadline::in(14s), kEndpoint, credentials.username, credentials.credential, settings);
        ASSERT_FALSE(result.has_value()) << credentials.username;
        EXPECT_EQ(result.error().message(), refused) << credentials.username;
    }

    pid_t pid = coturn->pid();
    EXPECT_EQ(readFile(folder.path() / "turn.pid").find(std::to_string(pid)), 0u) << "pidfile names another process";
    EXPECT_TRUE(coturn->stop()) << "coturn did not end on SIGTERM";
}

// How to enter a new network namespace from here: plain for root, with a user
// namespace otherwise.
std::vector<std::string> unshareCommand(const std::filesystem::path& unshare) {
    if (::geteuid() == 0) return {unshare.string(), "--net", "--"};
    return {unshare.string(), "--net", "--map-root-user", "--"};
}

TEST(Coturn, BindingAndAuthenticatedAllocationInANetworkNamespace) {
    if (std::getenv(kInsideVariable) != nullptr) {
        probeCoturnInsideNamespace();
        return;
    }
    ASSERT_TRUE(findProgram("turnserver")) << "coturn is missing: run scripts/install-deps.sh";

    testing::TempFolder folder;
    auto unshare = findProgram("unshare");
    std::vector<std::string> command;
    std::string unavailable;
    if (!unshare) {
        unavailable = "unshare not found";
    } else {
        command = unshareCommand(*unshare);
        auto check = command;
        check.push_back("/bin/true");
        if (runProgram(check, folder.path() / "unshare.log", 10s) != 0)
            unavailable = "unshare failed: " + readFile(folder.path() / "unshare.log");
    }
    if (!unavailable.empty()) {
        std::cerr << "SKIPPED coturn test: network namespaces cannot be created here (" << unavailable << ")\n";
        GTEST_SKIP() << "network namespaces cannot be created here: " << unavailable;
    }

    // This program again, inside the namespace, running only this test.
    ::setenv(kInsideVariable, "1", 1);
    command.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    command.push_back("--gtest_filter=Coturn.BindingAndAuthenticatedAllocationInANetworkNamespace");
    auto exitCode = runProgram(command, folder.path() / "inside.log", 120s);
    ::unsetenv(kInsideVariable);
    std::string output = readFile(folder.path() / "inside.log");
    std::cout << output;
    EXPECT_EQ(exitCode, 0) << "the run inside the namespace failed";
}

}  // namespace
}  // namespace quillmora
