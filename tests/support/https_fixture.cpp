/*
 * Keeps the shared test authority as a function-local static, built once on first use. ClosedPort
 * binds an ephemeral loopback TCP port but never calls listen on it.
 */
#include "tests/support/https_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace quillmora::testing {

const TestCA& sharedTestCA() {
    static const TestCA authority;
    return authority;
}

Settings settingsFor(const ScriptedTLSServer& server) {
    return Settings{server.hostAndPort(), "", sharedTestCA().certificateFile().string()};
}

ClosedPort::ClosedPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose a port, and getsockname reads the choice back. Any failure
    // aborts the whole test program.
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { close(socket_); }

}  // namespace quillmora::testing
