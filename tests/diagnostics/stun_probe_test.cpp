/*
 * Exercises probeSTUNEndpoint and probeSTUN against a ScriptedUDPServer, whose script runs one
 * step per request it receives; each step here builds its replies from the request's own
 * transaction ID, through answer and single. The tests check the bare request, the round-trip time
 * on success, that stray datagrams are skipped, and the exact error text for each failure: bad
 * replies, deadlines, a stop request, an unresolvable endpoint, a failed random source, and an
 * endpoint other than the expected one. Calls that could hang run inside boundedCall. Tests stop
 * the server before reading its recorded requests.
 */
#include "diagnostics/stun_probe.h"

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tests/diagnostics/bounded_call.h"
#include "tests/diagnostics/scripted_udp_server.h"
#include "tests/diagnostics/stun_test_data.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;
using testing::boundedCall;
using testing::hexBytes;
using testing::Outgoing;
using testing::ScriptedUDPServer;
using testing::ScriptStep;
using testing::stunReply;
using testing::transactionOf;

// Expected messages are compared as exact strings, so each constant must match the probe's text
// byte for byte; kNoAnswer covers silence, strays only, a late reply, the probe's own limit and a
// stop request alike.
constexpr const char* kNoAnswer = "STUN UDP sem resposta: rede/firewall pode bloquear UDP 3478";
constexpr const char* kNoAddress = "STUN respondeu sem endereço reflexivo válido";
constexpr const char* kBadLength = "resposta STUN com tamanho inválido";

const Bytes kMapped4 = hexBytes("0001 a147 e112a643");  // 192.0.2.1:32853, XORed
// The 20-byte XOR-MAPPED-ADDRESS value of family 2 from the published IPv6 sample.
const Bytes kMapped6 = hexBytes("0002 a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9");

using ReplyBuilder = std::function<std::vector<Outgoing>(const StunTransactionID&)>;

// Answers a request with what `build` makes of its transaction ID.
ScriptStep answer(ReplyBuilder build) {
    // The builder is captured by value, so the step stays valid after the caller's function is
    // gone.
    return [build](ByteView request) { return build(transactionOf(request)); };
}

// Wraps a builder of one reply into a list holding that single datagram.
ReplyBuilder single(std::function<Bytes(const StunTransactionID&)> build) {
    return [build](const StunTransactionID& txid) { return std::vector<Outgoing>{{build(txid)}}; };
}

// Binding success (0x0101) whose only attribute is XOR-MAPPED-ADDRESS (0x0020) holding kMapped4.
Bytes success(const StunTransactionID& txid) { return stunReply(0x0101, txid, {{0x0020, kMapped4}}); }

// XOR with 0xFF changes every bit of the last byte, so the result never equals the input ID.
StunTransactionID otherThan(StunTransactionID txid) {
    txid[11] ^= 0xFF;
    return txid;
}

// A reply whose length field is replaced by `declared`.
Bytes withDeclaredLength(Bytes reply, std::uint16_t declared) {
    // Header bytes 2 and 3 hold the attribute length, high byte first; for example, 16 gives 0x00
    // and 0x10, while success() really carries 12 bytes (a 4-byte attribute header plus 8 bytes of
    // value).
    reply[2] = static_cast<std::uint8_t>(declared >> 8);
    reply[3] = static_cast<std::uint8_t>(declared);
    return reply;
}

// The default 3 s limit is the probe's deadline; boundedCall separately guards against a hang.
Result<std::chrono::nanoseconds> probe(const std::string& endpoint, Deadline::Clock::duration limit = 3s) {
    return boundedCall([&] { return probeSTUNEndpoint(Deadline::in(limit), endpoint); });
}

TEST(ProbeSTUN, SendsOneBareBindingRequestAndTimesTheMatchingReply) {
    ScriptedUDPServer server({answer(single(success))});
    auto rtt = probe(server.endpoint());
    ASSERT_TRUE(rtt.has_value()) << rtt.error().message();
    EXPECT_GT(rtt->count(), 0);
    server.stop();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);  // sent once
    ASSERT_EQ(requests[0].size(), 20u);
    // Only the Binding type, the zero length and the magic cookie are fixed; bytes 8 to 19 are the
    // transaction ID and are not compared.
    EXPECT_EQ(Bytes(requests[0].begin(), requests[0].begin() + 8), hexBytes("0001 0000 2112a442"));
}

