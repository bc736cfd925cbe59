/*
 * Replaces each "%w" in the format with the inner error's message and copies any other '%' as it
 * is, so "inválido: %w" with "x" gives "inválido: x".
 */
#include "common/result.h"

namespace quillmora {

Error Error::wrap(std::string_view format, const Error& inner) {
    std::string out;
    out.reserve(format.size() + inner.message().size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'w') {
            out += inner.message();
            ++i;
        } else {
            out += format[i];
        }
    }
    return Error(std::move(out));
}

}  // namespace quillmora
