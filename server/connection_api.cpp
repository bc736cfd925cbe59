/*
 * Client calls for connection requests between computers: request, list incoming, respond, poll
 * status, end, and read session state. Each call first validates its IDs or UUIDs. It then sends
 * JSON carrying both device and account credentials, and checks the HTTP status, the reply's OK
 * flag and the returned UUIDs. Server error codes and statuses become user messages through
 * connectionError. connectionEncodedJSON confines every endpoint to the connections folder.
 * remoteSessionState builds its own request so it can read the raw status and body itself.
 */
#include "server/connection_api.h"

#include <array>
#include <chrono>
#include <map>

#include "common/format_text.h"
#include "common/validity.h"
#include "server/endpoints.h"
#include "server/safe_error.h"
#include "server/two_credentials.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;

constexpr const char* missingCredentials = "autentique a conta e registre o computador";

// Linear scan over a short list; an empty list gives false.
bool isOneOf(std::string_view text, std::initializer_list<std::string_view> options) {
    for (auto option : options)
        if (text == option) return true;
    return false;
}

// The only query a connection request may carry is a well-formed request status query.
bool allowedQuery(std::string_view endpoint) {
    constexpr std::string_view prefix = endpoints::connections::statusQuery;
    // Only statusQuery followed directly by a UUID passes. Any extra parameter or trailing text
    // after the UUID fails validUUID.
    return endpoint.starts_with(prefix) && validUUID(endpoint.substr(prefix.size()));
}

std::string connectionsPath(std::string_view endpoint) {
    return std::string(endpoints::connectionsFolder) + std::string(endpoint);
}

}  // namespace

ExchangeResult connectionEncodedJSON(const Settings& settings, const Deadline& deadline, std::string_view method,
                                     std::string_view endpoint, const deviceState* identity,
                                     const accountSession* session, std::optional<std::string> body,
                                     const ReplyDecoder& decode) {
    // Missing credentials return status 0 with an error before any request is built.
    if (!hasBothCredentials(identity, session)) return {0, Error(missingCredentials)};
    // The endpoint is appended to the connections folder, so a fragment, a ".." step or a leading
    // '/' could point the request elsewhere; all three are refused.
    if (endpoint.find('#') != std::string_view::npos || endpoint.find("..") != std::string_view::npos ||
        endpoint.starts_with('/'))
        return {0, Error("endpoint inválido")};
    // The only '?' allowed is the status query's; any other query is rejected here.
    if (endpoint.find('?') != std::string_view::npos && !allowedQuery(endpoint))
        return {0, Error("consulta de status inválida")};

    // The header options depend on whether a body follows, so a GET with a null body gets none.
    auto headers = twoCredentialHeaders(*identity, *session, {.accept = true, .hasBody = body.has_value()});
    auto request = makeHTTPRequest(std::string(method), endpoints::apiURL(settings, connectionsPath(endpoint)),
                                   std::move(headers), std::move(body));
    if (!request) return {0, request.error()};
    static const ExchangeTexts texts{"falha de conexão HTTPS durante solicitação", "resposta de conexão inválida"};
    // The reply body is read up to connectionReplyCap and handed to `decode`. The static texts are
    // built once and shared by every call.
    return exchangeJSON(settings, deadline, *request, connectionReplyCap, texts, decode);
}

Error connectionError(int status, std::string_view code) {
    static const std::map<std::string_view, std::string_view> byCode{
        {"rate_limited", "limite de solicitações atingido; aguarde antes de tentar novamente"},
        {"unauthorized", "presença do computador não reconhecida; atualize a presença"},
        {"device_auth_required", "presença do computador não reconhecida; atualize a presença"},
        {"invalid_target", "digite outro ID Quillmora de 9 dígitos"},
        {"target_offline", "computador de destino offline; abra o Quillmora Beta nele"},
        {"target_not_found", "ID não encontrado nesta conta; confirme vínculo do computador de destino"},
        {"request_not_found", "solicitação não encontrada ou não pertence a este computador"},
        {"account_auth_required", "conta e computador não autorizados; valide a conta e vincule este computador"},
        {"account_device_not_authorized",
         "conta e computador não autorizados; valide a conta e vincule este computador"},
        {"request_not_actionable", "solicitação expirada ou já respondida; peça uma nova conexão"},
        {"request_already_pending", "já existe uma solicitação pendente para esse computador"},
        {"email_verification_required", "verifique o e-mail da conta antes de solicitar conexões"},
    };
    // A known server code wins over the status. For example, HTTP 500 with "rate_limited" still
    // reports the rate limit.
    if (auto known = byCode.find(code); known != byCode.end()) return Error(std::string(known->second));
    if (status == 429) return Error("solicitações excessivas; aguarde");
    if (status == 401 || status == 403) return Error("acesso não autorizado: verifique a conta e o vínculo");
    if (status >= 500) return Error(formatText("erro no servidor de conexão HTTP %d", status));
    // Unknown codes with other statuses, for example 409, are shown with the status and the code
    // passed through safeError.
    return Error(formatText("operação recusada HTTP %d (%s)", status, safeError(code)));
}

