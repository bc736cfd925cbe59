// "ice_diagnostic": the network path of the approved session.
#include <mutex>

#include "core/operations/operation_context.h"
#include "diagnostics/ice_diagnostic.h"

namespace quillmora {

void iceDiagnosticOperation(OperationContext& op) {
    App& app = op.app;
    auto account = copyAccount(app.state);
    std::string sessionID = activeSessionID(copyConnection(app.state));
    // All three are needed: a validated account, an active session and an identity; otherwise
    // nothing is sent to the server.
    if (!account.validated || sessionID.empty() || !op.identity) {
        app.reports.report("Diagnóstico indisponível.", "Aguarde a aprovação da sessão nos dois computadores.");
        return;
    }
    auto text = diagnosticICE(app.settings, op.identity.get(), account.account.get(), sessionID);
    if (!text) {
        app.reports.report("Diagnóstico ICE não concluído.", text.error().message());
        return;
    }
    {
        std::lock_guard lock(app.state.connectionMu);
        // The text stays stored until a new request, an approval, a known session end or a reset
        // clears it.
        app.state.connection.diagnosticText = *text;
    }
    app.reports.sendConnectionUpdate();
    app.reports.report("Diagnóstico de rede realizado.", *text);
    // The same text goes three places: the stored diagnostic, the report detail, and this dialog
    // framed by fixed explanations.
    app.reports.showInformationalDialog(
        "Quillmora — Diagnóstico STUN/TURN",
        "Diagnóstico de rede da sessão autorizada:\n\n" + *text +
            "\n\nTURN Allocate confirma que o servidor aceitou criar um relay, mas NÃO comprova o tráfego entre dois "
            "computadores. Não há WebRTC, tela ou controle remoto nesta versão.");
}

}  // namespace quillmora