TEST(ProbeSTUN, AcceptsAnyUsableReflexiveAddress) {
    struct Case {
        const char* name;
        std::function<Bytes(const StunTransactionID&)> reply;
    } cases[] = {
        {"the published IPv4 sample",
         [](const StunTransactionID& txid) {
             Bytes sample = testing::rfcSampleIPv4Response();
             // The sample carries its own transaction ID, so the request's ID is copied over it at
             // offset 8 to make the reply match; its MESSAGE-INTEGRITY then no longer covers the
             // changed bytes, yet success is still expected.
             std::copy(txid.begin(), txid.end(), sample.begin() + 8);
             return sample;
         }},
        {"MAPPED-ADDRESS of family 1, length 8",
         [](const StunTransactionID& txid) {
             // Plain MAPPED-ADDRESS (0x0001), not XORed, is accepted too.
             return stunReply(0x0101, txid, {{0x0001, hexBytes("0001 0050 00000000")}});
         }},
        {"XOR-MAPPED-ADDRESS of family 2",
         [](const StunTransactionID& txid) { return stunReply(0x0101, txid, {{0x0020, kMapped6}}); }},
        {"address after other attributes, bytes past the declared length",
         [](const StunTransactionID& txid) {
             Bytes reply = stunReply(0x0101, txid, {{0x8022, toBytes("srv")}, {0x0020, kMapped4}});
             // Appended after stunReply has set the length, so these four bytes lie outside the
             // declared message and must be ignored.
             reply.insert(reply.end(), {0xde, 0xad, 0xbe, 0xef});
             return reply;
         }},
    };
    for (const auto& c : cases) {
        // A fresh server per case, so no reply from an earlier case can reach the next probe.
        ScriptedUDPServer server({answer(single(c.reply))});
        auto rtt = probe(server.endpoint());
        EXPECT_TRUE(rtt.has_value()) << c.name << ": " << rtt.error().message();
    }
}

TEST(ProbeSTUN, IgnoresStrayDatagramsBeforeTheMatchingReply) {
    // Each stray would end the probe with an error if it were taken for the reply.
    ScriptedUDPServer server({answer([](const StunTransactionID& txid) {
        Bytes noCookie = stunReply(0x0111, txid);
        // Zeroes byte 4, the first byte of the magic cookie.
        noCookie[4] = 0;
        // Sent in this order; only the last one is a matching, usable reply.
        return std::vector<Outgoing>{
            {stunReply(0x0111, otherThan(txid))},  // an error for another transaction
            {hexBytes("0111 0000 2112a442")},      // shorter than a header
            {noCookie},                            // an error without the magic cookie
            {stunReply(0x0103, txid)},             // another message type, no address
            {toBytes("not stun at all, just some text")},
            {success(txid)},
        };
    })});
    auto rtt = probe(server.endpoint());
    EXPECT_TRUE(rtt.has_value()) << rtt.error().message();
}

TEST(ProbeSTUN, FailsOnAMatchingReplyItCannotUse) {
    struct Case {
        const char* name;
        std::function<Bytes(const StunTransactionID&)> reply;
        const char* error;
    } cases[] = {
        {"length field 2", [](auto& txid) { return withDeclaredLength(success(txid), 2); }, kBadLength},
        {"length past the datagram", [](auto& txid) { return withDeclaredLength(success(txid), 16); }, kBadLength},
        {"oversized datagram, cut at 1500 bytes",
         [](auto& txid) {
             // The 1560-byte SOFTWARE value pushes the datagram past 1500 bytes, so what the probe
             // receives is shorter than the declared length.
             return stunReply(0x0101, txid, {{0x0020, kMapped4}, {0x8022, Bytes(1560, 'x')}});
         },
         kBadLength},
        {"binding error", [](auto& txid) { return stunReply(0x0111, txid, {{0x0009, hexBytes("00000400")}}); },
         "servidor STUN retornou erro"},
        {"SOFTWARE and FINGERPRINT only",
         [](auto& txid) {
             return stunReply(0x0101, txid, {{0x8022, toBytes("server")}, {0x8028, hexBytes("01020304")}});
         },
         kNoAddress},
        {"no attributes", [](auto& txid) { return stunReply(0x0101, txid); }, kNoAddress},
        {"address of family 3",
         [](auto& txid) { return stunReply(0x0101, txid, {{0x0020, hexBytes("0003 a147 e112a643")}}); }, kNoAddress},
        {"address shorter than 8 bytes",
         [](auto& txid) { return stunReply(0x0101, txid, {{0x0001, hexBytes("0001 0050 0000")}}); }, kNoAddress},
        {"address in an attribute of another type",
         [](auto& txid) { return stunReply(0x0101, txid, {{0x0016, kMapped4}}); }, kNoAddress},
        {"malformed attribute after a good address",
         [](auto& txid) {
             Bytes reply = stunReply(0x0101, txid, {{0x0020, kMapped4}, {0x8022, toBytes("abcd")}});
             // The last eight bytes are the SOFTWARE type, its length and "abcd", so size - 5 is
             // the low byte of that length.
             reply[reply.size() - 5] = 0x40;  // the second value now claims 64 bytes
             return reply;
         },
         "atributo STUN malformado"},
    };
    for (const auto& c : cases) {
        ScriptedUDPServer server({answer(single(c.reply))});
        auto rtt = probe(server.endpoint());
        ASSERT_FALSE(rtt.has_value()) << c.name;
        EXPECT_EQ(rtt.error().message(), c.error) << c.name;
    }
}