Result<std::string> requestRemote(const Settings& settings, const deviceState* identity,
                                  const accountSession* session, std::string_view targetID) {
    // With no identity, ownID is empty and only validRemoteID guards the target.
    std::string_view ownID = identity ? std::string_view(identity->QuillmoraID) : std::string_view();
    if (!validRemoteID(targetID) || targetID == ownID) return fail("digite um ID Quillmora válido, diferente do seu");

    const std::map<std::string, std::string> body{{"target_quillmora_id", std::string(targetID)}};
    connectionReply reply;
    auto sent = connectionJSON(settings, Deadline::in(15s), "POST", endpoints::connections::request, identity,
                               session, &body, &reply);
    if (sent.error) return fail(*sent.error);
    // Success needs 201 Created, OK set and a well-formed request UUID. Anything else is explained
    // from the status and the server's code.
    if (sent.status != 201 || !reply.OK || !validUUID(reply.RequestUUID))
        return fail(connectionError(sent.status, reply.Error));
    // The expiry must lie within 10 to 120 inclusive; for example, 5 or 300 is refused.
    if (reply.ExpiresIn < 10 || reply.ExpiresIn > 120) return fail("prazo de solicitação inválido");
    return reply.RequestUUID;
}

Result<std::optional<incomingItem>> incomingRemote(const Settings& settings, const deviceState* identity,
                                                   const accountSession* session) {
    connectionReply reply;
    auto sent = connectionJSON(settings, Deadline::in(13s), "GET", endpoints::connections::incoming, identity,
                               session, nullptr, &reply);
    if (sent.error) return fail(*sent.error);
    if (sent.status != 200 || !reply.OK) return fail(connectionError(sent.status, reply.Error));
    for (const auto& item : reply.Requests)
        if (validUUID(item.UUID) && validRemoteID(item.SourceQuillmoraID)) return std::optional<incomingItem>(item);
    return std::optional<incomingItem>();
}

Result<std::string> respondRemote(const Settings& settings, const deviceState* identity,
                                  const accountSession* session, std::string_view requestUUID, bool accept) {
    if (!validUUID(requestUUID)) return fail("solicitação inválida");
    const std::string decision = accept ? "accepted" : "rejected";
    const std::map<std::string, std::string> body{{"decision", decision}, {"request_uuid", std::string(requestUUID)}};
    connectionReply reply;
    auto sent = connectionJSON(settings, Deadline::in(14s), "POST", endpoints::connections::respond, identity,
                               session, &body, &reply);
    if (sent.error) return fail(*sent.error);
    // The server must echo the decision that was sent; sending "accepted" and getting "rejected"
    // back is treated as failure.
    if (sent.status != 200 || !reply.OK || reply.Status != decision)
        return fail(connectionError(sent.status, reply.Error));
    // A rejection succeeds with an empty string, since no session is created.
    if (!accept) return std::string();
    if (!validUUID(reply.SessionUUID)) return fail("sessão não validada pelo servidor");
    // Control must be granted by the host later, never come with the approval.
    if (reply.Permissions.ControlInput)
        return fail(
            "ALERTA: servidor autorizou controle de teclado automaticamente; verifique se o patch Beta 0.4 foi "
            "instalado");
    return reply.SessionUUID;
}

