/*
 * Runs probeTURNEndpoint against a ScriptedUDPServer whose script has one step per request
 * received, each step sending back zero or more datagrams built by the Reply factories below. A
 * full probe sends an unauthenticated Allocate, gets a 401 challenge that supplies realm and
 * nonce, sends an authenticated Allocate, and then releases the allocation with a zero-lifetime
 * Refresh. Each test checks the returned TurnAllocation or error message and then, after
 * server.stop(), the requests the server recorded, which shows how far the probe got. Calls go
 * through boundedCall so a probe that hangs fails the test instead of blocking it.
 */
#include "diagnostics/turn_probe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/diagnostics/bounded_call.h"
#include "tests/diagnostics/scripted_udp_server.h"
#include "tests/diagnostics/stun_test_data.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;
using testing::boundedCall;
using testing::errorCodeValue;
using testing::hexBytes;
using testing::Outgoing;
using testing::ScriptedUDPServer;
using testing::ScriptStep;
using testing::stunReply;
using testing::transactionOf;
using testing::xorAddressValue;

// The probe is given only the user and the credential. It must take the realm from the challenge,
// so kKey matches the probe's key only if it uses that realm.
constexpr std::string_view kUser = "1700000000:probe";
constexpr std::string_view kCredential = "c2JuzuP7NVMwHWBvofVgNZj=";
constexpr std::string_view kRealm = "quillmora.test";
const TurnKey kKey = deriveLongTermKey(kUser, kRealm, kCredential);
// Same user and realm but a different credential, for replies signed with a key the probe must not
// accept.
const TurnKey kOtherKey = deriveLongTermKey(kUser, kRealm, "another-credential");
// The relayed address that allocated() places in its reply; tests expect it back, with port 50000,
// in result->relay.
const Bytes kRelayIP = {192, 0, 2, 7};

// The tests compare exact error texts, so a change to any of these messages in the probe must be
// mirrored here.
constexpr const char* kNoAnswer = "TURN UDP sem resposta; verifique porta 3478/firewall";
constexpr const char* kNoChallenge = "servidor TURN não exigiu autenticação conforme esperado";
constexpr const char* kBadChallenge = "desafio TURN inválido";
constexpr const char* kAuthRefused = "TURN recusou autenticação; confira secret REST, realm e horário da VPS";

using Reply = std::function<Bytes(const StunTransactionID&)>;

// The server's side of the exchanges.
Reply challenge(std::string nonce = "nonce-1", std::string realm = std::string(kRealm)) {
    // An Allocate error response (0x0113) with ERROR-CODE 401 plus REALM and NONCE: the challenge
    // the probe needs before it can authenticate.
    return [=](const StunTransactionID& txid) {
        return stunReply(0x0113, txid, {{0x0009, errorCodeValue(401)}, {0x0014, toBytes(realm)}, {0x0015, toBytes(nonce)}});
    };
}
Reply staleNonce(std::string nonce) {
    // Error code 438 carries a fresh nonce; the probe is expected to retry the Allocate with it.
    return [=](const StunTransactionID& txid) {
        return stunReply(0x0113, txid, {{0x0009, errorCodeValue(438)}, {0x0014, toBytes(kRealm)}, {0x0015, toBytes(nonce)}});
    };
}
Reply refused(int code) {
    // Carries only ERROR-CODE, with no realm or nonce, so the probe cannot treat it as a
    // challenge.
    return [=](const StunTransactionID& txid) { return stunReply(0x0113, txid, {{0x0009, errorCodeValue(code)}}); };
}
Reply allocated(const TurnKey& key = kKey, Bytes relayIP = kRelayIP) {
    // An Allocate success (0x0103) signed with `key`. XOR addresses are encoded against the
    // request's transaction ID, and the LIFETIME is 0x258, which is 600 seconds.
    return [=](const StunTransactionID& txid) {
        return stunReply(0x0103, txid,
                         {{0x0016, xorAddressValue(relayIP, 50000, txid)},
                          {0x0020, xorAddressValue(Bytes{198, 51, 100, 4}, 40000, txid)},
                          {0x000D, hexBytes("00000258")}},
                         ByteView(key));
    };
}
Reply refreshed(const TurnKey& key = kKey) {
    // A Refresh success (0x0104) with lifetime zero, signed with `key`; the probe sets released
    // only when this verifies.
    return [=](const StunTransactionID& txid) { return stunReply(0x0104, txid, {{0x000D, Bytes(4, 0)}}, ByteView(key)); };
}
// A success response with integrity under the right key but no relay address.
Reply signedWithout() {
    return [](const StunTransactionID& txid) {
        return stunReply(0x0103, txid, {{0x000D, hexBytes("00000258")}}, ByteView(kKey));
    };
}
Reply plain(std::uint16_t type, std::initializer_list<testing::Attr> attrs = {}) {
    // The returned lambda outlives this call, and an initializer_list does not own its elements,
    // so they are copied into a vector that the lambda captures by value.
    std::vector<testing::Attr> kept(attrs);
    return [=](const StunTransactionID& txid) {
        Bytes reply = stunReply(type, txid);
        for (const auto& attr : kept) appendAttr(reply, attr.type, attr.value);
        // The header length is rewritten after the attributes are appended, so it covers all of
        // them and the reply parses.
        setStunLength(reply);
        return reply;
    };
}

