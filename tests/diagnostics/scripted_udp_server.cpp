/*
 * The constructor binds a loopback socket on a kernel-chosen port and starts serve on a thread,
 * which polls in 10 ms slices until stopping_ is set. receiveOne records each datagram under mu_
 * and answers the n-th with the n-th script step. stop joins the thread once, then drains anything
 * still queued into requests_.
 */
#include "tests/diagnostics/scripted_udp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace quillmora::testing {
namespace {

constexpr auto kSlice = std::chrono::milliseconds(10);

// Binding to port 0 lets the kernel pick a free port, read back through getsockname; any failure
// aborts, as the tests cannot run without the socket.
int boundLoopbackSocket(std::uint16_t& port) {
    int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) std::abort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return descriptor;
}

}  // namespace

ScriptedUDPServer::ScriptedUDPServer(std::vector<ScriptStep> script) : script_(std::move(script)) {
    descriptor_ = boundLoopbackSocket(port_);
    // The thread starts last, after descriptor_ and port_ are set, since serve reads descriptor_.
    thread_ = std::thread([this] { serve(); });
}

ScriptedUDPServer::~ScriptedUDPServer() {
    stop();
    ::close(descriptor_);
}

std::string ScriptedUDPServer::endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

void ScriptedUDPServer::stop() {
    // exchange makes a second stop, such as the destructor's after a test's own, return without
    // joining again.
    if (stopping_.exchange(true)) return;
    thread_.join();
    // Runs after join, so only this thread reads the socket now.
    drain();
}

std::vector<Bytes> ScriptedUDPServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

void ScriptedUDPServer::serve() {
    while (!stopping_) {
        pollfd entry{descriptor_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(kSlice.count())) > 0) receiveOne();
    }
}

void ScriptedUDPServer::receiveOne() {
    std::uint8_t buffer[2048];
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    // Non-blocking, so a failed read just returns to the poll loop; a datagram over 2048 bytes is
    // recorded truncated.
    ssize_t got = ::recvfrom(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer),
                             &peerSize);
    if (got < 0) return;
    Bytes request(buffer, buffer + got);
    std::size_t index;
    {
        std::lock_guard lock(mu_);
        // Taking the index and pushing under one lock makes it the datagram's position in
        // requests_, which selects the script step.
        index = requests_.size();
        requests_.push_back(request);
    }
    if (index >= script_.size()) return;
    for (const auto& out : script_[index](request)) {
        // Sleep in slices so stop() is never held up for long.
        for (auto waited = std::chrono::milliseconds(0); waited < out.delay && !stopping_; waited += kSlice)
            std::this_thread::sleep_for(kSlice);
        // A stop during a delay drops the rest of this step's datagrams.
        if (stopping_) return;
        ::sendto(descriptor_, out.datagram.data(), out.datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                 peerSize);
    }
}

void ScriptedUDPServer::drain() {
    std::uint8_t buffer[2048];
    while (true) {
        ssize_t got = ::recv(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) return;
        std::lock_guard lock(mu_);
        requests_.emplace_back(buffer, buffer + got);
    }
}

// Binding and closing at once gives a port the kernel just handed out and that nothing now listens
// on.
std::uint16_t closedLoopbackPort() {
    std::uint16_t port = 0;
    ::close(boundLoopbackSocket(port));
    return port;
}

}  // namespace quillmora::testing
