// "login", "account_me", "link", "devices" and "logout": the account on the server.
#include <mutex>

#include "account/account_operations.h"
#include "core/connection_updates.h"
#include "core/operations/operation_context.h"
#include "server/connection_api.h"
#include "server/registration.h"

namespace quillmora {

void loginOperation(OperationContext& op) {
    App& app = op.app;
    // operationArguments guarantees two entries here, though either one may be empty.
    auto session = loginAccount(app.settings, app.dataFolder, op.arguments[0], op.arguments[1]);
    if (!session) {
        app.reports.report("Login não confirmado.", session.error().message());
        return;
    }
    // Verified is read before the session is moved into the shared state.
    bool verified = session->Verified;
    publishAccount(app.state, std::move(*session), true);
    if (verified) {
        app.reports.report("Conta autenticada com sucesso.", "Use o ID remoto para solicitar uma nova conexão.");
    } else {
        app.reports.report("Login realizado: e-mail pendente.",
                           "Confirme o e-mail pelo portal para habilitar a vinculação do computador.");
    }
}

void accountMeOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state).account;
    if (!account) {
        app.reports.report("Conta desconectada.", "Entre com suas credenciais do portal.");
        return;
    }
    auto refreshed = accountMe(app.settings, app.dataFolder, *account);
    if (!refreshed) {
        setAccountValidated(app.state, false);  // the stored session stays
        app.reports.report("Conta não validada.", refreshed.error().message());
        return;
    }
    publishAccount(app.state, std::move(*refreshed), true);
    // The heartbeat is sent only for an identity with a presence token; without one, the account
    // refresh alone reports full success.
    if (op.identity && !op.identity->PresenceToken.empty()) {
        // A failed heartbeat leaves the refreshed account published, but it replaces the success
        // report with the presence problem.
        if (auto renewed = sendHeartbeat(app.settings, *op.identity); !renewed) {
            app.reports.report("Conta validada; presença precisa de atenção.", renewed.error().message());
            return;
        }
    }
    app.reports.report("Conta e presença validadas na Hostinger.",
                       "Pronto para solicitar uma sessão com aprovação manual.");
}

void linkOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state);
    // Only the validated flag is checked here, not Verified, and op.identity goes to the call
    // below without a null check.
    if (!account.validated) {
        app.reports.report("Sessão não validada.", "Clique em Validar conta antes de vincular.");
        return;
    }
    auto linked = linkAccountDevice(app.settings, account.account.get(), op.identity.get());
    if (!linked) {
        app.reports.report("Vinculação não confirmada.", linked.error().message());
        return;
    }
    app.reports.report("Vínculo confirmado pela Hostinger.", *linked);
}

void devicesOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state).account;
    // No account check is made first; a missing account can only surface as the call's error.
    auto listed = listAccountDevices(app.settings, account.get());
    if (!listed) {
        app.reports.report("Falha ao listar dispositivos.", listed.error().message());
        return;
    }
    app.reports.report("Dispositivos da conta consultados.", "A lista completa foi aberta em uma janela separada.");
    // Two separate slots are used: the short report goes to the status area and the full list goes
    // to its own dialog.
    app.reports.showInformationalDialog("Quillmora — Dispositivos da conta", *listed);
}

void logoutOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state).account;
    if (!account) {
        app.reports.report("Nenhuma conta conectada.", "Faça login para continuar.");
        return;
    }
    // A session still open on the server is ended first, or the account stays logged in.
    std::string sessionID = activeSessionID(copyConnection(app.state));
    // With no active session the logout goes straight to the server. Otherwise it needs the
    // identity to end that session first, and any failure stops the logout with the account still
    // in place.
    if (!sessionID.empty()) {
        if (!op.identity) {
            app.reports.report("Não é seguro sair com sessão ativa.",
                               "Identidade local indisponível; encerre a sessão na Hostinger primeiro.");
            return;
        }
        if (auto ended = endRemote(app.settings, op.identity.get(), account.get(), sessionID); !ended) {
            app.reports.report("Não foi possível encerrar a sessão antes do logout.", ended.error().message());
            return;
        }
    }
    // A failed server logout leaves currentAccount set, so the same operation can be tried again.
    if (auto out = logoutAccount(app.settings, app.dataFolder, account.get()); !out) {
        app.reports.report("Logout não confirmado.",
                           out.error().message() + "; sessão local preservada para nova tentativa.");
        return;
    }
    {
        // The account is cleared only after the server has confirmed the logout; the device
        // identity is not touched.
        std::lock_guard lock(app.state.accountMu);
        app.state.currentAccount.reset();
        app.state.accountValidated = false;
    }
    // Called after accountMu is released; it takes connectionMu itself and stops the engine.
    resetConnections(app);
    app.reports.report("Sessão encerrada no servidor.",
                       "A credencial da conta foi excluída do armazenamento local; ID do computador preservado.");
}

}  // namespace quillmora
