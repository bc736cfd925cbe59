/*
 * Checks a TURN server by allocating a UDP relay with temporary credentials and releasing it at
 * once. probeTURNEndpoint validates the credentials, resolves the endpoint and opens a UDP socket.
 * askForChallenge then sends a bare Allocate and reads REALM and NONCE from the required 401. The
 * key derived from them goes into a TurnSession, which allocate uses for authenticated Allocates
 * and, after success, for the releasing Refresh. The session's nonce is shared state: allocate
 * replaces it after a 438, and release signs with whichever value is current. Every exchange goes
 * through sendAndReceiveTURN, which drops datagrams that do not parse or carry another transaction
 * ID.
 */
#include "diagnostics/turn_probe.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace quillmora {
namespace {

using Clock = std::chrono::steady_clock;

// Username and credential length ranges, both inclusive: a 2-byte username or a 7-byte credential
// is refused before any network traffic.
constexpr std::size_t kMinUsername = 3, kMaxUsername = 200;
constexpr std::size_t kMinCredential = 8, kMaxCredential = 512;
// Two retries give at most three authenticated Allocates: attempts 0, 1 and 2.
constexpr int kStaleNonceRetries = 2;

// The long-term key, wiped when the probe is done with it.
struct WipedKey {
    // Cleansed in the destructor with OPENSSL_cleanse, which the compiler may not optimise away.
    // The TurnSession owns this key, so it is wiped when the session leaves scope at the end of
    // probeTURNEndpoint.
    TurnKey bytes;
    ~WipedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

bool usableCredentials(std::string_view username, std::string_view credential) {
    // The username must also have no CR or LF. The credential's bytes are not checked, only its
    // length.
    return username.size() >= kMinUsername && username.size() <= kMaxUsername &&
           username.find_first_of("\r\n") == std::string_view::npos && credential.size() >= kMinCredential &&
           credential.size() <= kMaxCredential;
}

int errorCodeOf(const stunPacket& reply) {
    // An absent ERROR-CODE is passed on as an empty view rather than failing here.
    return turnErrorCode(reply.attribute(stunAttr::errorCode).value_or(ByteView{}));
}

Result<std::string> challengeText(const stunPacket& reply, std::uint16_t type) {
    // An absent attribute becomes an empty view, which the 1-to-256-byte rule of safeTurnText
    // refuses, so a missing REALM or NONCE fails the probe.
    return safeTurnText(reply.attribute(type).value_or(ByteView{}));
}

std::unexpected<Error> allocationRefused(int code) {
    // 401 and 403 share one message. Every other code, 438 included once retries run out, lands in
    // the default with its number in the text.
    switch (code) {
        case 401:
        case 403:
            return fail("TURN recusou autenticação; confira secret REST, realm e horário da VPS");
        case 437:
            return fail("alocação TURN em conflito; tente outra sessão");
        case 486:
            return fail("TURN sem capacidade de alocação disponível");
        default:
            return fail("servidor TURN recusou a alocação (código " + std::to_string(code) + ")");
    }
}

// One probe's connection to the server and what authenticates its requests.
struct TurnSession {
    // References: the session must not outlive the caller's deadline or socket.
    const Deadline& limit;
    platform::UDPSocket& socket;
    std::string_view username;
    std::string realm;
    std::string nonce;
    WipedKey key;
    RandomSource random;

    Result<stunPacket> exchange(const Result<StunMessage>& request, StunReceiveBuffer& buffer) {
        // A request that could not be built is returned as its error without sending anything. The
        // caller owns `buffer` because the reply's views point into it.
        if (!request) return std::unexpected(request.error());
        return sendAndReceiveTURN(limit, socket, request->bytes, request->txid, buffer);
    }