// Answers with `reply` (nothing for an empty one) after `delay`.
ScriptStep answer(Reply reply, std::chrono::milliseconds delay = 0ms) {
    return [=](ByteView request) {
        // An empty Reply keeps the server silent for this request, which is how the tests make an
        // exchange time out.
        if (!reply) return std::vector<Outgoing>{};
        // The reply reuses the request's own transaction ID, so the probe matches it to the
        // request it just sent.
        return std::vector<Outgoing>{{reply(transactionOf(request)), delay}};
    };
}

// Sends datagrams the probe must drop, then the reply. Each stray is a refusal that
// would end the probe (or clear the released flag) if it were taken for the reply.
ScriptStep afterStrays(Reply reply) {
    return [=](ByteView request) {
        auto txid = transactionOf(request);
        StunTransactionID other = txid;
        // Flipping the top bit of the first ID byte gives a reply to a transaction the probe never
        // started.
        other[0] ^= 0x80;
        Bytes oversized = refused(486)(txid);
        // 0x04B4 is 1204, and 20 header bytes plus 1204 make the 1224-byte datagram.
        oversized.resize(1224, 0);
        oversized[2] = 0x04;  // declares 1204 bytes, above what is read
        oversized[3] = 0xB4;
        Bytes cut = refused(486)(txid);
        cut[3] = 0x40;  // declares more than it holds
        // The valid reply is sent last, so the probe must skip all five strays and keep waiting on
        // the same exchange to reach it.
        return std::vector<Outgoing>{
            {refused(486)(other)},  // another transaction
            {cut},
            {oversized},
            {Bytes(cut.begin(), cut.begin() + 12)},  // a piece of a header
            {toBytes("junk")},
            {reply(txid)},
        };
    };
}

// The default 3 s limit applies to the whole probe; the failure tests pass a shorter one so silent
// cases end quickly.
Result<TurnAllocation> probe(const ScriptedUDPServer& server, Deadline::Clock::duration limit = 3s) {
    return boundedCall([&] { return probeTURNEndpoint(Deadline::in(limit), server.endpoint(), kUser, kCredential); });
}

// Returns marker strings instead of failing, so an assertion message shows what the request held.
std::string nonceOf(const Bytes& request) {
    auto packet = parseSTUNPacket(request);
    if (!packet) return "<unparseable>";
    auto nonce = packet->attribute(0x0015);
    return nonce ? asText(*nonce) : "<none>";
}

