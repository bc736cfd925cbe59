/*
 * Applies what the server reports about the incoming request, the outgoing request and sessions to
 * app.state.connection, then asks the window to redraw the connection pane. Each function changes
 * the fields under connectionMu in a block of its own and posts sendConnectionUpdate only after
 * that block ends. Only a first "accepted" status starts further work: a background history write
 * and a delayed engine start. A known session that ends, and a reset, stop the engine.
 */
#include "core/connection_updates.h"

#include <chrono>
#include <mutex>

#include "common/validity.h"
#include "core/compact_text.h"
#include "storage/remote_vault.h"

namespace quillmora {
namespace {

// A requester name longer than 38 characters keeps its first 38 followed by "…" before it goes
// into the status line.
constexpr std::size_t requesterNameLimit = 38;
constexpr std::chrono::milliseconds requesterEngineDelay{1000};

// The requester records the target it reached; it knows no name for it.
void rememberTargetLater(App& app, std::string targetID) {
    // The task owns its own copy of the ID, while app is captured by reference; the result of
    // rememberConnection is discarded, so a failed history write is not reported.
    app.tasks.start([&app, targetID = std::move(targetID)] { (void)rememberConnection(app.dataFolder, targetID, ""); });
}

}  // namespace

void updateIncoming(App& app, const std::optional<incomingItem>& request) {
    {
        std::lock_guard lock(app.state.connectionMu);
        auto& c = app.state.connection;
        // Example: source "A1" with name "Ana" gives the line "PEDIDO: A1 (Ana) — autorize ou
        // recuse.".
        if (request) {
            c.incomingRequestID = request->UUID;
            c.incomingSourceID = request->SourceQuillmoraID;
            c.incomingSourceName = compactText(request->SourceName, requesterNameLimit);
            c.incomingStatusLine =
                "PEDIDO: " + c.incomingSourceID + " (" + c.incomingSourceName + ") — autorize ou recuse.";
        } else {
            // With no request, the request ID is emptied, so respondRemoteOperation then refuses
            // to answer.
            c.incomingRequestID.clear();
            c.incomingSourceID.clear();
            c.incomingSourceName.clear();
            c.incomingStatusLine = "Nenhum pedido aguardando aprovação.";
        }
    }
    app.reports.sendConnectionUpdate();
}

void updateOutgoing(App& app, const std::string& status, const std::string& sessionUUID) {
    std::string targetID;
    bool hadNoSession = false;
    {
        std::lock_guard lock(app.state.connectionMu);
        auto& c = app.state.connection;
        // The target and whether a session already existed are read in the same locked block,
        // before this status is applied, so the start decision below sees the earlier state.
        targetID = c.outgoingTargetID;
        hadNoSession = c.outgoingSessionID.empty();
        // A status not listed here changes no field, but a refresh is still posted.
        if (status == "expired") {
            c.outgoingRequestID.clear();
            c.outgoingStatusLine = "Pedido expirado (60 s). Solicite novamente.";
        } else if (status == "pending") {
            c.outgoingStatusLine = "Solicitação pendente no computador remoto (prazo 60 s).";
        } else if (status == "accepted") {
            c.outgoingSessionID = sessionUUID;
            c.outgoingStatusLine = "APROVADO. Abrindo a janela remota automaticamente.";
        } else if (status == "rejected") {
            c.outgoingRequestID.clear();
            c.outgoingStatusLine = "Pedido recusado pelo computador remoto.";
        } else if (status == "cancelled") {
            c.outgoingRequestID.clear();
            c.outgoingStatusLine = "Solicitação cancelada no servidor.";
        }
    }
    // hadNoSession makes the start happen once: a first "accepted" with session "S1" finds
    // outgoingSessionID empty and starts, and the next poll finds "S1" stored and skips. An
    // invalid target ID still gets the status line, but no history entry and no engine.
    if (status == "accepted" && hadNoSession && validRemoteID(targetID)) {
        rememberTargetLater(app, targetID);
        startEngineAfter(app, requesterEngineDelay);
    }
    app.reports.sendConnectionUpdate();
}

void applySessionStatus(App& app, const std::string& sessionID, const std::string& state) {
    // Any other state, such as "active", returns at once without touching state or posting a
    // refresh.
    if (state != "ended" && state != "failed") return;
    bool known = false;
    {
        std::lock_guard lock(app.state.connectionMu);
        auto& c = app.state.connection;
        // An empty session ID never matches, so an empty reply cannot end a session. The same ID
        // matching both the outgoing and the host session clears both.
        if (!sessionID.empty() && sessionID == c.outgoingSessionID) {
            c.outgoingSessionID.clear();
            c.outgoingRequestID.clear();
            known = true;
        }
        if (!sessionID.empty() && sessionID == c.hostSessionID) {
            c.hostSessionID.clear();
            known = true;
        }
        if (known) {
            c.diagnosticText.clear();
            c.outgoingStatusLine = "Sessão " + state + " no servidor. Para conectar, envie novo pedido.";
            c.incomingStatusLine = "Sessão " + state + " no servidor.";
        }
    }
    // A session this computer does not hold leaves the engine running and posts no refresh.
    if (!known) return;
    app.engine->stopRemoteEngine();
    app.reports.sendConnectionUpdate();
}

// Clears the request and session IDs, but outgoingTargetID and the incoming source ID and name are
// kept.
void resetConnections(App& app) {
    {
        std::lock_guard lock(app.state.connectionMu);
        auto& c = app.state.connection;
        c.outgoingRequestID.clear();
        c.outgoingSessionID.clear();
        c.incomingRequestID.clear();
        c.hostSessionID.clear();
        c.diagnosticText.clear();
        c.outgoingStatusLine = "Nenhuma conexão solicitada.";
        c.incomingStatusLine = "Nenhum pedido recebido.";
    }
    app.engine->stopRemoteEngine();
    app.reports.sendConnectionUpdate();
}

}  // namespace quillmora
