/*
 * Revokes the session token on the server and then deletes the stored session; with no session in
 * memory, only the stored copy is removed. A network failure or an unconfirmed reply returns an
 * error and leaves the local copy in place.
 */
#include <chrono>

#include "account/account_operations.h"
#include "common/format_text.h"
#include "server/endpoints.h"
#include "server/request_json.h"
#include "server/safe_error.h"

namespace quillmora {

Result<void> logoutAccount(const Settings& settings, const DataFolder& folder, const accountSession* session) {
    using namespace std::chrono_literals;
    if (!session) return deleteAccount(folder);

    replyEnvelope reply;
    auto sent = requestJSON(settings, Deadline::in(12s), "POST", endpoints::logout, session->Token, nullptr, &reply);
    if (sent.error) return failWrapped("falha de rede, sessão não revogada no servidor: %w", *sent.error);
    // 401 and 403: the token is already invalid on the server, so the local copy goes too.
    bool revoked = (sent.status == 200 && reply.OK) || sent.status == 401 || sent.status == 403;
    if (!revoked)
        return fail(formatText("servidor não confirmou logout (HTTP %d; %s)", sent.status, safeError(reply.Error)));
    // The stored copy is deleted only after the server side counts as revoked.
    if (!deleteAccount(folder)) return fail("sessão revogada no servidor, mas arquivo DPAPI não pôde ser removido");
    return {};
}

}  // namespace quillmora
