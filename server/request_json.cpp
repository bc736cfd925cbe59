/*
 * Validates the endpoint, builds the JSON request headers, resolves the endpoint against the API
 * base and hands the request to exchangeJSON with the reply cap and fixed failure texts. The
 * headers grow only as needed: Accept always, Content-Type only with a body, Authorization only
 * with a non-empty token. A failure before exchangeJSON returns status 0.
 */
#include "server/request_json.h"

#include <vector>

#include "server/endpoints.h"
#include "server/http_client.h"

namespace quillmora {

// For example "a/b" passes, while "/a", "a?x", "a#x" and "a/../b" fail.
bool validAPIEndpoint(std::string_view endpoint) {
    return endpoint.find_first_of("?#") == std::string_view::npos &&
           endpoint.find("..") == std::string_view::npos && !endpoint.starts_with('/');
}

ExchangeResult requestEncodedJSON(const Settings& settings, const Deadline& deadline, std::string_view method,
                                  std::string_view endpoint, std::string_view bearerToken,
                                  std::optional<std::string> body, const ReplyDecoder& decode) {
    // Checked before the request is built, so a bad endpoint never reaches the transport.
    if (!validAPIEndpoint(endpoint)) return {0, Error("endpoint inválido")};

    std::vector<HTTPHeader> headers{{"Accept", "application/json"}};
    if (body) headers.push_back({"Content-Type", "application/json"});
    if (!bearerToken.empty()) headers.push_back({"Authorization", "Bearer " + std::string(bearerToken)});

    auto request = makeHTTPRequest(std::string(method), endpoints::apiURL(settings, endpoint), std::move(headers),
                                   std::move(body));
    if (!request) return {0, request.error()};

    // Static, so both texts are built once, on the first call.
    static const ExchangeTexts texts{"falha de conexão HTTPS: " + std::string(transportFailureLabel),
                                     "resposta do servidor não é JSON válido"};
    return exchangeJSON(settings, deadline, *request, requestJSONReplyCap, texts, decode);
}

}  // namespace quillmora
