/*
 * Checks requests before they are built and runs one exchange as a loop. Each turn sends a single
 * transfer with the time still left. An allowed redirect rebuilds the request and loops again;
 * anything else returns the reply. Trust anchors are loaded once per send. The stop token and the
 * earlier of the caller's deadline and the client's own limit bound every turn.
 */
#include "server/http_client.h"

#include <algorithm>
#include <utility>

#include "server/ascii_text.h"
#include "server/redirect_policy.h"
#include "server/single_transfer.h"
#include "server/trust_anchors.h"
#include "server/url_parts.h"

namespace quillmora {

namespace {

using Clock = Deadline::Clock;
using std::chrono::milliseconds;

bool validHeaderName(std::string_view name) {
    if (name.empty()) return false;
    return std::ranges::all_of(name, [](char c) {
        // Only visible ASCII above space and below DEL is allowed, and ':' and ';' are also
        // refused.
        return c > ' ' && c < 127 && c != ':' && c != ';';
    });
}

bool validHeaderValue(std::string_view value) {
    // The explicit length 3 keeps the NUL byte in the set; a plain literal would end before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool followedStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request that follows a redirect: 301, 302 and 303 turn a POST into a GET
// without body; 307 and 308 repeat the method and the body.
HTTPRequest redirected(const HTTPRequest& previous, int status, std::string url) {
    HTTPRequest next = previous;
    next.url = std::move(url);
    // Only POST is rewritten; GET stays as it is. Content-Type is dropped because no body follows.
    if (next.method == "POST" && status != 307 && status != 308) {
        next.method = "GET";
        next.body.reset();
        std::erase_if(next.headers,
                      [](const HTTPHeader& h) { return equalIgnoringASCIICase(h.name, "Content-Type"); });
    }
    return next;
}

std::unexpected<TransportFailure> transportFailure(std::string reason) {
    return std::unexpected(TransportFailure{std::move(reason)});
}

}  // namespace

Result<HTTPRequest> makeHTTPRequest(std::string method, std::string url, std::vector<HTTPHeader> headers,
                                    std::optional<std::string> body) {
    if (method != "GET" && method != "POST") return fail("método HTTP não suportado: " + method);
    if (method == "GET" && body) return fail("requisição GET não leva corpo");
    auto parts = splitURL(url);
    if (!parts || parts->scheme != "https") return fail("endereço do servidor inválido: " + url);
    for (const auto& header : headers)
        if (!validHeaderName(header.name) || !validHeaderValue(header.value))
            return fail("cabeçalho HTTP inválido: " + header.name);
    return HTTPRequest{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

HTTPClient::HTTPClient(std::string serverHost, std::string extraCAFile, milliseconds exchangeLimit)
    : serverHost_(std::move(serverHost)), extraCAFile_(std::move(extraCAFile)), exchangeLimit_(exchangeLimit) {}

HTTPClient makeHTTPClient(const Settings& settings, milliseconds exchangeLimit) {
    return HTTPClient(serverHostName(settings), settings.extraCAFile, exchangeLimit);
}

std::expected<HTTPReply, TransportFailure> HTTPClient::send(const HTTPRequest& request, const Deadline& deadline,
                                                            std::size_t bodyCap) const {
    auto anchors = TrustAnchors::load(extraCAFile_);
    if (!anchors) return transportFailure(anchors.error().message());

    // The end is fixed once, so all redirects share one budget. For example, a 30 s deadline and
    // the 12 s default limit leave 12 s for every request together.
    const Clock::time_point end = std::min(deadline.at(), Clock::now() + exchangeLimit_);
    HTTPRequest current = request;
    for (int requestsMade = 1;; ++requestsMade) {
        if (deadline.cancelled()) return transportFailure("troca cancelada");
        // Rounding up means a remainder of 0.4 ms becomes 1 ms rather than zero, so that time is
        // not refused as expired.
        auto left = std::chrono::ceil<milliseconds>(end - Clock::now());
        if (left <= milliseconds::zero()) return transportFailure("tempo esgotado antes da requisição");

        auto outcome = runSingleTransfer(current, left, bodyCap, deadline.stopToken(), *anchors);
        if (!outcome) return transportFailure(outcome.error());
        if (!outcome->headersReceived)
            return transportFailure(outcome->failure.empty() ? "resposta sem cabeçalhos completos" : outcome->failure);

        // A redirect's own body does not matter, whole or not.
        if (followedStatus(outcome->status) && !outcome->redirectURL.empty()) {
            // requestsMade counts the requests already sent. Redirects after requests 1 and 2
            // pass, and a third redirect is refused at 3.
            if (auto allowed = checkRedirect(outcome->redirectURL, serverHost_, requestsMade); !allowed)
                return transportFailure(allowed.error().message());
            current = redirected(current, outcome->status, std::move(outcome->redirectURL));
            continue;
        }

        HTTPReply reply{outcome->status, std::move(outcome->body), std::nullopt};
        // The status and partial body are kept, but the specific read failure is replaced by the
        // fixed text.
        if (!outcome->failure.empty()) reply.readError = Error(std::string(replyReadFailure));
        return reply;
    }
}

}  // namespace quillmora
