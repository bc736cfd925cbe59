/*
 * Asks the server for the account behind the stored session's token and returns a saved copy that
 * takes its name, e-mail and verified flag from the reply. An error, a 401 or 403, a refusal or a
 * reply for another account UUID fails, and nothing is saved.
 */
#include <chrono>

#include "account/account_operations.h"
#include "common/format_text.h"
#include "server/endpoints.h"
#include "server/request_json.h"
#include "server/safe_error.h"

namespace quillmora {

Result<accountSession> accountMe(const Settings& settings, const DataFolder& folder,
                                 const accountSession& session) {
    using namespace std::chrono_literals;
    meResponse reply;
    auto sent = requestJSON(settings, Deadline::in(14s), "GET", endpoints::accountMe, session.Token, nullptr, &reply);
    if (sent.error) return fail(*sent.error);
    if (sent.status == 401 || sent.status == 403) return fail("sessão expirada ou revogada; faça login novamente");
    if (sent.status != 200 || !reply.OK)
        return fail(formatText("validação de conta recusada (HTTP %d; %s)", sent.status, safeError(reply.Error)));
    if (reply.UUID != session.AccountUUID)
        return fail("incompatibilidade na identidade da conta; vínculo bloqueado");

    // The copy keeps the given token, account UUID and version, and the caller's session is left
    // unchanged.
    accountSession refreshed = session;
    refreshed.Name = reply.Name;
    refreshed.Email = reply.Email;
    refreshed.Verified = reply.EmailVerified;
    if (!saveAccount(folder, refreshed)) return fail("não foi possível proteger a atualização da sessão no Windows");
    return refreshed;
}

}  // namespace quillmora
