#pragma once
// The JSON request of the device and account endpoints, relative to the API base:
//
//   registerReply reply;
//   auto result = requestJSON(settings, Deadline::in(15s), "POST", endpoints::registerDevice, "",
//                             &body, &reply);
//
// Sends "Accept: application/json", "Content-Type: application/json" only with a
// body and "Authorization: Bearer <token>" only with a token; nothing else of ours.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "server/deadline.h"
#include "server/json_exchange.h"

namespace quillmora {

// Reply bodies beyond this are neither read nor decoded.
inline constexpr std::size_t requestJSONReplyCap = 16'384;

// False for an endpoint with "?", "#" or "..", or one that begins with "/"; the empty
// endpoint addresses the API base itself.
bool validAPIEndpoint(std::string_view endpoint);

// The non-template core: `body` is the encoded JSON, if any.
ExchangeResult requestEncodedJSON(const Settings& settings, const Deadline& deadline, std::string_view method,
                                  std::string_view endpoint, std::string_view bearerToken,
                                  std::optional<std::string> body, const ReplyDecoder& decode);

// `body` and `reply` are pointers to records, or nullptr for none. An invalid endpoint
// fails with "endpoint inválido" before any traffic; a transport failure of any kind
// gives status 0 and "falha de conexão HTTPS: transporte"; a non-empty reply that is not
// JSON for the record gives "resposta do servidor não é JSON válido" with the status.
template <BodyArgument BodyPointer = std::nullptr_t, ReplyArgument ReplyPointer = std::nullptr_t>
ExchangeResult requestJSON(const Settings& settings, const Deadline& deadline, std::string_view method,
                           std::string_view endpoint, std::string_view bearerToken, BodyPointer body = nullptr,
                           ReplyPointer reply = nullptr) {
    return requestEncodedJSON(settings, deadline, method, endpoint, bearerToken, encodeBody(body),
                              decoderFor(reply));
}

}  // namespace quillmora
