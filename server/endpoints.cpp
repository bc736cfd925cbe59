#include "server/endpoints.h"

namespace quillmora::endpoints {

std::string serverURL(const Settings& settings, std::string_view path) {
    std::string url = "https://";
    url += settings.serverHost;
    url += path;
    return url;
}

std::string apiURL(const Settings& settings, std::string_view relative) {
    std::string path(apiBase);
    path += relative;
    return serverURL(settings, path);
}

}  // namespace quillmora::endpoints
