#pragma once
// Messages for the STUN/TURN tests: the published RFC 5769 sample messages, and
// builders for the replies a test server sends.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "common/bytes.h"
#include "diagnostics/stun_codec.h"

namespace quillmora::testing {

// Bytes from hexadecimal text; spaces and line breaks are skipped.
Bytes hexBytes(std::string_view hex);

// RFC 5769 section 2.1: Binding request with SOFTWARE, PRIORITY, ICE-CONTROLLED,
// USERNAME "evtj:h6vY", MESSAGE-INTEGRITY and FINGERPRINT (short-term key).
Bytes rfcSampleRequest();
// Sections 2.2 and 2.3: Binding success with XOR-MAPPED-ADDRESS 192.0.2.1:32853 and
// [2001:db8:1234:5678:11:2233:4455:6677]:32853, MESSAGE-INTEGRITY and FINGERPRINT.
Bytes rfcSampleIPv4Response();
Bytes rfcSampleIPv6Response();
// The short-term key (the password) of the three messages above.
inline constexpr std::string_view kRfcShortTermPassword = "VOkJxbRl1RmTxUk/WvJxBt";

// Section 2.4: request with long-term credentials: USERNAME (six katakana), NONCE,
// REALM "example.org", MESSAGE-INTEGRITY. The password after SASLprep is "TheMatrIX".
Bytes rfcSampleLongTermRequest();
inline constexpr std::string_view kRfcLongTermUsername = "\u30DE\u30C8\u30EA\u30C3\u30AF\u30B9";
inline constexpr std::string_view kRfcLongTermRealm = "example.org";
inline constexpr std::string_view kRfcLongTermPassword = "TheMatrIX";
inline constexpr std::string_view kRfcLongTermNonce = "f//499k954d6OL34oL9FSTvy64sA";

// One attribute of a reply under construction.
struct Attr {
    std::uint16_t type;
    Bytes value;
};

// A reply of `type` answering `txid`, with the attributes in order and, when a key is
// given, MESSAGE-INTEGRITY under it.
Bytes stunReply(std::uint16_t type, const StunTransactionID& txid, std::initializer_list<Attr> attrs = {},
                std::optional<ByteView> integrityKey = std::nullopt);

// An ERROR-CODE value: class and number of `code`, no reason phrase.
Bytes errorCodeValue(int code);

// An XOR-RELAYED/XOR-MAPPED-ADDRESS value for a 4- or 16-byte address.
Bytes xorAddressValue(ByteView ip, std::uint16_t port, const StunTransactionID& txid);

// The transaction ID of a request (bytes 8 to 19); zeros when it is too short.
StunTransactionID transactionOf(ByteView message);

}  // namespace quillmora::testing
