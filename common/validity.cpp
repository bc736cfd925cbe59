/*
 * Checks only the byte layout of identifiers. A 36-byte string must have dashes at 8, 13, 18 and
 * 23 and hex digits elsewhere; a remote ID must be nine ASCII digits.
 */
#include "common/validity.h"

namespace quillmora {
namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool validUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i])) return false;
    }
    return true;
}

bool validRemoteID(std::string_view text) {
    if (text.size() != 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace quillmora