TEST(ProbeSTUN, GivesUpAtTheCallersDeadline) {
    struct Case {
        const char* name;
        ReplyBuilder replies;
    } cases[] = {
        {"silence", [](auto&) { return std::vector<Outgoing>{}; }},
        {"only strays", [](auto& txid) {
             return std::vector<Outgoing>{{success(otherThan(txid))}, {stunReply(0x0103, txid)}};
         }},
        {"a late answer", [](auto& txid) { return std::vector<Outgoing>{{success(txid), 1500ms}}; }},
    };
    for (const auto& c : cases) {
        ScriptedUDPServer server({answer(c.replies)});
        // The probe is given 400 ms so that each case ends quickly.
        auto rtt = probe(server.endpoint(), 400ms);
        ASSERT_FALSE(rtt.has_value()) << c.name;
        EXPECT_EQ(rtt.error().message(), kNoAnswer) << c.name;
    }
}

TEST(ProbeSTUN, WaitsNoLongerThanItsOwnLimitUnderALongerOne) {
    // The hang guard (30 s) is far below the caller's minute: only the probe's own
    // four seconds can end this.
    ScriptedUDPServer server({answer([](auto& txid) { return std::vector<Outgoing>{{stunReply(0x0103, txid)}}; })});
    // Only the 0x0103 stray ever arrives, so nothing but a limit can end the wait.
    auto rtt = probe(server.endpoint(), 60s);
    ASSERT_FALSE(rtt.has_value());
    EXPECT_EQ(rtt.error().message(), kNoAnswer);
}

// The server has an empty script and never answers; the deadline is 60 s and boundedCall allows 3
// s, so only the stop request issued at 200 ms can end the call within bounds.
TEST(ProbeSTUN, AStopRequestEndsTheWait) {
    ScriptedUDPServer server({});
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    auto rtt = boundedCall([&] { return probeSTUNEndpoint(Deadline::in(60s, stop.get_token()), server.endpoint()); },
                           std::chrono::seconds(3));
    ASSERT_FALSE(rtt.has_value());
    EXPECT_EQ(rtt.error().message(), kNoAnswer);
}

TEST(ProbeSTUN, ReportsAReceiveErrorWithTheSystemsReason) {
    // Nothing listens there: the loopback answers with "port unreachable".
    auto rtt = probe("127.0.0.1:" + std::to_string(testing::closedLoopbackPort()));
    ASSERT_FALSE(rtt.has_value());
    EXPECT_EQ(rtt.error().message(), "falha ao receber STUN: Connection refused");
}

TEST(ProbeSTUN, RefusesEndpointsItCannotResolve) {
    // Covers a missing port, an empty port, port 0, port 65536, a port with trailing letters or a
    // leading plus, an empty host, and IPv6 with or without brackets.
    for (const char* endpoint : {"", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:34x",
                                 ":3478", "[::1]:3478", "::1:3478", "127.0.0.1:+3478"}) {
        auto rtt = probe(endpoint);
        ASSERT_FALSE(rtt.has_value()) << endpoint;
        EXPECT_EQ(rtt.error().message(), "não foi possível resolver o servidor STUN") << endpoint;
    }
    ScriptedUDPServer server({answer(single(success))});
    // A host name that resolves is accepted, so the refusals above come from the endpoint's form
    // and not from name lookup as such.
    auto rtt = probe("localhost:" + std::to_string(server.port()));
    EXPECT_TRUE(rtt.has_value()) << rtt.error().message();
}

TEST(ProbeSTUN, SendsNothingWithoutASecureTransactionID) {
    ScriptedUDPServer server({answer(single(success))});
    // The third argument replaces the random source; its failure must stop the probe before
    // anything is sent.
    auto failing = [](std::size_t) -> Result<Bytes> { return fail("gerador aleatório indisponível"); };
    auto rtt = probeSTUNEndpoint(Deadline::in(1s), server.endpoint(), failing);
    ASSERT_FALSE(rtt.has_value());
    EXPECT_EQ(rtt.error().message(), "não foi possível gerar identificador STUN seguro");
    server.stop();
    EXPECT_TRUE(server.requests().empty());
}

TEST(ProbeSTUN, ProbesOnlyTheExpectedEndpoint) {
    ScriptedUDPServer server({answer(single(success))});
    Settings settings{"", server.endpoint(), ""};
    // Picks a neighbouring port, stepping down at 65535 so the number stays in range.
    auto other = "127.0.0.1:" + std::to_string(server.port() == 65535 ? 65534 : server.port() + 1);
    // The same server named as localhost, or given a trailing space, is still refused, so the
    // endpoint must equal the one in settings exactly.
    for (const std::string& endpoint : {other, "localhost:" + std::to_string(server.port()), server.endpoint() + " "}) {
        auto rtt = probeSTUN(Deadline::in(1s), endpoint, settings);
        ASSERT_FALSE(rtt.has_value()) << endpoint;
        EXPECT_EQ(rtt.error().message(), "servidor STUN diferente da infraestrutura Quillmora prevista");
    }
    auto rtt = boundedCall([&] { return probeSTUN(Deadline::in(3s), server.endpoint(), settings); });
    EXPECT_TRUE(rtt.has_value()) << rtt.error().message();
    server.stop();
    EXPECT_EQ(server.requests().size(), 1u);  // only the expected endpoint was probed
}

}  // namespace
}  // namespace quillmora
