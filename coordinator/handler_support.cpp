/*
 * Helpers that every API handler shares. A failure is logged and turned into a 500 reply. A JSON
 * body is admitted only with a single application/json Content-Type and a strict object parse.
 * Query values and UUIDs sent by clients are checked before use.
 */
#include "coordinator/handler_support.h"

#include <cctype>

#include "common/validity.h"

namespace quillmora::coordinator {

Reply internalError(Services& services, const Error& error) {
    services.log.error(error.message());
    return Reply::refusal(500, "internal_error");
}

namespace {

// Exactly one Content-Type header is required. It is lowercased, cut at the first ';' and stripped
// of trailing spaces, so "Application/JSON; charset=utf-8" passes while two headers fail.
bool jsonContentType(const ApiRequest& request) {
    auto values = request.headerValues("content-type");
    if (values.size() != 1) return false;
    std::string value(values.front());
    for (auto& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto semicolon = value.find(';');
    std::string type = value.substr(0, semicolon);
    while (!type.empty() && type.back() == ' ') type.pop_back();
    return type == "application/json";
}

}  // namespace

Checked<json::Value> readJsonObject(const ApiRequest& request) {
    // Requiring the JSON media type also keeps plain HTML forms of other sites out.
    if (!jsonContentType(request)) return std::unexpected(Reply::refusal(415, "unsupported_media_type"));
    auto parsed = parseStrictObject(request.body);
    if (!parsed) return std::unexpected(Reply::refusal(400, "invalid_request"));
    return std::move(*parsed);
}

Checked<std::monostate> requireNoBody(const ApiRequest& request) {
    // An empty body passes; otherwise only a body that parses as an empty object, such as "{}", is
    // accepted.
    if (request.body.empty()) return std::monostate{};
    auto parsed = parseStrictObject(request.body);
    if (!parsed || !parsed->empty()) return std::unexpected(Reply::refusal(400, "invalid_request"));
    return std::monostate{};
}

Checked<std::string> singleQueryValue(const ApiRequest& request, std::string_view name) {
    auto values = request.queryValues(name);
    if (values.size() != 1) return std::unexpected(Reply::refusal(400, "invalid_request"));
    return std::string(values.front());
}

std::optional<std::string> normaliseUUID(std::string_view text) {
    if (!validUUID(text)) return std::nullopt;
    std::string out(text);
    // Lowercasing lets a UUID a client sends in uppercase match the lowercase ones the server
    // stores.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace quillmora::coordinator
