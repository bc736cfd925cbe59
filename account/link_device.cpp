/*
 * Links the registered computer to the logged-in account. Local checks on the identity and the
 * session come first, then a POST of the presence token and device UUID under the session token.
 * The reply becomes a known refusal text, a generic refusal, or the success text, which is given
 * only when the server names this same device.
 */
#include <chrono>
#include <map>

#include "account/account_operations.h"
#include "common/format_text.h"
#include "server/endpoints.h"
#include "server/request_json.h"
#include "server/safe_error.h"

namespace quillmora {
namespace {

// The refusal a link reply stands for, or nullopt when it is not one of the known ones.
std::optional<std::string> knownLinkRefusal(int status, const std::string& code) {
    if (status == 403 && code == "email_verification_required") return "verifique o e-mail da conta antes do vínculo";
    if (status == 403 && code == "device_presence_expired")
        return "presença expirada; clique em Atualizar presença e tente novamente";
    if (status == 403 && code == "device_proof_failed") return "servidor não validou a credencial deste computador";
    // Any 409 maps to this text whatever the error code. A 403 with another code gives nullopt and
    // falls to the generic refusal.
    if (status == 409) return "este computador já está vinculado a outra conta; transferência segura necessária";
    if (status == 401) return "sessão expirada; faça login novamente";
    return std::nullopt;
}

}  // namespace

Result<std::string> linkAccountDevice(const Settings& settings, const accountSession* session,
                                      const deviceState* identity) {
    using namespace std::chrono_literals;
    // The identity is checked before the session, so an unregistered computer gets this message
    // even when no one is logged in. The expected sizes are 36 bytes for the UUID and 64 for the
    // token.
    if (!identity || identity->DeviceUUID.size() != 36 || identity->PresenceToken.size() != 64)
        return fail("registre o computador antes de vinculá-lo");
    if (!session) return fail("faça login na sua conta Quillmora");
    if (!session->Verified) return fail("confirme o e-mail da conta pelo portal antes de vincular");

    const std::map<std::string, std::string> body{{"device_token", identity->PresenceToken},
                                                  {"device_uuid", identity->DeviceUUID}};
    linkResponse reply;
    auto sent = requestJSON(settings, Deadline::in(15s), "POST", endpoints::linkDevice, session->Token, &body, &reply);
    if (sent.error) return fail(*sent.error);
    // Known refusals are tested before the status check, so they win over the generic "HTTP %d"
    // text.
    if (auto refusal = knownLinkRefusal(sent.status, reply.Error)) return fail(*refusal);
    if (sent.status != 200 || !reply.OK)
        return fail(formatText("vínculo recusado (HTTP %d; %s)", sent.status, safeError(reply.Error)));
    // Even a 200 with OK is refused when either the UUID or the ID differs from this computer's.
    if (reply.Device.UUID != identity->DeviceUUID || reply.Device.QuillmoraID != identity->QuillmoraID)
        return fail("servidor retornou dispositivo inesperado; operação não validada");
    return "Dispositivo " + identity->QuillmoraID + " vinculado à conta. Controle remoto continua desabilitado.";
}

}  // namespace quillmora
