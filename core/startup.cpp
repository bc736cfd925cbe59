/*
 * Restores the stored device identity and account session into the shared App state, then uses
 * that state after the window exists to warn about a load error and to pick the first network
 * operation. loadStoredState must run before reportLoadErrors and firstOperation, because both
 * read copies of what it writes. Each loader result is either an error, which is kept as the load
 * error, or a possibly empty record. A present record is wrapped in a shared pointer to const.
 */
#include "core/startup.h"

#include <mutex>

#include "core/dispatcher.h"
#include "storage/account_session.h"
#include "storage/device_identity.h"

namespace quillmora {

void loadStoredState(App& app) {
    auto identity = loadIdentity(app.dataFolder);
    {
        std::lock_guard lock(app.state.identityMu);
        // A successful load may still carry no record; currentIdentity is then left untouched.
        if (identity) {
            if (*identity) app.state.currentIdentity = std::make_shared<const deviceState>(**identity);
        } else {
            app.state.identityLoadError = identity.error();
        }
    }
    // The identity lock's scope has already closed, so the two mutexes are never held at the same
    // time.
    auto account = loadAccount(app.dataFolder);
    std::lock_guard lock(app.state.accountMu);
    if (account) {
        if (*account) app.state.currentAccount = std::make_shared<const accountSession>(**account);
    } else {
        app.state.accountLoadError = account.error();
    }
}

void reportLoadErrors(App& app) {
    // Only one message is shown. An account error is reported only when the identity loaded
    // without error.
    if (copyIdentity(app.state).loadError) {
        app.reports.report("Erro na identidade local.",
                           "Não exclua o arquivo de identidade; solicite recuperação segura.");
    } else if (copyAccount(app.state).loadError) {
        app.reports.report("Erro no acesso à sessão da conta.",
                           "O arquivo de sessão DPAPI não pôde ser lido. Não exclua os dados.");
    }
}

std::optional<std::string_view> firstOperation(AppState& state) {
    auto account = copyAccount(state);
    // An account counts only if it is present and its load raised no error. The presence test also
    // needs a non-empty PresenceToken.
    bool accountTest = account.account && !account.loadError;
    auto identity = copyIdentity(state);
    bool presenceTest = identity.identity && !identity.identity->PresenceToken.empty() && !identity.loadError;
    // The account check wins: with a clean account and a registered identity the result is
    // "account_me", not "heartbeat".
    if (accountTest) return "account_me";
    if (presenceTest) return "heartbeat";
    return std::nullopt;
}

void startFirstOperation(App& app) {
    // The name is copied out of the view into a std::string. When neither record qualifies, no
    // operation is started.
    if (auto name = firstOperation(app.state)) asyncOperation(app, std::string(*name), {});
}

}  // namespace quillmora