    // Refresh(0); true only when the server confirms it under the same key.
    bool release() {
        StunReceiveBuffer buffer;
        auto reply = exchange(turnRefreshMsg(username, realm, nonce, key.bytes, random), buffer);
        // Any send, receive, type or integrity failure yields false rather than an error, so a
        // failed release only leaves `released` unset on an allocation that is still reported.
        return reply && reply->kind == stunType::refreshSuccess && verifyMessageIntegrity(*reply, key.bytes);
    }
};

// REALM and NONCE text from the 401 challenge, already checked by safeTurnText.
struct Challenge {
    std::string realm;
    std::string nonce;
};

// The unauthenticated Allocate, which a server that checks credentials refuses with 401.
Result<Challenge> askForChallenge(const Deadline& limit, platform::UDPSocket& socket, RandomSource random) {
    StunReceiveBuffer buffer;
    // Empty username, realm, nonce and key select the bare request with no credentials.
    auto request = turnAllocateRequestMsg("", "", "", {}, random);
    if (!request) return std::unexpected(request.error());
    auto reply = sendAndReceiveTURN(limit, socket, request->bytes, request->txid, buffer);
    if (!reply) return std::unexpected(reply.error());
    // A success, another error code or a non-Allocate reply all fail here, because the probe
    // proves nothing unless the server demands credentials.
    if (reply->kind != stunType::allocateError || errorCodeOf(*reply) != 401)
        return fail("servidor TURN não exigiu autenticação conforme esperado");
    // Both texts must pass safeTurnText before the key is derived or a later request is signed
    // with them.
    auto realm = challengeText(*reply, stunAttr::realm);
    if (!realm) return std::unexpected(realm.error());
    auto nonce = challengeText(*reply, stunAttr::nonce);
    if (!nonce) return std::unexpected(nonce.error());
    return Challenge{std::move(*realm), std::move(*nonce)};
}

// Authenticated Allocates: the first and up to two more after a stale nonce.
Result<TurnAllocation> allocate(TurnSession& session, Clock::time_point start) {
    // Each pass sends one Allocate with the current nonce. A 438 swaps in the server's new nonce
    // and loops.
    for (int attempt = 0; attempt <= kStaleNonceRetries; ++attempt) {
        // A fresh buffer each attempt, since the previous reply's views are no longer needed.
        StunReceiveBuffer buffer;
        auto reply = session.exchange(
            turnAllocateRequestMsg(session.username, session.realm, session.nonce, session.key.bytes, session.random),
            buffer);
        if (!reply) return std::unexpected(reply.error());

        if (reply->kind == stunType::allocateError) {
            int code = errorCodeOf(*reply);
            // Example: 438 on attempt 0 or 1 leads to a retry, but 438 on attempt 2 returns
            // allocationRefused(438). Any other code, such as 401, ends the probe at once.
            if (code != 438 || attempt == kStaleNonceRetries) return allocationRefused(code);
            auto nonce = challengeText(*reply, stunAttr::nonce);
            if (!nonce) return std::unexpected(nonce.error());
            // The new nonce stays in the session, so release() signs its Refresh with it too.
            session.nonce = std::move(*nonce);
            continue;
        }
        if (reply->kind != stunType::allocateSuccess) return fail("resposta TURN diferente do esperado");

        // Integrity is checked before the relay is read, so the address comes only from a reply
        // signed with this key.
        if (auto verified = verifyMessageIntegrity(*reply, session.key.bytes); !verified)
            return std::unexpected(verified.error());
        auto relay = relayAddress(*reply);
        if (!relay) return std::unexpected(relay.error());
        TurnAllocation allocation{std::move(*relay),
                                  std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start), false};
        allocation.released = session.release();
        return allocation;
    }
    return allocationRefused(438);  // not reached: the last attempt always returns
}

}  // namespace

Result<stunPacket> sendAndReceiveTURN(const Deadline& limit, platform::UDPSocket& socket, ByteView message,
                                      const StunTransactionID& txid, StunReceiveBuffer& buffer) {
    // Each exchange gets the earlier of the caller's deadline and now plus kTurnExchangeWait.
    // Example: with 3 s left on the limit, the wait is 3 s, not 5 s. The stop token lets the
    // caller cancel the wait.
    socket.setDeadline(std::min(limit.at(), Clock::now() + kTurnExchangeWait), limit.stopToken());
    // The message is sent only once. If the datagram is lost, the call waits until the deadline
    // expires.
    if (!socket.send(message)) return fail("falha ao enviar requisição TURN por UDP");
    // The loop ends only with a matching packet or a receive error, and an expired deadline gives
    // the firewall hint.
    while (true) {
        auto received = socket.receive(buffer);
        if (!received) {
            if (received.error().deadlineExpired) return fail("TURN UDP sem resposta; verifique porta 3478/firewall");
            return fail("falha ao receber resposta TURN UDP");
        }
        // Only the bytes actually received are parsed. The buffer may hold leftovers from a longer
        // earlier datagram.
        auto packet = parseSTUNPacket(ByteView(buffer).first(*received));
        // Replies that do not parse or carry another transaction ID are dropped, and waiting goes
        // on under the same deadline.
        if (packet && packet->txid == txid) return packet;
    }
}

Result<TurnAllocation> probeTURN(const Deadline& limit, std::string_view endpoint, std::string_view username,
                                 std::string_view credential, const Settings& settings) {
    // Exact byte comparison: any difference in case, spacing or port form is refused.
    if (endpoint != settings.stunEndpoint) return fail("endereço TURN fora da infraestrutura Quillmora");
    return probeTURNEndpoint(limit, endpoint, username, credential);
}

Result<TurnAllocation> probeTURNEndpoint(const Deadline& limit, std::string_view endpoint,
                                         std::string_view username, std::string_view credential,
                                         RandomSource random) {
    // Credentials are checked before resolution, so bad input never reaches the network.
    if (!usableCredentials(username, credential)) return fail("credenciais temporárias TURN inválidas");
    // Name resolution is bounded like one exchange: the earlier of the limit and now plus 5 s.
    auto server = platform::resolveUDPv4(endpoint, std::min(limit.at(), Clock::now() + kTurnExchangeWait),
                                         limit.stopToken());
    if (!server) return fail("endereço do servidor TURN inválido");
    auto socket = platform::UDPSocket::connect(*server);
    if (!socket) return fail("não foi possível abrir UDP para TURN");

    // The clock starts after resolution and socket setup, so elapsed time counts only TURN
    // exchanges.
    auto start = Clock::now();
    auto challenge = askForChallenge(limit, *socket, random);
    if (!challenge) return std::unexpected(challenge.error());
    // The realm and nonce are copied from the challenge. The key is derived from the username, the
    // server's realm and the credential, and the credential itself is not kept.
    TurnSession session{limit,
                        *socket,
                        username,
                        challenge->realm,
                        challenge->nonce,
                        WipedKey{deriveLongTermKey(username, challenge->realm, credential)},
                        random};
    return allocate(session, start);
}

}  // namespace quillmora
