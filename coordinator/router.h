#pragma once
// Exact-path routing of the API (no patterns: every endpoint is a fixed path), with
// a body cap per route.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "coordinator/api_message.h"
#include "coordinator/services.h"

namespace quillmora::coordinator {

using Handler = std::function<Reply(const ApiRequest&, Services&)>;

inline constexpr std::size_t jsonBodyLimit = 64 * 1024;
inline constexpr std::size_t signalBodyLimit = 300000;

class Router {
public:
    // `path` is the full path, such as "/quillmora/api/v1/devices/register.php".
    void add(std::string method, std::string path, Handler handler, std::size_t bodyLimit = jsonBodyLimit);

    // 404 "not_found" for an unknown path, 405 "method_not_allowed" for a known path
    // with another method, 413 "payload_too_large" over the route's cap.
    Reply dispatch(const ApiRequest& request, Services& services) const;

private:
    struct Route {
        Handler handler;
        std::size_t bodyLimit = 0;
    };
    std::unordered_map<std::string, std::unordered_map<std::string, Route>> routes_;  // path -> method
};

// The API base under which every endpoint lives.
inline constexpr std::string_view apiBase = "/quillmora/api/v1/";

// Each group of endpoints adds its routes.
void addDeviceRoutes(Router& router);
void addAuthRoutes(Router& router);
void addAccountRoutes(Router& router);
void addConnectionRoutes(Router& router);
void addPermissionRoutes(Router& router);
void addWebRTCRoutes(Router& router);
void addUnattendedRoutes(Router& router);

// The whole API.
Router apiRouter();

}  // namespace quillmora::coordinator
