/*
 * Copies the format and puts each argument, in order, in place of "%d" or "%s". A placeholder left
 * without an argument is copied as written, and extra arguments are dropped. For example, ("HTTP
 * %d; %s", {"401"}) gives "HTTP 401; %s". The int overloads first turn the status into decimal
 * text.
 */
#include "common/format_text.h"

namespace quillmora {

std::string formatText(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        bool placeholder = format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 's');
        if (placeholder && next != arguments.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string formatText(std::string_view format, int status) {
    return formatText(format, {std::to_string(status)});
}

std::string formatText(std::string_view format, int status, std::string_view text) {
    return formatText(format, {std::to_string(status), text});
}

}  // namespace quillmora
