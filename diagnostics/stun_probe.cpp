/*
 * Measures one STUN Binding round trip over UDP. It resolves the IPv4 endpoint, sends one request
 * on a connected socket and reads datagrams until one answers it. Datagrams without the cookie or
 * our transaction ID, and matching replies of other types, are skipped. A binding error, a
 * malformed reply or a success without a reflexive-address attribute ends the probe with an error.
 * One deadline bounds the whole probe: the earlier of the caller's limit and four seconds from the
 * start. The caller's stop token can cut it shorter.
 */
#include "diagnostics/stun_probe.h"

#include <algorithm>

#include "platform/udp.h"

namespace quillmora {
namespace {

using Clock = std::chrono::steady_clock;

// What one received datagram means for the probe.
enum class BindingReply { ignored, accepted };

std::uint16_t read16(ByteView bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Requires family 1 or 2 and at least 8 bytes; the address itself is never decoded.
bool isReflexiveAddress(std::uint16_t type, ByteView value) {
    return (type == stunAttr::xorMappedAddress || type == stunAttr::mappedAddress) && value.size() >= 8 &&
           (value[1] == 1 || value[1] == 2);
}

// Walks every attribute, so a malformed one after a good address still fails.
Result<bool> carriesReflexiveAddress(ByteView message) {
    bool found = false;
    // The body length was already checked to be a multiple of 4, so every offset here has room for
    // a full attribute header.
    for (std::size_t offset = kStunHeaderSize; offset + 4 <= message.size();) {
        std::uint16_t type = read16(message, offset);
        std::size_t length = read16(message, offset + 2);
        if (offset + 4 + length > message.size()) return fail("atributo STUN malformado");
        // Finding an address does not stop the walk, so a later malformed attribute still fails
        // the reply.
        found = found || isReflexiveAddress(type, message.subspan(offset + 4, length));
        offset += 4 + ((length + 3) & ~std::size_t{3});
    }
    return found;
}

// Only the cookie and transaction ID are compared here; the type and length are checked in
// examineReply.
bool answersRequest(ByteView datagram, const StunTransactionID& txid) {
    return datagram.size() >= kStunHeaderSize &&
           std::equal(kStunCookieBytes.begin(), kStunCookieBytes.end(), datagram.begin() + 4) &&
           std::equal(txid.begin(), txid.end(), datagram.begin() + 8);
}

Result<BindingReply> examineReply(ByteView datagram, const StunTransactionID& txid) {
    if (!answersRequest(datagram, txid)) return BindingReply::ignored;
    std::size_t length = read16(datagram, 2);
    // The length must be a multiple of 4 and fit in the datagram. Bytes past it are not walked.
    if (length % 4 != 0 || length > datagram.size() - kStunHeaderSize)
        return fail("resposta STUN com tamanho inválido");
    std::uint16_t type = read16(datagram, 0);
    // An error reply ends the probe only when it carries our transaction ID.
    if (type == stunType::bindingError) return fail("servidor STUN retornou erro");
    // Other message types with our ID are skipped, and the loop keeps waiting.
    if (type != stunType::bindingSuccess) return BindingReply::ignored;
    auto found = carriesReflexiveAddress(datagram.first(kStunHeaderSize + length));
    if (!found) return std::unexpected(found.error());
    if (!*found) return fail("STUN respondeu sem endereço reflexivo válido");
    return BindingReply::accepted;
}

}  // namespace

Result<std::chrono::nanoseconds> probeSTUN(const Deadline& limit, std::string_view endpoint,
                                           const Settings& settings) {
    // An exact string comparison, so the same server written any other way is refused without
    // sending anything.
    if (endpoint != settings.stunEndpoint) return fail("servidor STUN diferente da infraestrutura Quillmora prevista");
    return probeSTUNEndpoint(limit, endpoint);
}

Result<std::chrono::nanoseconds> probeSTUNEndpoint(const Deadline& limit, std::string_view endpoint,
                                                   RandomSource random) {
    // One bound for the whole probe, resolution included.
    auto until = std::min(limit.at(), Clock::now() + kStunProbeWait);

    // Resolution already counts against until and can be stopped by the caller's token.
    auto server = platform::resolveUDPv4(endpoint, until, limit.stopToken());
    if (!server) return fail("não foi possível resolver o servidor STUN");
    auto socket = platform::UDPSocket::connect(*server);
    if (!socket) return fail("não foi possível abrir UDP para o STUN");
    auto request = newStunMessage(stunType::bindingRequest, random);
    if (!request) return fail("não foi possível gerar identificador STUN seguro");
    // The deadline is set before sending, so every later receive shares the same end time.
    socket->setDeadline(until, limit.stopToken());

    // Timing starts after resolution and socket setup, so it measures only the send and the reply.
    auto start = Clock::now();
    if (!socket->send(request->bytes)) return fail("falha ao enviar pacote STUN");

    StunReceiveBuffer buffer;
    while (true) {
        auto received = socket->receive(buffer);
        if (!received) {
            // A timeout gets its own UDP-blocking hint; other receive errors are wrapped as they
            // are.
            if (received.error().deadlineExpired)
                return fail("STUN UDP sem resposta: rede/firewall pode bloquear UDP 3478");
            return failWrapped("falha ao receber STUN: %w", received.error().error);
        }
        // Only the bytes actually received are examined, never the rest of the 1500-byte buffer.
        auto reply = examineReply(ByteView(buffer).first(*received), request->txid);
        if (!reply) return std::unexpected(reply.error());
        if (*reply == BindingReply::accepted)
            return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    }
}

}  // namespace quillmora
