#pragma once
// A real coturn for tests. The relay address must not be loopback (the TURN probe
// refuses those), so coturn and whatever talks to it run inside a network namespace
// of their own: the test runs its own program again under `unshare --net`, and the
// copy gives `lo` the address 198.18.0.1. Nothing leaves the namespace.

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace quillmora::testing {

inline constexpr const char* coturnAddress = "198.18.0.1";
inline constexpr const char* coturnEndpoint = "198.18.0.1:3478";
inline constexpr const char* coturnRealm = "quillmora.test";

// True in the copy of the test program that runs inside the namespace.
bool insideTestNamespace();

// Outside: runs this program again inside a new network namespace with only the test
// `gtestFilter`, and fails the current test when that run fails. Skips the test, with
// a message on standard error, where namespaces cannot be created.
void runInsideNewNetworkNamespace(const std::string& gtestFilter);

// Inside: brings `lo` up and gives it 198.18.0.1 (fails the test otherwise).
void prepareNamespaceLoopback(const std::filesystem::path& scratch);

// Inside: coturn on 198.18.0.1:3478 relaying from the same address, checking TURN REST
// credentials made with `secret`; its files live in `folder`. Waits until it answers.
std::optional<ChildProcess> startCoturn(const std::filesystem::path& folder, const std::string& secret);

std::string readTextFile(const std::filesystem::path& path);

}  // namespace quillmora::testing
