/*
 * Checks the STUN codec's properties on one fuzzed datagram and returns the first one broken as
 * text, or nullopt. A failed parse passes only with one of the known parse messages. A parsed
 * packet is checked in order for view layout, integrity, relay address, challenge texts,
 * error-code range and a rebuild round trip. The rebuilt message must parse back to the same
 * attributes and verify under the same key. Errors are compared by exact text, so a changed
 * message in the codec must also be changed in these sets.
 */
#include "fuzz/stun_fuzz_checks.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "diagnostics/stun_codec.h"

namespace quillmora::fuzzing {
namespace {

// Exact messages each codec function may fail with. Any other failure text counts as a broken
// property.
const std::set<std::string_view> kParseErrors = {
    "resposta TURN sem cabeçalho STUN válido",
    "tamanho TURN inválido",
    "atributo TURN com tamanho inválido",
};
const std::set<std::string_view> kIntegrityErrors = {
    "servidor TURN não comprovou integridade",
    "integridade TURN com tamanho incorreto",
    "integridade criptográfica TURN inválida",
};
const std::set<std::string_view> kRelayErrors = {
    "servidor TURN não retornou endereço relay", "porta relay inválida",
    "endereço relay IPv4 inválido",              "endereço relay IPv6 inválido",
    "família de endereço relay inválida",        "endereço relay não roteável",
};
const std::set<std::string_view> kChallengeErrors = {
    "desafio TURN inválido",
    "desafio TURN contém caracteres de controle",
};

// Big-endian, with no bounds check: callers must ensure that `at + 1` is inside `bytes`.
std::size_t read16(ByteView bytes, std::size_t at) { return static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]); }

// Attributes must tile the message with no gap. Example: values of 5 and 4 bytes after a 20-byte
// header sit at 20 and 32, and the message must end at 40.
std::optional<std::string> layoutViolation(ByteView datagram, const stunPacket& packet) {
    // The parsed view must alias the datagram, not a copy, because callers keep views into the
    // receive buffer.
    if (packet.bytes.data() != datagram.data()) return "the message view does not start at the datagram";
    // Bytes after the length the header declares must be left out of the view rather than parsed.
    if (packet.bytes.size() != kStunHeaderSize + read16(datagram, 2)) return "the message view ignores the length field";
    if (packet.bytes.size() > datagram.size() || packet.bytes.size() > kStunHeaderSize + kStunMaxLength)
        return "the message view runs past the datagram or the limit";
    std::size_t next = kStunHeaderSize;
    for (const auto& attr : packet.attrs) {
        if (attr.pos != next) return "an attribute is not where the previous one ends";
        if (attr.kind != read16(packet.bytes, attr.pos)) return "an attribute type was misread";
        if (attr.value.data() != packet.bytes.data() + attr.pos + 4) return "a value is not a view after its header";
        if (attr.pos + 4 + attr.value.size() > packet.bytes.size()) return "a value runs past the message";
        next = attr.pos + 4 + ((attr.value.size() + 3) & ~std::size_t{3});
    }
    if (next != packet.bytes.size()) return "the attributes do not cover the message";
    return std::nullopt;
}

// The message made again from its parsed attributes, with fresh integrity.
std::optional<std::string> rebuildViolation(const stunPacket& packet) {
    Bytes rebuilt(packet.bytes.begin(), packet.bytes.begin() + kStunHeaderSize);
    std::vector<const stunAttribute*> kept;
    for (const auto& attr : packet.attrs) {
        // Attributes from the first MESSAGE-INTEGRITY on are dropped, as a fresh one is appended
        // in their place.
        if (attr.kind == stunAttr::messageIntegrity) break;
        appendAttr(rebuilt, attr.kind, attr.value);
        kept.push_back(&attr);
    }
    auto key = seedKey();
    appendIntegrity(rebuilt, key);
    // A rebuild that grows past the length limit is skipped, not reported, since no parser would
    // accept it.
    if (rebuilt.size() - kStunHeaderSize > kStunMaxLength) return std::nullopt;  // too long to parse back
    auto again = parseSTUNPacket(rebuilt);
    if (!again) return "a rebuilt message does not parse: " + again.error().message();
    // The rebuilt message must have exactly the kept attributes plus one MESSAGE-INTEGRITY.
    if (again->attrs.size() != kept.size() + 1) return "a rebuilt message has other attributes";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (again->attrs[i].kind != kept[i]->kind ||
            !std::equal(again->attrs[i].value.begin(), again->attrs[i].value.end(), kept[i]->value.begin(),
                        kept[i]->value.end()))
            return "a rebuilt attribute differs";
    }
    if (!verifyMessageIntegrity(*again, key)) return "a rebuilt message does not verify";
    return std::nullopt;
}

