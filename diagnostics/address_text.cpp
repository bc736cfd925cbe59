/*
 * Formats raw 4- or 16-byte addresses as text and classifies whether they can be reached. Both
 * public functions first strip the IPv4-mapped IPv6 prefix, so such addresses are handled as plain
 * IPv4 everywhere.
 */
#include "diagnostics/address_text.h"

#include <algorithm>
#include <cstdio>

namespace quillmora {
namespace {

// The first 12 bytes of the ::ffff:0:0/96 range.
constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The IPv4 address inside an IPv4-mapped IPv6 address, or the address itself.
std::span<const std::uint8_t> unmapped(std::span<const std::uint8_t> ip) {
    if (ip.size() == 16 && std::equal(ip.begin(), ip.begin() + 12, std::begin(kMappedPrefix))) return ip.subspan(12);
    return ip;
}

std::string ipv4Text(std::span<const std::uint8_t> ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

std::string ipv6Text(std::span<const std::uint8_t> ip) {
    unsigned groups[8];
    // Each group is two bytes, read big-endian.
    for (int i = 0; i < 8; ++i) groups[i] = static_cast<unsigned>(ip[2 * i] << 8 | ip[2 * i + 1]);

    // The first longest run of two or more zero groups becomes "::".
    int bestStart = -1, bestLength = 1;
    // bestLength starts at 1, so a single zero group is never shortened. The strict comparison
    // keeps the first of equally long runs. Example: groups 1,0,0,2,0,0,0,3 leave bestStart=4 and
    // bestLength=3.
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) { ++i; continue; }
        int start = i;
        while (i < 8 && groups[i] == 0) ++i;
        if (i - start > bestLength) {
            bestStart = start;
            bestLength = i - start;
        }
    }

    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text += "::";
            // Skips the rest of the zero run; the loop's ++i then moves past it.
            i += bestLength - 1;
            continue;
        }
        // Adds a colon between groups, but not directly after "::". The example above prints
        // "1:0:0:2::3".
        if (!text.empty() && text.back() != ':') text += ':';
        char group[5];
        // %x gives lowercase hex without leading zeros. A group of at most ffff fits in the 5-byte
        // buffer with its terminator.
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    return text;
}

}  // namespace

std::string addressWithPort(std::span<const std::uint8_t> ip, std::uint16_t port) {
    auto address = unmapped(ip);
    if (address.size() == 4) return ipv4Text(address) + ":" + std::to_string(port);
    return "[" + ipv6Text(address) + "]:" + std::to_string(port);
}

bool routableAddress(std::span<const std::uint8_t> ip) {
    auto address = unmapped(ip);
    bool unspecified = std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
    if (unspecified) return false;
    if (address.size() == 4) return address[0] != 127 && (address[0] & 0xF0) != 0xE0;
    // IPv6 loopback is ::1, meaning fifteen zero bytes followed by 1. A first byte of 0xFF is IPv6
    // multicast.
    bool loopback = std::all_of(address.begin(), address.end() - 1, [](std::uint8_t b) { return b == 0; }) &&
                    address.back() == 1;
    return !loopback && address[0] != 0xFF;
}

}  // namespace quillmora
