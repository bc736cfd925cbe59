#pragma once
// A UDP server on 127.0.0.1 that answers the n-th datagram it receives with what the
// n-th step of its script returns: any number of datagrams, each after an optional
// delay, so tests can send stray, malformed, late or no replies. Datagrams beyond
// the script get no reply. Every datagram received is recorded.
//
// One thread serves the socket; every wait is bounded, and stop() (or the destructor)
// ends it, then records whatever was still queued.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"

namespace quillmora::testing {

struct Outgoing {
    Bytes datagram;
    std::chrono::milliseconds delay{0};  // before this datagram is sent
};

using ScriptStep = std::function<std::vector<Outgoing>(ByteView request)>;

class ScriptedUDPServer {
public:
    explicit ScriptedUDPServer(std::vector<ScriptStep> script);
    ~ScriptedUDPServer();
    ScriptedUDPServer(const ScriptedUDPServer&) = delete;
    ScriptedUDPServer& operator=(const ScriptedUDPServer&) = delete;

    // "127.0.0.1:<port>"
    std::string endpoint() const;
    std::uint16_t port() const { return port_; }

    void stop();
    // Every datagram received so far (call stop() first to include those still queued).
    std::vector<Bytes> requests() const;

private:
    void serve();
    void receiveOne();
    void drain();

    int descriptor_ = -1;
    std::uint16_t port_ = 0;
    std::vector<ScriptStep> script_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mu_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

// A UDP port on 127.0.0.1 that nothing listens on (bound, then released).
std::uint16_t closedLoopbackPort();

}  // namespace quillmora::testing
