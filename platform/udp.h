#pragma once
// UDP for the network diagnostics: IPv4 resolution of "host:port", one socket
// connected to that address, one deadline for its sends and receives, and receive
// failures that say whether the deadline ran out.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <stop_token>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace quillmora::platform {

struct UDPAddress {
    std::array<std::uint8_t, 4> ip{};
    std::uint16_t port = 0;
};

// Resolves "host:port" (an IPv4 literal or a name with an IPv4 address; the port a
// decimal number from 1 to 65535) to the first IPv4 address found. A name lookup
// gives up at `deadline` or when `stop` is requested. The error carries the reason.
Result<UDPAddress> resolveUDPv4(std::string_view endpoint, std::chrono::steady_clock::time_point deadline,
                                std::stop_token stop = {});

// Why a receive ended without a datagram.
struct UDPReceiveFailure {
    bool deadlineExpired = false;  // the deadline passed (or the stop token fired)
    Error error;                   // the system's reason otherwise
};

// A UDP socket connected to one peer, so only that peer's datagrams arrive.
// Closed on destruction.
class UDPSocket {
public:
    using Clock = std::chrono::steady_clock;

    static Result<UDPSocket> connect(const UDPAddress& peer);

    UDPSocket(UDPSocket&& other) noexcept;
    UDPSocket& operator=(UDPSocket&& other) noexcept;
    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;
    ~UDPSocket();

    // One point in time for every later send and receive; a stop request counts as
    // the deadline passing. Keeping it in the object cannot fail.
    void setDeadline(Clock::time_point deadline, std::stop_token stop = {});

    // Sends one datagram whole.
    Result<void> send(ByteView datagram);

    // Waits for the next datagram until the deadline and copies at most
    // buffer.size() bytes of it; returns how many were copied (the rest of a longer
    // datagram is dropped).
    std::expected<std::size_t, UDPReceiveFailure> receive(std::span<std::uint8_t> buffer);

    // Closes the socket now; later sends and receives fail.
    void close();

private:
    explicit UDPSocket(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
    Clock::time_point deadline_ = Clock::time_point::max();
    std::stop_token stop_;
};

}  // namespace quillmora::platform
