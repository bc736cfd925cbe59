/*
 * Tests resolveUDPv4 parsing of "IPv4-or-name:port" strings and UDPSocket behavior against a
 * ScriptedUDPServer on loopback. The socket tests cover sending, receiving into a fixed buffer,
 * deadlines set through setDeadline, cancellation through a stop token, refusal from a closed
 * port, and calls after close(). A receive failure carries a deadlineExpired flag that separates
 * timeouts and stops from every other error.
 */
#include "platform/udp.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>

#include "tests/diagnostics/bounded_call.h"
#include "tests/diagnostics/scripted_udp_server.h"

namespace quillmora::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Outgoing;
using testing::ScriptedUDPServer;

// The port must be plain decimal in 1 to 65535 with no leading zeros, sign or spaces. IPv6 and
// bracketed forms are rejected.
TEST(ResolveUDPv4, TakesIPv4LiteralsAndNamesWithADecimalPort) {
    struct Case {
        std::string endpoint;
        std::array<std::uint8_t, 4> ip;
        std::uint16_t port;
    } cases[] = {
        {"127.0.0.1:3478", {127, 0, 0, 1}, 3478},
        {"198.18.0.1:1", {198, 18, 0, 1}, 1},
        {"203.0.113.9:65535", {203, 0, 113, 9}, 65535},
        {"localhost:3478", {127, 0, 0, 1}, 3478},
    };
    for (const auto& c : cases) {
        auto address = resolveUDPv4(c.endpoint, Clock::now() + 5s);
        ASSERT_TRUE(address.has_value()) << c.endpoint << ": " << address.error().message();
        EXPECT_EQ(address->ip, c.ip) << c.endpoint;
        EXPECT_EQ(address->port, c.port) << c.endpoint;
    }
    for (const char* endpoint : {"", "3478", "127.0.0.1", "127.0.0.1:", ":3478", "127.0.0.1:0", "127.0.0.1:65536",
                                 "127.0.0.1:003478", "127.0.0.1:-1", "127.0.0.1: 3478", "[::1]:3478", "::1:3478",
                                 "[127.0.0.1]:3478"}) {
        auto address = resolveUDPv4(endpoint, Clock::now() + 5s);
        EXPECT_FALSE(address.has_value()) << endpoint;
    }
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions returning
// void.
UDPSocket connectedTo(const ScriptedUDPServer& server) {
    auto address = resolveUDPv4(server.endpoint(), Clock::now() + 1s);
    EXPECT_TRUE(address.has_value());
    auto socket = UDPSocket::connect(*address);
    EXPECT_TRUE(socket.has_value());
    return std::move(*socket);
}

// The server echoes the request, then sends 3000 bytes; receive returns at most the buffer size,
// and the rest of the datagram is discarded.
TEST(UDPSocket, ExchangesDatagramsAndCutsLongOnesToTheBuffer) {
    ScriptedUDPServer server({[](ByteView request) {
        Bytes echo(request.begin(), request.end());
        return std::vector<Outgoing>{{echo}, {Bytes(3000, 0x5A)}};
    }});
    auto socket = connectedTo(server);
    socket.setDeadline(Clock::now() + 5s);
    ASSERT_TRUE(socket.send(toBytes("ping")).has_value());
    std::array<std::uint8_t, 1500> buffer{};
    auto got = testing::boundedCall([&] { return socket.receive(buffer); });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(asText(ByteView(buffer).first(*got)), "ping");
    got = testing::boundedCall([&] { return socket.receive(buffer); });
    ASSERT_TRUE(got.has_value());
    // The 3000-byte datagram is reported as 1500 bytes, the size of the buffer.
    EXPECT_EQ(*got, 1500u);
}

TEST(UDPSocket, TellsADeadlineFromOtherReceiveFailures) {
    ScriptedUDPServer silent({});
    auto socket = connectedTo(silent);
    std::array<std::uint8_t, 64> buffer{};

    // With no reply coming, receive must end when the 200 ms deadline passes and flag it as a
    // deadline expiry.
    socket.setDeadline(Clock::now() + 200ms);
    ASSERT_TRUE(socket.send(toBytes("x")).has_value());
    auto expired = testing::boundedCall([&] { return socket.receive(buffer); });
    ASSERT_FALSE(expired.has_value());
    EXPECT_TRUE(expired.error().deadlineExpired);

    // A deadline already past refuses the send too.
    ASSERT_FALSE(socket.send(toBytes("x")).has_value());

    std::stop_source stop;
    // The deadline is 60 s, but a stop requested after 100 ms must end the receive early; it is
    // reported the same way as an expired deadline.
    socket.setDeadline(Clock::now() + 60s, stop.get_token());
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    auto stopped = testing::boundedCall([&] { return socket.receive(buffer); }, std::chrono::seconds(5));
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().deadlineExpired);

    // Connecting a UDP socket to a closed port succeeds and so does the send; the refusal appears
    // only on the following receive.
    auto closed = UDPSocket::connect({{127, 0, 0, 1}, testing::closedLoopbackPort()});
    ASSERT_TRUE(closed.has_value());
    closed->setDeadline(Clock::now() + 5s);
    ASSERT_TRUE(closed->send(toBytes("x")).has_value());
    auto refused = testing::boundedCall([&] { return closed->receive(buffer); });
    ASSERT_FALSE(refused.has_value());
    // A refusal is not a timeout, so the flag stays false and the system error text is kept.
    EXPECT_FALSE(refused.error().deadlineExpired);
    EXPECT_EQ(refused.error().error.message(), "Connection refused");

    closed->close();
    auto afterClose = closed->receive(buffer);
    ASSERT_FALSE(afterClose.has_value());
    // After close, receive and send both fail, and the failure is not reported as a deadline
    // expiry.
    EXPECT_FALSE(afterClose.error().deadlineExpired);
    EXPECT_FALSE(closed->send(toBytes("x")).has_value());
}

}  // namespace
}  // namespace quillmora::platform
