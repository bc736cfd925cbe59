/*
 * Holds the non-template parts of the JSON codec: field paths for error messages, parsing without
 * exceptions, and compact output.
 */
#include "common/json_codec.h"

namespace quillmora::json::detail {

// The root path is empty, so "" with "ok" gives "ok", and "reply" with "ok" gives "reply.ok".
std::string joinPath(const std::string& path, std::string_view key) {
    if (path.empty()) return std::string(key);
    std::string out = path;
    out += '.';
    out += key;
    return out;
}

Error wrongType(const std::string& path) {
    if (path.empty()) return Error("JSON com tipo incorreto");
    return Error("JSON com tipo incorreto no campo \"" + path + "\"");
}

Error unknownMember(const std::string& path) {
    return Error("JSON com campo desconhecido \"" + path + "\"");
}

Result<Value> parse(std::string_view text) {
    // Malformed text yields a discarded value instead of an exception.
    Value v = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) return fail("JSON malformado");
    return v;
}

std::string dumpCompact(const OrderedValue& value) {
    // An indent of -1 gives one line, and invalid UTF-8 is replaced.
    return value.dump(-1, ' ', false, OrderedValue::error_handler_t::replace);
}

}  // namespace quillmora::json::detail