TEST(ProbeTURN, AllocatesWithTheChallengeAndReleasesTheAllocation) {
    ScriptedUDPServer server({answer(challenge()), answer(allocated()), answer(refreshed())});
    auto result = probe(server);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->relay, "192.0.2.7:50000");
    EXPECT_TRUE(result->released);
    // Elapsed time is measured over the whole probe and must be positive.
    EXPECT_GT(result->elapsed.count(), 0);

    // The server is stopped before requests() is read, so no request can still be arriving while
    // the list is taken.
    server.stop();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    auto first = parseSTUNPacket(requests[0]);
    auto second = parseSTUNPacket(requests[1]);
    auto release = parseSTUNPacket(requests[2]);
    ASSERT_TRUE(first && second && release);
    EXPECT_EQ(first->kind, 0x0003);
    EXPECT_EQ(first->attrs.size(), 1u);  // REQUESTED-TRANSPORT only, no credentials
    EXPECT_EQ(second->kind, 0x0003);
    EXPECT_EQ(asText(*second->attribute(0x0006)), kUser);
    EXPECT_EQ(asText(*second->attribute(0x0014)), kRealm);
    EXPECT_EQ(asText(*second->attribute(0x0015)), "nonce-1");
    EXPECT_TRUE(verifyMessageIntegrity(*second, kKey).has_value());
    EXPECT_EQ(release->kind, 0x0004);
    EXPECT_EQ(Bytes(release->attribute(0x000D)->begin(), release->attribute(0x000D)->end()), Bytes(4, 0));
    EXPECT_TRUE(verifyMessageIntegrity(*release, kKey).has_value());
    // Every request gets a new transaction ID, including the retry after the challenge and the
    // release.
    EXPECT_NE(first->txid, second->txid);
    EXPECT_NE(second->txid, release->txid);
    // The credential itself never travels.
    for (const auto& request : requests)
        EXPECT_EQ(asText(request).find(kCredential), std::string::npos);
}

TEST(ProbeTURN, DropsStrayDatagramsInEveryExchange) {
    ScriptedUDPServer server({afterStrays(challenge()), afterStrays(allocated()), afterStrays(refreshed())});
    auto result = probe(server);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->relay, "192.0.2.7:50000");
    EXPECT_TRUE(result->released);
}

// Each 438 swaps in a new nonce. After two of them the probe still succeeds, sending five requests
// in total, each with the newest nonce.
TEST(ProbeTURN, FollowsTwoStaleNoncesWithTheNewestNonce) {
    ScriptedUDPServer server({answer(challenge("n1")), answer(staleNonce("n2")), answer(staleNonce("n3")),
                              answer(allocated()), answer(refreshed())});
    auto result = probe(server);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_TRUE(result->released);
    server.stop();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(nonceOf(requests[1]), "n1");
    EXPECT_EQ(nonceOf(requests[2]), "n2");
    EXPECT_EQ(nonceOf(requests[3]), "n3");
    EXPECT_EQ(nonceOf(requests[4]), "n3");  // the release uses the current nonce
}

// When the release cannot be confirmed, the probe still returns the allocation it made but leaves
// released false.
TEST(ProbeTURN, AnUnconfirmedReleaseLeavesTheFlagClear) {
    struct Case {
        const char* name;
        Reply release;
    } cases[] = {
        {"error response", plain(0x0114, {{0x0009, errorCodeValue(437)}})},
        {"integrity under another key", refreshed(kOtherKey)},
        {"no integrity", plain(0x0104, {{0x000D, Bytes(4, 0)}})},
        {"another type", plain(0x0103)},
    };
    // Each case uses a fresh server, so the scripts and the recorded requests do not mix between
    // cases.
    for (const auto& c : cases) {
        ScriptedUDPServer server({answer(challenge()), answer(allocated()), answer(c.release)});
        auto result = probe(server);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
        EXPECT_EQ(result->relay, "192.0.2.7:50000") << c.name;
        EXPECT_FALSE(result->released) << c.name;
    }
}

