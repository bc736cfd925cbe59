/*
 * Runs coturn tests inside a private network namespace. The outer test first checks that
 * turnserver and unshare work. It then runs this same test binary again under unshare, with a
 * gtest filter and insideVariable set, and passes on that run's log and exit code. The inner copy
 * sees insideTestNamespace() as true, calls prepareNamespaceLoopback and then startCoturn; coturn
 * binds coturnAddress on lo. startCoturn returns only after a STUN Binding probe gets an answer.
 */
#include "tests/support/coturn_namespace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "diagnostics/stun_probe.h"
#include "tests/support/temp_folder.h"

namespace quillmora::testing {
namespace {

using namespace std::chrono_literals;

// Set for the copy of the test program that runs inside the namespace.
constexpr const char* insideVariable = "QUILLMORA_TEST_INSIDE_NETNS";

// How to enter a new network namespace from here: plain for root, with a user
// namespace otherwise.
std::vector<std::string> unshareCommand(const std::filesystem::path& unshare) {
    // Root can create the network namespace directly; other users get --map-root-user, which adds
    // a user namespace in which they are mapped to root.
    if (::geteuid() == 0) return {unshare.string(), "--net", "--"};
    return {unshare.string(), "--net", "--map-root-user", "--"};
}

// Polls with Binding requests until coturn answers (at most about ten seconds).
bool waitUntilListening() {
    // Each of the 50 attempts costs up to one 200 ms probe deadline plus a 200 ms pause.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (probeSTUNEndpoint(Deadline::in(200ms), coturnEndpoint)) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

}  // namespace

std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the variable's presence matters, not its value.
bool insideTestNamespace() { return std::getenv(insideVariable) != nullptr; }

void runInsideNewNetworkNamespace(const std::string& gtestFilter) {
    // A missing coturn fails the test, unlike missing namespace support, which skips it below.
    ASSERT_TRUE(findProgram("turnserver")) << "coturn is missing: run scripts/install-deps.sh";
    TempFolder folder;
    auto unshare = findProgram("unshare");
    std::vector<std::string> command;
    std::string unavailable;
    if (!unshare) {
        unavailable = "unshare not found";
    } else {
        command = unshareCommand(*unshare);
        // A trial run of /bin/true with the same prefix finds out early whether namespaces can be
        // created here; a nullopt from runProgram also counts as failure.
        auto check = command;
        check.push_back("/bin/true");
        if (runProgram(check, folder.path() / "unshare.log", 10s) != 0)
            unavailable = "unshare failed: " + readTextFile(folder.path() / "unshare.log");
    }
    if (!unavailable.empty()) {
        std::cerr << "SKIPPED coturn test: network namespaces cannot be created here (" << unavailable << ")\n";
        GTEST_SKIP() << "network namespaces cannot be created here: " << unavailable;
    }
    ::setenv(insideVariable, "1", 1);
    // /proc/self/exe resolves to this test binary, so the child runs the same tests.
    command.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    command.push_back("--gtest_filter=" + gtestFilter);
    // If the inner run passes the 180 s limit it is killed and exitCode is nullopt, which fails
    // the check below.
    auto exitCode = runProgram(command, folder.path() / "inside.log", 180s);
    ::unsetenv(insideVariable);
    // The inner run wrote to a file, so its output is copied here into this test's log.
    std::cout << readTextFile(folder.path() / "inside.log");
    EXPECT_EQ(exitCode, 0) << "the run inside the namespace failed";
}

void prepareNamespaceLoopback(const std::filesystem::path& scratch) {
    auto ip = findProgram("ip");
    ASSERT_TRUE(ip) << "ip (iproute2) not found";
    // In a fresh network namespace the loopback interface starts out down.
    ASSERT_EQ(runProgram({ip->string(), "link", "set", "lo", "up"}, scratch / "ip.log", 10s), 0);
    // The /32 address adds coturnAddress to lo alone, giving coturn a non-loopback address that
    // stays inside the namespace.
    ASSERT_EQ(runProgram({ip->string(), "addr", "add", std::string(coturnAddress) + "/32", "dev", "lo"},
                         scratch / "ip.log", 10s),
              0)
        << readTextFile(scratch / "ip.log");
}

std::optional<ChildProcess> startCoturn(const std::filesystem::path& folder, const std::string& secret) {
    auto turnserver = findProgram("turnserver");
    if (!turnserver) return std::nullopt;
    // An empty config file is created for -c; every setting comes from the command line.
    std::ofstream(folder / "turnserver.conf").close();
    auto coturn = ChildProcess::start(
        {turnserver->string(), "-c", (folder / "turnserver.conf").string(), "--listening-ip", coturnAddress,
         "--relay-ip", coturnAddress, "--listening-port", "3478", "--min-port", "49152", "--max-port", "49252",
         "--use-auth-secret", "--static-auth-secret", secret, "--realm", coturnRealm, "--no-tls", "--no-dtls",
         "--no-cli", "--no-tcp-relay", "--userdb", (folder / "turndb").string(), "--pidfile",
         (folder / "turn.pid").string(), "--log-file", "stdout", "--simple-log"},
        folder / "turn.log");
    // On failure the local ChildProcess is destroyed on return, and its destructor stops coturn.
    if (!coturn || !waitUntilListening()) return std::nullopt;
    return coturn;
}

}  // namespace quillmora::testing
