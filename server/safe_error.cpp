/*
 * Lets a server error code into a message only when it is a short lowercase identifier, else
 * substitutes fixed text.
 */
#include "server/safe_error.h"

#include <algorithm>

namespace quillmora {

namespace {
constexpr std::size_t maxCodeBytes = 80;

bool codeByte(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
}  // namespace

std::string safeError(std::string_view code) {
    if (code.empty()) return "não informado";
    // For example "Bad_code" fails on "B".
    if (code.size() > maxCodeBytes || !std::ranges::all_of(code, codeByte)) return "erro do servidor";
    return std::string(code);
}

}  // namespace quillmora
