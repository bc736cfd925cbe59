/*
 * Stores routes keyed by exact path and then by method. dispatch checks the path, then the method,
 * then the body size, in that order, before it calls the handler. apiRouter gathers every endpoint
 * group into one router.
 */
#include "coordinator/router.h"

namespace quillmora::coordinator {

void Router::add(std::string method, std::string path, Handler handler, std::size_t bodyLimit) {
    // Adding the same method and path again replaces the earlier route and its body cap.
    routes_[std::move(path)][std::move(method)] = Route{std::move(handler), bodyLimit};
}

Reply Router::dispatch(const ApiRequest& request, Services& services) const {
    auto byPath = routes_.find(request.path);
    if (byPath == routes_.end()) return Reply::refusal(404, "not_found");
    auto route = byPath->second.find(request.method);
    if (route == byPath->second.end()) return Reply::refusal(405, "method_not_allowed");
    if (request.body.size() > route->second.bodyLimit) return Reply::refusal(413, "payload_too_large");
    return route->second.handler(request, services);
}

Router apiRouter() {
    Router router;
    addDeviceRoutes(router);
    addAuthRoutes(router);
    addAccountRoutes(router);
    addConnectionRoutes(router);
    addPermissionRoutes(router);
    addWebRTCRoutes(router);
    addUnattendedRoutes(router);
    return router;
}

}  // namespace quillmora::coordinator
