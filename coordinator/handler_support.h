#pragma once
// Shared steps of the API handlers: transactions, reading bodies and query values,
// and turning internal failures into a 500 reply.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "coordinator/api_message.h"
#include "coordinator/services.h"
#include "coordinator/strict_json.h"

namespace quillmora::coordinator {

// A value, or the reply that refuses the request.
template <class T>
using Checked = std::expected<T, Reply>;

// Logs the failure (never a secret: database and crypto messages only) and answers
// 500 "internal_error".
Reply internalError(Services& services, const Error& error);

template <class T>
Checked<T> orInternal(Services& services, Result<T> result) {
    if (result) {
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(*result);
    }
    return std::unexpected(internalError(services, result.error()));
}

// Runs the body inside one database transaction. A reply with status 500 or above
// rolls the transaction back; any other reply commits what the body wrote.
template <class Body>
Reply inTransaction(Services& services, Body&& body) {
    std::optional<Reply> failed;
    auto result = services.db.transaction([&](Connection& connection) -> Result<Reply> {
        Reply reply = body(connection);
        if (reply.status >= 500) {
            failed = std::move(reply);
            return fail("transação desfeita");
        }
        return reply;
    });
    if (result) return std::move(*result);
    if (failed) return std::move(*failed);
    return internalError(services, result.error());
}

// The body as a strict JSON record; a request with a body must say it is JSON.
Checked<json::Value> readJsonObject(const ApiRequest& request);

template <class Record>
Checked<Record> readJsonBody(const ApiRequest& request) {
    auto object = readJsonObject(request);
    if (!object) return std::unexpected(object.error());
    Record out{};
    if (json::detail::decodeValue(*object, out, json::Unknown::refuse, std::string()))
        return std::unexpected(Reply::refusal(400, "invalid_request"));
    return out;
}

// Endpoints that take no body accept an empty one or an empty JSON object.
Checked<std::monostate> requireNoBody(const ApiRequest& request);

// The one value of a query parameter; absent or repeated is refused.
Checked<std::string> singleQueryValue(const ApiRequest& request, std::string_view name);

// A UUID from a client, checked and lowercased (the server hands them out in
// lowercase).
std::optional<std::string> normaliseUUID(std::string_view text);

}  // namespace quillmora::coordinator
