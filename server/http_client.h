#pragma once
// The hardened HTTPS client built for each exchange with the coordination server:
// TLS 1.2 or later verified against the system roots plus the optional extra trust
// anchor, direct connections only, a fresh connection per request, HTTP/1.1, redirects
// decided by our own policy, an overall time limit per exchange, and reply bodies read
// only up to the caller's cap.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/settings.h"
#include "server/deadline.h"

namespace quillmora {

struct HTTPHeader {
    std::string name;
    std::string value;
};

// One request, checked by makeHTTPRequest.
struct HTTPRequest {
    std::string method;               // "GET" or "POST"
    std::string url;                  // absolute https URL
    std::vector<HTTPHeader> headers;  // exactly the headers the caller wants sent
    std::optional<std::string> body;  // POST only
};

// Fails, with a message of its own, for a method other than GET or POST, a GET with a
// body, a URL that is not an absolute https URL, or a header that could not be sent
// as given (an empty or malformed name, a line break in a value).
Result<HTTPRequest> makeHTTPRequest(std::string method, std::string url,
                                    std::vector<HTTPHeader> headers = {},
                                    std::optional<std::string> body = std::nullopt);

// The final reply of an exchange. `body` holds at most the caller's cap: the rest is
// neither read nor kept, and that is not a failure. `readError` is set when the body
// broke off or stalled after the headers had arrived.
struct HTTPReply {
    int status = 0;
    std::string body;
    std::optional<Error> readError;
};

// Everything that ends an exchange before a reply's headers arrive: name resolution,
// connection, TLS, the time limit, the caller's deadline or cancellation, a refused
// redirect. Callers show one fixed text for all of them; `reason` is for diagnostics
// and tests, never for users.
struct TransportFailure {
    std::string reason;
};

// The label under which every transport failure is named to users.
inline constexpr std::string_view transportFailureLabel = "transporte";

// The read failure reported with the status when the reply body cannot be read.
inline constexpr std::string_view replyReadFailure = "falha ao ler a resposta do servidor";

// The client's own bound on one exchange: connection, TLS, every redirect and the body.
inline constexpr std::chrono::milliseconds defaultExchangeLimit{12'000};

class HTTPClient {
public:
    // Sends the request, follows the redirects the policy allows, and reads at most
    // `bodyCap` bytes of the final reply's body. The caller's deadline and the
    // exchange limit both bound the whole exchange; the earlier one wins.
    std::expected<HTTPReply, TransportFailure> send(const HTTPRequest& request, const Deadline& deadline,
                                                    std::size_t bodyCap) const;

private:
    friend HTTPClient makeHTTPClient(const Settings& settings, std::chrono::milliseconds exchangeLimit);
    HTTPClient(std::string serverHost, std::string extraCAFile, std::chrono::milliseconds exchangeLimit);

    std::string serverHost_;  // host name only: redirects are checked against it
    std::string extraCAFile_;
    std::chrono::milliseconds exchangeLimit_;
};

// A new client for one exchange. No state is shared between clients.
HTTPClient makeHTTPClient(const Settings& settings,
                          std::chrono::milliseconds exchangeLimit = defaultExchangeLimit);

}  // namespace quillmora
