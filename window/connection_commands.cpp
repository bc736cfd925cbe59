// "Conectar", "Aprovar"/"Recusar" and "Atualizar": checked on the window thread, then
// handed to a named operation.
#include "common/utf8.h"
#include "storage/device_identity.h"
#include "window/commands.h"
#include "window/input_rules.h"
#include "window/status_display.h"

namespace quillmora::window {

// The ID is trimmed and must be nine digits before any state is read; the request then starts with
// the target as its only argument.
void connectCommand(MainWindow& w) {
    std::string target = utf8::trimSpace(readEdit(w, w.controls.targetIDEdit, targetIDLimit));
    if (!nineDigits(target)) return showError(w, "Informe um ID Quillmora de 9 dígitos.");

    auto identity = copyIdentity(w.app.state).identity;
    // With no identity, ownID is empty, which a nine-digit target can never equal, so the
    // self-request check passes.
    std::string ownID = identity ? identity->QuillmoraID : std::string();
    if (target == ownID) return showError(w, "Você não pode solicitar acesso ao próprio ID.");

    // A session this computer hosts does not block a request of its own.
    connectionState c = copyConnection(w.app.state);
    // Only outgoing state blocks a new request: a pending outgoing request or an outgoing session
    // rejects it, while incoming state is not checked.
    if (!c.outgoingRequestID.empty() || !c.outgoingSessionID.empty())
        return showError(w, "Você já possui uma solicitação ou sessão. Consulte o status antes de repetir.");

    status(w, "Enviando solicitação ao ID " + target + "...");
    start(w, "request_remote", {target});
}

void answerRequestCommand(MainWindow& w, bool approving) {
    // The connection state is copied once, so the confirmation text and the check both use the
    // same snapshot even if the state changes while the dialog is open.
    connectionState c = copyConnection(w.app.state);
    if (c.incomingRequestID.empty()) return showError(w, "Nenhuma solicitação pendente.");
    std::string who = c.incomingSourceID + " (" + c.incomingSourceName + ")";
    if (approving) {
        if (!confirm(w,
                     "APROVAR conexão solicitada por " + who +
                         "?\n\nO Quillmora pedirá um código simples somente no primeiro pareamento com um "
                         "computador novo.\n\nTela e controle permanecem desativados até autorização específica.",
                     "Confirmar solicitação Quillmora"))
            return;
        start(w, "approve_remote");
    } else {
        if (!confirm(w, "RECUSAR solicitação de " + who + "?", "Confirmar solicitação Quillmora")) return;
        start(w, "reject_remote");
    }
}

void refreshConnectionCommand(MainWindow& w) {
    // With a session, the operation asks for the session's state; otherwise it polls the outgoing
    // request.
    bool session = hasSession(copyConnection(w.app.state));
    status(w, "Verificando estado da conexão...");
    start(w, session ? "session_state" : "outgoing_remote");
}

}  // namespace quillmora::window
