/*
 * Registers this computer with the coordination server and renews its presence. registerDevice
 * posts the device name, platform and public key. It accepts only a new registration whose fields
 * match the stored identity, and it saves the updated identity before returning it. sendHeartbeat
 * sends the presence token and checks that the server names the same ID. Each exchange gets its
 * own 15 second deadline.
 */
#include "server/registration.h"

#include <chrono>
#include <map>

#include "common/format_text.h"
#include "platform/paths.h"
#include "server/endpoints.h"
#include "server/request_json.h"
#include "server/safe_error.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;

constexpr auto registrationDeadline = 15s;
constexpr auto heartbeatDeadline = 15s;

bool allDigits(std::string_view text) {
    // An empty string passes here; registrationFieldsMatch runs first and requires nine
    // characters.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The reply's fields must have the lengths the program stores and echo our fingerprint.
bool registrationFieldsMatch(const registerReply& reply, const deviceState& identity) {
    // The required lengths are 9 for the ID, 36 for the UUID and 64 for the token; any other
    // length refuses the whole reply.
    return reply.QuillmoraID.size() == 9 && reply.DeviceUUID.size() == 36 && reply.PresenceToken.size() == 64 &&
           reply.Fingerprint == identity.Fingerprint;
}

}  // namespace

std::string registrationDeviceName(std::string_view hostName) {
    return hostName.empty() ? std::string("Quillmora Beta Windows") : std::string(hostName);
}

Result<Registration> registerDevice(const Settings& settings, const DataFolder& folder,
                                    const deviceState& identity) {
    // An identity that already has a token returns success unchanged, so a repeated call sends
    // nothing to the server.
    if (!identity.PresenceToken.empty())
        return Registration{"Este computador já está registrado; use Atualizar presença.", identity};

    const std::map<std::string, std::string> body{
        {"device_name", registrationDeviceName(platform::hostName())},
        {"platform", "windows-beta"},
        {"public_key", identity.PublicCNG},
    };
    registerReply reply;
    auto sent = requestJSON(settings, Deadline::in(registrationDeadline), "POST", endpoints::registerDevice, "",
                            &body, &reply);
    // Transport, read and decode errors return first, so the status checks below only see a
    // readable reply.
    if (sent.error) return fail(*sent.error);
    // This is checked before the general range so that rate limiting gets its own message.
    if (sent.status == 429) return fail("limite de cadastros do servidor; não tente repetidamente");
    if (sent.status < 200 || sent.status > 299 || !reply.OK)
        return fail(formatText("cadastro recusado (HTTP %d; código %s)", sent.status, safeError(reply.Error)));
    // A key the server already knew is never accepted: its token lives elsewhere.
    if (reply.Existing || reply.PresenceToken.empty())
        return fail("identidade já registrada sem credencial local; exige recuperação autenticada no servidor");
    if (!registrationFieldsMatch(reply, identity))
        return fail("dados de registro ou fingerprint não conferem; credencial não será aceita");
    if (!allDigits(reply.QuillmoraID)) return fail("ID retornado inválido");

    // Only the three server fields change; the keys and fingerprint come from the stored identity.
    deviceState registered = identity;
    registered.DeviceUUID = reply.DeviceUUID;
    registered.QuillmoraID = reply.QuillmoraID;
    registered.PresenceToken = reply.PresenceToken;
    // The identity is saved before success is returned. If saving fails, the server holds the
    // device but the caller receives an error.
    if (auto saved = saveIdentity(folder, registered); !saved)
        return failWrapped("servidor registrou o dispositivo, mas a credencial local não pôde ser salva: %w",
                           saved.error());
    return Registration{"Cadastro concluído. A vinculação com uma conta ainda é necessária para sessões.",
                        std::move(registered)};
}

Result<std::string> sendHeartbeat(const Settings& settings, const deviceState& identity) {
    if (identity.PresenceToken.empty()) return fail("registre este computador primeiro");

    heartbeatReply reply;
    auto sent = requestJSON(settings, Deadline::in(heartbeatDeadline), "POST", endpoints::heartbeat,
                            identity.PresenceToken, nullptr, &reply);
    if (sent.error) return fail(*sent.error);
    // A rejected credential is only reported; nothing here registers again or changes the stored
    // identity.
    if (sent.status == 401 || sent.status == 403)
        return fail(
            "credencial do computador rejeitada; é necessária recuperação segura, sem trocar a identidade "
            "automaticamente");
    if (sent.status == 200 && reply.OK) {
        // Even a 200 with ok counts only when it echoes this computer's ID.
        if (reply.QuillmoraID != identity.QuillmoraID)
            return fail("servidor retornou identidade diferente; presença não validada");
        return std::string("Presença renovada no servidor. Sessão remota ainda indisponível.");
    }
    // Any other outcome, including a 200 without ok, ends here with the status and the reply's
    // error passed through safeError.
    return fail(formatText("presença recusada (HTTP %d; %s)", sent.status, safeError(reply.Error)));
}

}  // namespace quillmora
