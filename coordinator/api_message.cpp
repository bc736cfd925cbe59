/*
 * Looks up request values by exact, case-sensitive name, so header names must be passed in
 * lowercase to match the stored names. It also builds the JSON object every reply uses: `ok` and
 * `error` first, then any members.
 */
#include "coordinator/api_message.h"

namespace quillmora::coordinator {
namespace {

// Collects repeated keys in arrival order, so callers can refuse duplicate headers or parameters.
std::vector<std::string_view> valuesOf(const std::vector<std::pair<std::string, std::string>>& pairs,
                                       std::string_view name) {
    std::vector<std::string_view> out;
    for (const auto& [key, value] : pairs)
        if (key == name) out.emplace_back(value);
    return out;
}

}  // namespace

std::vector<std::string_view> ApiRequest::headerValues(std::string_view name) const {
    return valuesOf(headers, name);
}

std::vector<std::string_view> ApiRequest::queryValues(std::string_view name) const {
    return valuesOf(query, name);
}

Reply Reply::success(json::OrderedValue members, int status) {
    Reply reply;
    reply.status = status;
    reply.body = json::OrderedValue::object();
    reply.body["ok"] = true;
    reply.body["error"] = "";
    // Members are moved in after `ok` and `error`, keeping those two keys first.
    for (auto& [key, value] : members.items()) reply.body[key] = std::move(value);
    return reply;
}

Reply Reply::refusal(int status, std::string_view code) {
    Reply reply;
    reply.status = status;
    reply.body = json::OrderedValue::object();
    reply.body["ok"] = false;
    reply.body["error"] = std::string(code);
    return reply;
}

}  // namespace quillmora::coordinator
