#pragma once
// One API exchange, independent of the HTTP library: what a handler reads and what it
// answers. Every answer of the API is one JSON object that begins with "ok" and
// "error"; error codes are lowercase letters and underscores.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_codec.h"

namespace quillmora::coordinator {

struct ApiRequest {
    std::string method;
    std::string path;  // without the query
    std::string remoteAddress;
    std::string body;
    std::vector<std::pair<std::string, std::string>> query;    // in the order received
    std::vector<std::pair<std::string, std::string>> headers;  // names in lowercase

    // Every value of a header (name in lowercase) or of a query parameter.
    std::vector<std::string_view> headerValues(std::string_view name) const;
    std::vector<std::string_view> queryValues(std::string_view name) const;
};

struct Reply {
    int status = 200;
    json::OrderedValue body;
    // When set, sent instead of `body`: a JSON text assembled by the handler from
    // pieces it already holds as JSON (the signaling queue), to avoid re-parsing them.
    std::optional<std::string> rawJson;

    // {"ok":true,"error":"", ...members}
    static Reply success(json::OrderedValue members = json::OrderedValue::object(), int status = 200);
    // {"ok":false,"error":code}
    static Reply refusal(int status, std::string_view code);
};

}  // namespace quillmora::coordinator