TEST(ProbeTURN, ARefreshThatTimesOutStillReportsTheAllocation) {
    // Under a minute's limit only the exchange's own five seconds end the wait;
    // the hang guard (30 s) stands far below the minute.
    ScriptedUDPServer server({answer(challenge()), answer(allocated()), answer(nullptr)});
    // The third step stays silent, so the Refresh times out; the allocation is still reported and
    // only the released flag shows the failure.
    auto result = boundedCall(
        [&] { return probeTURNEndpoint(Deadline::in(60s), server.endpoint(), kUser, kCredential); });
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->relay, "192.0.2.7:50000");
    EXPECT_FALSE(result->released);
}

// requestsSeen records how many requests the probe sent before giving up. A value of 2 in the
// integrity and relay cases shows no release was sent for an untrusted success. The case with
// three stale nonces shows the probe stops after two stale-nonce retries and reports code 438.
TEST(ProbeTURN, FailsWithTheMessageOfEachServerFault) {
    struct Case {
        const char* name;
        std::vector<ScriptStep> script;
        std::string error;
        std::size_t requestsSeen;
    } cases[] = {
        {"first Allocate granted", {answer(allocated())}, kNoChallenge, 1},
        {"first Allocate refused with 403", {answer(refused(403))}, kNoChallenge, 1},
        {"first reply of another type", {answer(plain(0x0101))}, kNoChallenge, 1},
        {"401 without NONCE",
         {answer(plain(0x0113, {{0x0009, errorCodeValue(401)}, {0x0014, toBytes(kRealm)}}))}, kBadChallenge, 1},
        {"401 without REALM",
         {answer(plain(0x0113, {{0x0009, errorCodeValue(401)}, {0x0015, toBytes("n")}}))}, kBadChallenge, 1},
        {"401 with a realm of 257 bytes", {answer(challenge("n", std::string(257, 'r')))}, kBadChallenge, 1},
        {"401 with a control byte in the nonce", {answer(challenge("n\x01"))},
         "desafio TURN contém caracteres de controle", 1},
        {"three stale nonces",
         {answer(challenge("n1")), answer(staleNonce("n2")), answer(staleNonce("n3")), answer(staleNonce("n4"))},
         "servidor TURN recusou a alocação (código 438)", 4},
        {"stale nonce with an invalid nonce", {answer(challenge()), answer(staleNonce("bad\xFF"))}, kBadChallenge, 2},
        {"401 on the authenticated Allocate", {answer(challenge()), answer(refused(401))}, kAuthRefused, 2},
        {"403", {answer(challenge()), answer(refused(403))}, kAuthRefused, 2},
        {"437", {answer(challenge()), answer(refused(437))}, "alocação TURN em conflito; tente outra sessão", 2},
        {"486", {answer(challenge()), answer(refused(486))}, "TURN sem capacidade de alocação disponível", 2},
        {"508", {answer(challenge()), answer(refused(508))}, "servidor TURN recusou a alocação (código 508)", 2},
        {"error without ERROR-CODE", {answer(challenge()), answer(plain(0x0113))},
         "servidor TURN recusou a alocação (código 0)", 2},
        {"reply of another type", {answer(challenge()), answer(refreshed())}, "resposta TURN diferente do esperado", 2},
        // Nothing is released when the success itself cannot be trusted.
        {"success under another key", {answer(challenge()), answer(allocated(kOtherKey)), answer(refreshed())},
         "integridade criptográfica TURN inválida", 2},
        {"success without integrity",
         {answer(challenge()), answer(plain(0x0103, {{0x0016, hexBytes("0001 e1ba e112a645")}})), answer(refreshed())},
         "servidor TURN não comprovou integridade", 2},
        {"success with a loopback relay",
         {answer(challenge()), answer(allocated(kKey, {127, 0, 0, 1})), answer(refreshed())},
         "endereço relay não roteável", 2},
        {"success without a relay", {answer(challenge()), answer(signedWithout()), answer(refreshed())},
         "servidor TURN não retornou endereço relay", 2},
        {"silence", {answer(nullptr)}, kNoAnswer, 1},
        {"silence after the challenge", {answer(challenge()), answer(nullptr)}, kNoAnswer, 2},
        {"a late answer", {answer(challenge(), 1500ms)}, kNoAnswer, 1},
        {"only unparseable replies", {[](ByteView request) {
             // 19 bytes is one short of the 20-byte header, so the datagram cannot be parsed.
             Bytes cut = challenge()(transactionOf(request));
             cut.resize(19);
             Bytes wrongCookie = challenge()(transactionOf(request));
             // Byte 5 lies inside the magic cookie (bytes 4 to 7), so zeroing it makes the
             // datagram not STUN.
             wrongCookie[5] = 0;
             return std::vector<Outgoing>{{cut}, {wrongCookie}};
         }},
         kNoAnswer, 1},
    };
    for (auto& c : cases) {
        ScriptedUDPServer server(std::move(c.script));
        // A 600 ms limit keeps the silent cases short; the "late answer" reply at 1500 ms arrives
        // after this limit.
        auto result = probe(server, 600ms);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message(), c.error) << c.name;
        // Error messages must never echo the credential or the username.
        EXPECT_EQ(result.error().message().find(kCredential), std::string::npos) << c.name;
        EXPECT_EQ(result.error().message().find(kUser), std::string::npos) << c.name;
        server.stop();
        EXPECT_EQ(server.requests().size(), c.requestsSeen) << c.name;
    }
}

