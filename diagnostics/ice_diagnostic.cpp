/*
 * Runs the network diagnostic for an approved session. It first checks that both credentials and
 * the session UUID are present, then fetches the session's ICE configuration over HTTPS with both
 * credentials. It then confirms the configuration names the configured STUN endpoint and a
 * plausible credential lifetime, and only after that probes STUN and, when issued, TURN. Failures
 * up to that point come back as errors. Probe outcomes, good or bad, become text inside the single
 * returned line.
 */
#include "diagnostics/ice_diagnostic.h"

#include <chrono>
#include <cmath>

#include "common/format_text.h"
#include "common/validity.h"
#include "diagnostics/stun_probe.h"
#include "diagnostics/turn_probe.h"
#include "server/endpoints.h"
#include "server/http_client.h"
#include "server/safe_error.h"
#include "server/two_credentials.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;

// The largest reply body, in bytes, that send will accept for the ICE query.
constexpr std::size_t iceReplyCap = 8192;

Result<iceConfiguration> fetchIceConfiguration(const Settings& settings, const deviceState& identity,
                                               const accountSession& account, std::string_view sessionUUID) {
    // The session UUID is appended directly to the query path. diagnosticICE has already checked
    // it with validUUID.
    std::string path = std::string(endpoints::webrtcFolder) + std::string(endpoints::webrtc::iceQuery) +
                       std::string(sessionUUID);
    auto request = makeHTTPRequest("GET", endpoints::apiURL(settings, path),
                                   twoCredentialHeaders(identity, account, {.accept = true, .hasBody = false}));
    if (!request) return fail("falha ao preparar diagnóstico ICE");
    // The whole request and reply have a 13-second limit.
    auto reply = makeHTTPClient(settings).send(*request, Deadline::in(13s), iceReplyCap);
    if (!reply) return fail("consulta HTTPS de ICE indisponível");
    if (reply->readError) return fail(*reply->readError);
    // The body is decoded before the status is checked, so a refused request can still show the
    // server's error text. An undecodable body fails the same way whatever its status.
    auto config = json::decode<iceConfiguration>(reply->body);
    if (!config) return fail("resposta ICE inválida");
    // Both HTTP 200 and ok=true are required. The server's error text passes through safeError
    // before it is shown.
    if (reply->status != 200 || !config->OK)
        return fail(formatText("ICE não autorizado: HTTP %d (%s)", reply->status, safeError(config->Error)));
    return config;
}

std::string stunPart(const Settings& settings) {
    auto elapsed = probeSTUN(Deadline::in(5s), settings.stunEndpoint, settings);
    if (!elapsed) return "STUN sem resposta UDP (verifique rede/firewall)";
    // duration_cast truncates, so 12.9 ms prints as 12 ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*elapsed).count();  // fractions cut off
    return formatText("STUN UDP: resposta em %d ms", {std::to_string(ms)});
}

std::string turnPart(const Settings& settings, const iceConfiguration& config, const ExpectedIceServers& found) {
    // A disabled TURN service is reported before missing credentials; either way no allocation is
    // attempted.
    if (!config.TurnEnabled) return "TURN: credenciais temporárias NÃO disponíveis na Hostinger";
    if (!found.turnFound) return "TURN ativado na Hostinger, porém sem configuração UDP válida";
    auto allocation =
        probeTURN(Deadline::in(14s), settings.stunEndpoint, found.turnUsername, found.turnCredential, settings);
    if (!allocation) return "TURN UDP: falha na alocação autenticada: " + allocation.error().message();
    // Unlike the STUN figure this one is rounded, so 12.6 ms prints as 13 ms.
    double ms = std::chrono::duration<double, std::milli>(allocation->elapsed).count();
    std::string text = formatText("TURN UDP: relay alocado %s (%d ms)",
                                  {allocation->relay, std::to_string(static_cast<long long>(std::nearbyint(ms)))});
    // The relay is reported even when the release was not confirmed.
    text += allocation->released ? "; alocação liberada" : "; liberação não confirmada, servidor libera por expiração";
    return text;
}

}  // namespace

ExpectedIceServers findExpectedServers(const iceConfiguration& config, std::string_view endpoint) {
    const std::string stunURL = "stun:" + std::string(endpoint);
    const std::string turnURL = "turn:" + std::string(endpoint) + "?transport=udp";
    ExpectedIceServers found;
    for (const auto& entry : config.IceServers) {
        for (const auto& url : entry.URLs) {
            if (url == stunURL) found.stunFound = true;
            // A TURN URL without both username and credential does not count. A later qualifying
            // entry overwrites an earlier one.
            if (url == turnURL && !entry.Username.empty() && !entry.Credential.empty()) {
                found.turnFound = true;
                found.turnUsername = entry.Username;
                found.turnCredential = entry.Credential;
            }
        }
    }
    return found;
}

Result<std::string> diagnosticICE(const Settings& settings, const deviceState* identity,
                                  const accountSession* account, std::string_view sessionUUID) {
    // Checked before any network traffic, so an incomplete session never reaches the server.
    if (!identity || !account || !validUUID(sessionUUID) || identity->PresenceToken.empty() || account->Token.empty())
        return fail("é necessária uma sessão aprovada e conta validada");
    auto config = fetchIceConfiguration(settings, *identity, *account, sessionUUID);
    if (!config) return fail(config.error());

    auto found = findExpectedServers(*config, settings.stunEndpoint);
    if (!found.stunFound) return fail("Hostinger não retornou o STUN Quillmora esperado");
    // The lifetime must lie between 60 and 3600 seconds, bounds included.
    if (config->TTL < 60 || config->TTL > 3600) return fail("prazo de credencial ICE inconsistente");

    // The STUN probe runs first; its failure does not stop the TURN probe.
    std::string stun = stunPart(settings);
    std::string turn = turnPart(settings, *config, found);
    return stun + "; " + turn + ". WebRTC e transmissão entre pares AINDA NÃO testados.";
}

}  // namespace quillmora
