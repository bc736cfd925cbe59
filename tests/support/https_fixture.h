#pragma once
// What HTTPS tests share: the per-run certificate authority, settings that
// point at a scripted server, a loopback port nobody listens on, and a hang guard.

#include <chrono>
#include <string>

#include "core/settings.h"
#include "tests/support/scripted_tls_server.h"
#include "tests/support/test_ca.h"

namespace quillmora::testing {

// One authority for the whole test program.
const TestCA& sharedTestCA();

// serverHost "127.0.0.1:<port>" of the server, trusting the shared authority.
Settings settingsFor(const ScriptedTLSServer& server);

// A loopback port held bound but not listening, so a connection to it is refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// Far more than any bounded exchange needs: only a hang exceeds it.
inline constexpr std::chrono::seconds hangMargin{3};

inline std::chrono::steady_clock::duration elapsedSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
}

}  // namespace quillmora::testing
