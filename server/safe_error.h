#pragma once
// The only way a server error code enters a message: a code that is not a short
// identifier of lowercase letters and underscores is never shown as sent.

#include <string>
#include <string_view>

namespace quillmora {

// "não informado" for an empty code, "erro do servidor" for a code longer than 80
// bytes or with any byte outside "a"-"z" and "_", else the code unchanged.
std::string safeError(std::string_view code);

}  // namespace quillmora
