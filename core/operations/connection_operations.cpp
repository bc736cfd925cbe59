// The connection operations: request, incoming, approve/reject, outgoing status,
// session state and end.
#include <chrono>
#include <mutex>

#include "core/connection_updates.h"
#include "core/operations/operation_context.h"
#include "server/connection_api.h"
#include "storage/remote_vault.h"

namespace quillmora {
namespace {

// The host's engine starts 850 ms after an approval, which is 150 ms sooner than the requester's
// 1000 ms delay.
constexpr std::chrono::milliseconds hostEngineDelay{850};

// All three must hold; a null account fails at the second test before Verified is read.
bool validatedAndVerified(const AccountSnapshot& account) {
    return account.validated && account.account && account.account->Verified;
}

// The history entry of a manual approval is written beside the operation.
void rememberRequesterLater(App& app, std::string sourceID, std::string sourceName) {
    // Started as a task of its own; its result is discarded, so a failed history write is not
    // reported.
    app.tasks.start([&app, sourceID = std::move(sourceID), sourceName = std::move(sourceName)] {
        (void)rememberConnection(app.dataFolder, sourceID, sourceName);
    });
}

}  // namespace

void requestRemoteOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state);
    // Requesting and checking incoming requests demand a verified e-mail, while answering and
    // polling check only the validated flag.
    if (!validatedAndVerified(account)) {
        app.reports.report("Valide sua conta.", "É necessário login e e-mail verificado antes de pedir conexão.");
        return;
    }
    if (!op.identity) {
        app.reports.report("Registre este computador.", "Identidade do computador necessária.");
        return;
    }
    // The target ID is not checked here; with a wrong argument count it is empty.
    const std::string& targetID = op.arguments[0];
    auto requestID = requestRemote(app.settings, op.identity.get(), account.account.get(), targetID);
    if (!requestID) {
        app.reports.report("Solicitação não enviada.", requestID.error().message());
        return;
    }
    {
        // A new request replaces any earlier outgoing one. Clearing the session ID makes the first
        // later "accepted" count as new in updateOutgoing.
        std::lock_guard lock(app.state.connectionMu);
        auto& c = app.state.connection;
        c.outgoingRequestID = *requestID;
        c.outgoingSessionID.clear();
        c.outgoingTargetID = targetID;
        c.diagnosticText.clear();
        c.outgoingStatusLine = "Pedido enviado ao ID " + targetID + ". Aguarde aprovação (até 60 s).";
    }
    app.reports.sendConnectionUpdate();
    app.reports.report("Solicitação registrada na Hostinger.",
                       "O outro computador deve estar com o Beta 0.7.8 aberto e aprovar o pedido.");
}

void incomingRemoteOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state);
    if (!validatedAndVerified(account)) {
        app.reports.report("Conta não validada.", "Clique em Validar conta e vincule este computador.");
        return;
    }
    // op.identity is passed without a null check.
    auto request = incomingRemote(app.settings, op.identity.get(), account.account.get());
    if (!request) {
        app.reports.report("Falha ao consultar pedidos.", request.error().message());
        return;
    }
    // The pending request is stored or cleared before the report, so the pane refresh is posted
    // ahead of it.
    updateIncoming(app, *request);
    // The optional is empty when the server has nothing pending.
    if (*request) {
        app.reports.report("Pedido de conexão recebido.", "Confira ID e nome do solicitante antes de aprovar.");
    } else {
        app.reports.report("Nenhum pedido aguardando.", "Verificação concluída na Hostinger.");
    }
}