// Usable inputs have a username of 3 to 200 bytes without CR or LF and a credential of 8 to 512
// bytes. Any other input is refused before the first datagram is sent.
TEST(ProbeTURN, RefusesCredentialsOutsideTheirLimitsBeforeSendingAnything) {
    struct Case {
        std::string username;
        std::string credential;
        bool usable;
    } cases[] = {
        {"abc", std::string(8, 'c'), true},
        {std::string(200, 'u'), std::string(512, 'c'), true},
        {"ab", std::string(8, 'c'), false},
        {std::string(201, 'u'), std::string(8, 'c'), false},
        {"1700000000:a\nb", std::string(8, 'c'), false},
        {"1700000000:a\rb", std::string(8, 'c'), false},
        {"abc", std::string(7, 'c'), false},
        {"abc", std::string(513, 'c'), false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        // The server never answers, so a usable input reaches it once and then ends with the
        // no-answer error.
        ScriptedUDPServer server({answer(nullptr)});
        auto result = boundedCall(
            [&] { return probeTURNEndpoint(Deadline::in(300ms), server.endpoint(), c.username, c.credential); });
        ASSERT_FALSE(result.has_value());
        server.stop();
        if (c.usable) {
            EXPECT_EQ(result.error().message(), kNoAnswer) << c.username.size() << "/" << c.credential.size();
            EXPECT_EQ(server.requests().size(), 1u);
        } else {
            EXPECT_EQ(result.error().message(), "credenciais temporárias TURN inválidas")
                << c.username.size() << "/" << c.credential.size();
            EXPECT_TRUE(server.requests().empty());
        }
    }
}

// probeTURN accepts only the endpoint configured in Settings. Another spelling of the same
// server's address is refused without any traffic.
TEST(ProbeTURN, ProbesOnlyTheExpectedEndpoint) {
    ScriptedUDPServer server({answer(challenge()), answer(allocated()), answer(refreshed())});
    // Only the second field, the expected TURN endpoint, is set.
    Settings settings{"", server.endpoint(), ""};
    auto outside =
        probeTURN(Deadline::in(1s), "localhost:" + std::to_string(server.port()), kUser, kCredential, settings);
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().message(), "endereço TURN fora da infraestrutura Quillmora");
    auto result = boundedCall([&] { return probeTURN(Deadline::in(3s), server.endpoint(), kUser, kCredential, settings); });
    EXPECT_TRUE(result.has_value()) << result.error().message();
    server.stop();
    // All three requests come from the second call, which shows the refused call sent nothing.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(ProbeTURN, ReportsLocalFailures) {
    // Port 0 is rejected while the endpoint is resolved, before any socket exists.
    auto unresolved = probeTURNEndpoint(Deadline::in(1s), "127.0.0.1:0", kUser, kCredential);
    ASSERT_FALSE(unresolved.has_value());
    EXPECT_EQ(unresolved.error().message(), "endereço do servidor TURN inválido");

    // Nothing listens on this port, so the failure surfaces as a receive error rather than a
    // timeout.
    auto refusedPort = "127.0.0.1:" + std::to_string(testing::closedLoopbackPort());
    auto unreachable = boundedCall([&] { return probeTURNEndpoint(Deadline::in(3s), refusedPort, kUser, kCredential); });
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_EQ(unreachable.error().message(), "falha ao receber resposta TURN UDP");

    ScriptedUDPServer server({answer(challenge())});
    auto failing = [](std::size_t) -> Result<Bytes> { return fail("gerador aleatório indisponível"); };
    // The random source is needed for the first transaction ID, so the probe fails before sending
    // and the server records nothing.
    auto noRandom = probeTURNEndpoint(Deadline::in(1s), server.endpoint(), kUser, kCredential, failing);
    ASSERT_FALSE(noRandom.has_value());
    EXPECT_EQ(noRandom.error().message(), "falha ao criar nonce seguro");
    server.stop();
    EXPECT_TRUE(server.requests().empty());
}

