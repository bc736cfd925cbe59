#pragma once
// The account portal at "/quillmora/": a small HTML page to create an account and the
// e-mail verification link. There is no mail server: the link goes to the server's
// log, and in development mode it is also shown on the page.

#include <string>
#include <utility>
#include <vector>

#include "coordinator/api_message.h"
#include "coordinator/services.h"

namespace quillmora::coordinator {

inline constexpr std::string_view portalRoot = "/quillmora/";
inline constexpr std::size_t portalFormLimit = 8 * 1024;

struct PortalReply {
    int status = 200;
    std::string html;
    std::string location;  // for redirects
};

// Serves GET and POST of "/quillmora/" and GET of "/quillmora/verify"; the request
// uses the same form as the API's (query values, headers, body).
PortalReply servePortal(const ApiRequest& request, Services& services);

// The security headers every portal page carries.
std::vector<std::pair<std::string, std::string>> portalHeaders();

}  // namespace quillmora::coordinator
