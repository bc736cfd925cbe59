#pragma once
// Which redirects an exchange with the coordination server may follow: only to https
// on the configured server's own host name, and at most two per exchange.

#include <string>
#include <string_view>

#include "common/result.h"
#include "core/settings.h"

namespace quillmora {

// Requests allowed in one exchange: the first one and two redirects.
inline constexpr int maxRequestsPerExchange = 3;

// The host name of the configured server, without its port; empty when it does not parse.
std::string serverHostName(const Settings& settings);

// Decides the redirect to `nextURL` after `requestsMade` requests of this exchange
// (the first request counts as one). Refuses a scheme other than https or another
// host name (letter case aside) with "redirecionamento externo bloqueado"; only then
// refuses a redirect past the limit with "redirecionamentos excessivos".
Result<void> checkRedirect(std::string_view nextURL, std::string_view serverHost, int requestsMade);

}  // namespace quillmora