TEST(SendAndReceiveTURN, ReportsASendFailure) {
    ScriptedUDPServer server({});
    auto address = platform::resolveUDPv4(server.endpoint(), Deadline::Clock::now() + 1s);
    ASSERT_TRUE(address.has_value());
    auto socket = platform::UDPSocket::connect(*address);
    ASSERT_TRUE(socket.has_value());
    // Closing the socket first makes the send inside sendAndReceiveTURN fail, and that failure is
    // reported under its own message.
    socket->close();
    auto message = turnAllocateRequestMsg("", "", "", {});
    ASSERT_TRUE(message.has_value());
    StunReceiveBuffer buffer;
    auto reply = sendAndReceiveTURN(Deadline::in(1s), *socket, message->bytes, message->txid, buffer);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().message(), "falha ao enviar requisição TURN por UDP");
}

// The parsed reply points into the caller's StunReceiveBuffer rather than a copy. It stays valid
// only while that buffer lives and is not reused for the next receive.
TEST(SendAndReceiveTURN, ReturnsAViewIntoTheCallersBuffer) {
    ScriptedUDPServer server({afterStrays(challenge())});
    auto address = platform::resolveUDPv4(server.endpoint(), Deadline::Clock::now() + 1s);
    ASSERT_TRUE(address.has_value());
    auto socket = platform::UDPSocket::connect(*address);
    ASSERT_TRUE(socket.has_value());
    auto message = turnAllocateRequestMsg("", "", "", {});
    ASSERT_TRUE(message.has_value());
    StunReceiveBuffer buffer;
    auto reply = boundedCall(
        [&] { return sendAndReceiveTURN(Deadline::in(3s), *socket, message->bytes, message->txid, buffer); });
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
    EXPECT_EQ(reply->txid, message->txid);
    // Pointer equality proves the reply's bytes are the buffer itself, even after the strays were
    // received into the same buffer.
    EXPECT_EQ(reply->bytes.data(), buffer.data());
    EXPECT_EQ(turnErrorCode(*reply->attribute(0x0009)), 401);
}

}  // namespace
}  // namespace quillmora