void respondRemoteOperation(OperationContext& op, bool approving) {
    App& app = op.app;
    auto account = copyAccount(app.state);
    // The request ID is read before the server call, and the pending request may be replaced
    // during that call.
    std::string requestID = copyConnection(app.state).incomingRequestID;
    if (!account.validated || requestID.empty()) {
        app.reports.report("Pedido não disponível.", "Consulte novas solicitações.");
        return;
    }
    auto sessionID = respondRemote(app.settings, op.identity.get(), account.account.get(), requestID, approving);
    if (!sessionID) {
        app.reports.report("Não foi possível responder.", sessionID.error().message());
        return;
    }
    std::string sourceID, sourceName;
    {
        std::lock_guard lock(app.state.connectionMu);
        auto& c = app.state.connection;
        sourceID = c.incomingSourceID;
        sourceName = c.incomingSourceName;
        // The pending request is cleared only if it is still the one answered, so a newer request
        // stored during the call stays pending.
        if (c.incomingRequestID == requestID) {
            c.incomingRequestID.clear();
            c.incomingStatusLine = "Solicitação respondida. Aguardando novos pedidos.";
        }
        // On approval this status line overwrites the one set just above, and the returned ID
        // becomes hostSessionID. On rejection the returned value is unused.
        if (approving) {
            c.hostSessionID = *sessionID;
            c.diagnosticText.clear();
            c.incomingStatusLine = "Aprovado. Abrindo o compartilhamento; autorize sua tela na janela.";
        }
    }
    app.reports.sendConnectionUpdate();
    // A rejection writes no history entry and starts no engine.
    if (!approving) {
        app.reports.report("Solicitação recusada.", "O solicitante receberá a recusa no status do pedido.");
        return;
    }
    // Both the history write and the engine start run as tasks of their own, apart from this
    // operation.
    rememberRequesterLater(app, sourceID, sourceName);
    app.reports.report("Conexão autorizada pelo computador remoto.",
                       "A janela de transmissão abrirá. Clique em Compartilhar minha tela para autorizar o vídeo.");
    startEngineAfter(app, hostEngineDelay);
}

void approveRemoteOperation(OperationContext& op) { respondRemoteOperation(op, true); }
void rejectRemoteOperation(OperationContext& op) { respondRemoteOperation(op, false); }

void outgoingRemoteOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state);
    // Unlike the other operations, a missing request is reported before the validation check.
    std::string requestID = copyConnection(app.state).outgoingRequestID;
    if (requestID.empty()) {
        app.reports.report("Sem solicitação enviada.", "Informe o ID destino e clique em Solicitar conexão.");
        return;
    }
    if (!account.validated) {
        app.reports.report("Conta não validada.", "Clique em Validar conta.");
        return;
    }
    auto status = remoteStatus(app.settings, op.identity.get(), account.account.get(), requestID);
    if (!status) {
        app.reports.report("Falha ao consultar solicitação.", status.error().message());
        return;
    }
    // updateOutgoing decides whether the engine starts; the report below only describes the
    // status.
    updateOutgoing(app, status->status, status->sessionUUID);
    if (status->status == "accepted") {
        app.reports.report("Pedido aprovado pelo destino.", "Preparando a janela de visualização automática.");
    } else {
        app.reports.report("Status da solicitação: " + status->status,
                           "Aguarde a aprovação antes de abrir o transporte WebRTC.");
    }
}

void sessionStateOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state);
    std::string sessionID = activeSessionID(copyConnection(app.state));
    if (!account.validated || sessionID.empty()) {
        app.reports.report("Nenhuma sessão ativa.", "Aguardando autorização do computador remoto.");
        return;
    }
    auto state = remoteSessionState(app.settings, op.identity.get(), account.account.get(), sessionID);
    if (!state) {
        app.reports.report("Não foi possível verificar a sessão.", state.error().message());
        return;
    }
    // Only "ended" or "failed" changes local state; any other state is just reported.
    applySessionStatus(app, sessionID, *state);
    app.reports.report("Estado confirmado na Hostinger: " + *state,
                       "A transmissão só é iniciada após pareamento e permissão do destino.");
}

void endRemoteOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state);
    std::string sessionID = sessionToEnd(copyConnection(app.state));
    if (!account.validated || sessionID.empty()) {
        app.reports.report("Nenhuma sessão registrada.", "Não há sessão a encerrar.");
        return;
    }
    // Local state changes only after the server confirms the end.
    if (auto ended = endRemote(app.settings, op.identity.get(), account.account.get(), sessionID); !ended) {
        app.reports.report("Encerramento não confirmado.", ended.error().message());
        return;
    }
    {
        std::lock_guard lock(app.state.connectionMu);
        auto& c = app.state.connection;
        // Each session ID is cleared only if it equals the ended one, while the status lines and
        // the diagnostic are reset either way.
        if (c.hostSessionID == sessionID) c.hostSessionID.clear();
        if (c.outgoingSessionID == sessionID) {
            c.outgoingSessionID.clear();
            c.outgoingRequestID.clear();
        }
        c.outgoingStatusLine = "Sessão encerrada.";
        c.incomingStatusLine = "Sessão encerrada.";
        c.diagnosticText.clear();
    }
    // The engine is stopped after the lock is released, then the pane refresh and the report are
    // posted in that order.
    app.engine->stopRemoteEngine();
    app.reports.sendConnectionUpdate();
    app.reports.report("Sessão encerrada na Hostinger.", "O transporte WebRTC e as permissões também serão desativados.");
}

}  // namespace quillmora
