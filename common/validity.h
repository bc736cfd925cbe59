#pragma once
// Shape checks for identifiers that cross the network.

#include <string_view>

namespace quillmora {

// 36 bytes, "-" at positions 8, 13, 18 and 23, a hexadecimal digit of either case
// elsewhere. Version and variant bits are not examined.
bool validUUID(std::string_view text);

// Exactly nine ASCII digits; leading zeros allowed.
bool validRemoteID(std::string_view text);

}  // namespace quillmora
