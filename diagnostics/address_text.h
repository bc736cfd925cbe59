#pragma once
// Text and reachability of the raw IP addresses found in STUN attributes.

#include <cstdint>
#include <span>
#include <string>

namespace quillmora {

// The standard text of a 4- or 16-byte address joined with the port by ":". IPv6
// follows RFC 5952 (lowercase, longest zero run shortened) inside brackets; an
// IPv4-mapped IPv6 address prints as dotted IPv4 without brackets.
std::string addressWithPort(std::span<const std::uint8_t> ip, std::uint16_t port);

// False for the unspecified address, loopback and multicast, of either family (an
// IPv4-mapped address counts as IPv4). Private and link-local addresses pass.
bool routableAddress(std::span<const std::uint8_t> ip);

}  // namespace quillmora