Result<RequestStatus> remoteStatus(const Settings& settings, const deviceState* identity,
                                   const accountSession* session, std::string_view requestUUID) {
    if (!validUUID(requestUUID)) return fail("identificador da solicitação inválido");
    connectionReply reply;
    auto endpoint = std::string(endpoints::connections::statusQuery) + std::string(requestUUID);
    auto sent = connectionJSON(settings, Deadline::in(13s), "GET", endpoint, identity, session, nullptr, &reply);
    if (sent.error) return fail(*sent.error);
    if (sent.status != 200 || !reply.OK) return fail(connectionError(sent.status, reply.Error));
    // Any status outside these five is refused. A session UUID is required only for "accepted".
    if (!isOneOf(reply.Status, {"pending", "accepted", "rejected", "cancelled", "expired"}))
        return fail("status inesperado");
    if (reply.Status == "accepted" && !validUUID(reply.SessionUUID))
        return fail("solicitação aceita sem UUID de sessão válido");
    return RequestStatus{reply.Status, reply.SessionUUID};
}

Result<void> endRemote(const Settings& settings, const deviceState* identity, const accountSession* session,
                       std::string_view sessionUUID) {
    if (!validUUID(sessionUUID)) return fail("UUID de sessão inválido");
    const std::map<std::string, std::string> body{{"session_uuid", std::string(sessionUUID)}};
    connectionReply reply;
    auto sent = connectionJSON(settings, Deadline::in(14s), "POST", endpoints::connections::end, identity, session,
                               &body, &reply);
    if (sent.error) return fail(*sent.error);
    if (sent.status != 200 || !reply.OK) return fail(connectionError(sent.status, reply.Error));
    return {};
}

Result<std::string> remoteSessionState(const Settings& settings, const deviceState* identity,
                                       const accountSession* session, std::string_view sessionUUID) {
    if (!validUUID(sessionUUID)) return fail("UUID de sessão inválido");
    // This path does not use connectionEncodedJSON, so the credential check is repeated here. The
    // path is built from the already validated UUID, without allowedQuery.
    if (!hasBothCredentials(identity, session)) return fail(missingCredentials);

    auto path = connectionsPath(std::string(endpoints::connections::sessionStateQuery) + std::string(sessionUUID));
    auto request = makeHTTPRequest("GET", endpoints::apiURL(settings, path),
                                   twoCredentialHeaders(*identity, *session, {.accept = true, .hasBody = false}));
    if (!request) return fail(request.error());
    auto reply = makeHTTPClient(settings).send(*request, Deadline::in(11s), sessionStateReplyCap);
    if (!reply) return fail("não foi possível consultar a sessão");
    // A reply that arrived but could not be read completely is reported with its read error.
    if (reply->readError) return fail(*reply->readError);

    const int status = reply->status;
    // An empty body is turned into a decode failure, so it takes the same non-JSON path as
    // unparsable text.
    auto state = reply->body.empty() ? Result<sessionStateReply>(fail("vazio"))
                                     : json::decode<sessionStateReply>(reply->body);
    if (!state) {
        // A 404 without JSON means the endpoint itself is absent rather than the session.
        if (status == 404)
            return fail(
                "endpoint connections/session_state.php indisponível (HTTP 404); confira a instalação do patch "
                "Beta 0.5 na Hostinger");
        return fail(formatText("resposta não JSON ao consultar a sessão (HTTP %d)", status));
    }
    if (status == 200 && state->OK) {
        // Even on 200, permissions granting control without screen view are refused.
        if (state->Permissions.ControlInput && !state->Permissions.ViewScreen)
            return fail("controle sem visualização não é permitido");
        if (isOneOf(state->SessionStatus, {"negotiating", "active", "ended", "failed"})) return state->SessionStatus;
        return fail("estado de sessão inesperado");
    }
    // A JSON 404 is split into two cases: session_not_found means the session is unknown, and any
    // other body means the query is unavailable.
    if (status == 404 && state->Error == "session_not_found")
        return fail("sessão não encontrada na Hostinger; encerre a solicitação anterior e peça nova conexão");
    if (status == 404)
        return fail("consulta de sessão indisponível (HTTP 404); confira o patch Beta 0.5 na Hostinger");
    if (status == 401 || status == 403)
        return fail(
            "credenciais da conta ou do dispositivo recusadas para esta sessão; atualize presença e valide conta");
    // Remaining statuses below 500 go through connectionError. Server errors of 500 and above are
    // reported with their status.
    if (status < 500) return fail(connectionError(status, state->Error));
    return fail(
        formatText("falha na consulta de sessão da Hostinger (HTTP %d); verifique log PHP do servidor", status));
}

}  // namespace quillmora
