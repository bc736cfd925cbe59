/*
 * Parses text as a JSON object while a parser callback keeps a stack of member-name sets, one for
 * each open object, and flags a repeated name. The callback also discards anything nested deeper
 * than maximumJsonDepth. The flags are checked after parsing, in this order: malformed text, then
 * duplicates, then depth, then a top level that is not an object.
 */
#include "coordinator/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace quillmora::coordinator {

Result<json::Value> parseStrictObject(std::string_view text) {
    std::vector<std::set<std::string>> openObjects;
    bool duplicate = false;
    bool tooDeep = false;
    json::Value::parser_callback_t watch = [&](int depth, json::Value::parse_event_t event,
                                               json::Value& parsed) {
        // A discarded value just disappears from its parent and the parse still succeeds, so it is
        // the tooDeep flag that refuses the body. With the limit of 16, anything at depth 17 is
        // dropped.
        if (depth > maximumJsonDepth) {
            tooDeep = true;
            return false;  // discard: nothing deeper is built
        }
        switch (event) {
            case json::Value::parse_event_t::object_start:
                openObjects.emplace_back();
                break;
            case json::Value::parse_event_t::object_end:
                if (!openObjects.empty()) openObjects.pop_back();
                break;
            case json::Value::parse_event_t::key:
                // A key event carries the member name. insert returns false only when the
                // innermost open object already has that name, so the same name in two sibling
                // objects is not a duplicate.
                if (!openObjects.empty() && parsed.is_string() &&
                    !openObjects.back().insert(parsed.get_ref<const std::string&>()).second)
                    duplicate = true;
                break;
            default:
                break;
        }
        return true;
    };
    json::Value value = json::Value::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (value.is_discarded()) return fail("JSON malformado");
    if (duplicate) return fail("JSON com campo repetido");
    if (tooDeep) return fail("JSON aninhado demais");
    if (!value.is_object()) return fail("JSON com tipo incorreto");
    return value;
}

}  // namespace quillmora::coordinator
