/*
 * Derives the configured host name and decides redirects, checking the target's scheme and host
 * before the request count.
 */
#include "server/redirect_policy.h"

#include "server/ascii_text.h"
#include "server/url_parts.h"

namespace quillmora {

std::string serverHostName(const Settings& settings) {
    // The scheme and trailing "/" let splitURL parse a bare host or host:port setting; only the
    // host part is kept.
    auto parts = splitURL("https://" + settings.serverHost + "/");
    return parts ? parts->host : std::string();
}

Result<void> checkRedirect(std::string_view nextURL, std::string_view serverHost, int requestsMade) {
    auto next = splitURL(nextURL);
    if (!next || next->scheme != "https" || serverHost.empty() || !equalIgnoringASCIICase(next->host, serverHost))
        return fail("redirecionamento externo bloqueado");
    if (requestsMade >= maxRequestsPerExchange) return fail("redirecionamentos excessivos");
    return {};
}

}  // namespace quillmora
