/*
 * Checks reachability in two steps that share one Deadline. First it sends a GET for the portal
 * root, capping and discarding the body. If that returns 200, checkAPI sends an unauthenticated
 * JSON GET to the ICE check endpoint. Every stop along the way maps to a fixed title and detail
 * pair.
 */
#include "server/check_server.h"

#include <chrono>
#include <utility>

#include "server/deadline.h"
#include "server/endpoints.h"
#include "server/http_client.h"
#include "server/request_json.h"

namespace quillmora {

namespace {

constexpr std::chrono::seconds checkDuration{14};
constexpr std::size_t portalReplyCap = 1'000;  // read and discarded

ServerCheck checkAPI(const Settings& settings, const Deadline& deadline) {
    replyEnvelope envelope;
    auto result = requestJSON(settings, deadline, "GET", endpoints::iceCheck, "", nullptr, &envelope);
    // A transport or decode error here still reports the portal as fine, because the portal step
    // already returned 200.
    if (result.error) return {"Portal HTTPS OK", "API inacessível; tente novamente mais tarde."};
    // A refusal (401, 403 or device_auth_required) is the good outcome. Any other status,
    // including 200, is shown as needing a policy review.
    if (result.status == 401 || result.status == 403 || envelope.Error == "device_auth_required")
        return {"Portal HTTPS OK; sinalização protegida.",
                "API sem autenticação bloqueada como esperado. WebRTC/TURN não testados."};
    return {"Portal HTTPS OK",
            "API: HTTP " + std::to_string(result.status) + ". Revisar política de acesso antes das sessões."};
}

}  // namespace

ServerCheck checkServer(const Settings& settings, std::stop_token stop) {
    // The API request gets only the part of the 14 s left after the portal request, because both
    // use this deadline.
    const Deadline deadline = Deadline::in(checkDuration, std::move(stop));

    auto portal = makeHTTPRequest("GET", endpoints::serverURL(settings, endpoints::portalRoot));
    if (!portal) return {"Erro de URL", portal.error().message()};
    auto reply = makeHTTPClient(settings).send(*portal, deadline, portalReplyCap);
    if (!reply) return {"Falha HTTPS", "Confira internet, DNS e certificado TLS."};
    if (reply->status != 200)
        return {"Portal acessível", "Portal HTTP " + std::to_string(reply->status) + "; verificar hospedagem."};
    return checkAPI(settings, deadline);
}

}  // namespace quillmora