std::optional<std::string> resultViolation(const Result<void>& result, const std::set<std::string_view>& allowed,
                                           const char* what) {
    // Success passes, and so does a failure whose text is in `allowed`.
    if (!result && !allowed.contains(result.error().message()))
        return std::string(what) + " failed with an unknown message: " + result.error().message();
    return std::nullopt;
}

std::optional<std::string> relayViolation(const stunPacket& packet) {
    auto relay = relayAddress(packet);
    if (!relay) {
        if (!kRelayErrors.contains(relay.error().message()))
            return "relayAddress failed with an unknown message: " + relay.error().message();
        return std::nullopt;
    }
    auto colon = relay->rfind(':');
    if (colon == std::string::npos || relay->substr(colon + 1) == "0" || relay->find("127.") == 0 ||
        relay->find("[::1]") == 0 || relay->find("0.0.0.0") == 0)
        return "relayAddress returned an unusable address: " + *relay;
    return std::nullopt;
}

std::optional<std::string> challengeViolation(const stunPacket& packet) {
    for (auto type : {stunAttr::realm, stunAttr::nonce}) {
        auto value = packet.attribute(type);
        // Attributes that are absent are skipped, since the probe reads only those that are
        // present.
        if (!value) continue;
        auto text = safeTurnText(*value);
        if (!text) {
            if (!kChallengeErrors.contains(text.error().message()))
                return "safeTurnText failed with an unknown message: " + text.error().message();
            continue;
        }
        // Accepted text is checked again: 1 to 256 bytes with no byte below 0x20 and no 0x7F.
        if (text->empty() || text->size() > 256 ||
            std::any_of(text->begin(), text->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            return "safeTurnText accepted an unsafe text";
    }
    return std::nullopt;
}

}  // namespace

// Fixed inputs, so every run checks integrity against the same key and crashes can be replayed.
TurnKey seedKey() { return deriveLongTermKey("1700000000:fuzz", "quillmora.test", "fuzz-credential"); }

std::optional<std::string> stunMessageViolation(ByteView datagram) {
    auto packet = parseSTUNPacket(datagram);
    if (!packet) {
        if (!kParseErrors.contains(packet.error().message()))
            return "parseSTUNPacket failed with an unknown message: " + packet.error().message();
        return std::nullopt;
    }
    // Layout is checked first, because the later checks read through the parsed views.
    if (auto violation = layoutViolation(datagram, *packet)) return violation;
    if (auto violation = resultViolation(verifyMessageIntegrity(*packet, seedKey()), kIntegrityErrors,
                                         "verifyMessageIntegrity"))
        return violation;
    if (auto violation = relayViolation(*packet)) return violation;
    if (auto violation = challengeViolation(*packet)) return violation;
    int code = turnErrorCode(packet->attribute(stunAttr::errorCode).value_or(ByteView{}));
    // The bound, 7 * 100 + 255 = 955, allows any class from 0 to 7 times 100 plus any number up to
    // 255. A negative code or anything above it fails.
    if (code < 0 || code > 7 * 100 + 255) return "turnErrorCode out of range";
    return rebuildViolation(*packet);
}

}  // namespace quillmora::fuzzing
