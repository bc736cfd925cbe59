/*
 * Fills the identity, account and connection panes from snapshots copied out of the shared state.
 * Each pane's buttons are enabled or disabled from the same snapshot, so labels and buttons agree.
 * onReport refreshes all three panes first and then writes the report into the status labels, so
 * the report replaces any title and body the connection pane set. The functions keep no state of
 * their own; each call reads a fresh copy.
 */
#include "window/status_display.h"

#include "core/compact_text.h"
#include "storage/account_session.h"
#include "storage/device_identity.h"

namespace quillmora::window {

namespace {

// Passed to compactText as the length limit for a session's diagnostic text in the status body.
constexpr std::size_t diagnosticLineLimit = 110;

// Views only: id points either at a literal or at displayIdentity's local id string, which
// outlives every use of the views.
struct IdentityTexts {
    std::string_view id, fingerprint, registration;
};

// A button that is not found is skipped, so an unknown id does nothing.
void enableButton(MainWindow& w, int id, bool enabled) {
    if (auto button = w.controls.button(id)) w.ui.enable(button, enabled);
}

// Example: a validated session whose e-mail is unverified gives "autenticada • e-mail ainda não
// confirmado".
std::string accountStateText(const accountSession& account, bool validated) {
    std::string state = validated ? "autenticada" : "sessão salva, ainda não validada nesta abertura";
    if (!account.Verified) state += " • e-mail ainda não confirmado";
    return state;
}

// The status labels for a session or a pending request; false when neither exists.
bool connectionStatusTexts(const connectionState& c, std::string& title, std::string& body) {
    // A session outranks pending requests, so a session that also has a request id still shows as
    // a session. The title names this side as controller when an outgoing session id is set.
    if (hasSession(c)) {
        title =
            std::string("SESSÃO AUTORIZADA — ") + (!c.outgoingSessionID.empty() ? "controlador" : "computador remoto");
        body = !c.diagnosticText.empty() ? compactText(c.diagnosticText, diagnosticLineLimit)
                                         : "Clique em Abrir tela nos DOIS computadores para testar WebRTC.";
        return true;
    }
    if (!c.outgoingRequestID.empty()) {
        title = "Solicitação enviada; aguardando aprovação.";
        body = "O computador remoto precisa aceitar em até 60 segundos.";
        return true;
    }
    if (!c.incomingRequestID.empty()) {
        title = "Pedido de acesso recebido — ação necessária.";
        body = "Confirme identidade do solicitante antes de responder.";
        return true;
    }
    // On false, displayConnection leaves the title and body labels as they were.
    return false;
}

}  // namespace

void displayIdentity(MainWindow& w) {
    auto snapshot = copyIdentity(w.app.state);
    const auto& controls = w.controls;
    std::string id;
    IdentityTexts texts;
    bool canRegister = false, registered = false;
    // The load error is checked first, and canRegister stays false, which blocks registration
    // while local data cannot be read.
    if (snapshot.loadError) {
        texts = {"IDENTIDADE INDISPONÍVEL", "Dados locais existentes não puderam ser carregados",
                 "Cadastro bloqueado para evitar perda ou troca de identidade"};
    } else if (snapshot.identity && !snapshot.identity->QuillmoraID.empty()) {
        id = snapshot.identity->QuillmoraID;
        texts = {id, "Identidade criptográfica protegida neste Windows",
                 "Dispositivo registrado. Solicitações exigem aprovação."};
        registered = true;
    } else if (snapshot.identity) {
        texts = {"CADASTRO PENDENTE", "Identidade criptográfica protegida neste Windows",
                 "Identidade local protegida; cadastro no servidor ainda incompleto"};
        canRegister = true;
    } else {
        texts = {"ID NÃO REGISTRADO", "Identidade segura: criada no primeiro cadastro",
                 "Pronto para criar identidade local e registrar este computador"};
        canRegister = true;
    }
    text(w, controls.idLabel, texts.id);
    text(w, controls.fingerprintLabel, texts.fingerprint);
    text(w, controls.registrationLabel, texts.registration);
    enableButton(w, cmd::registerComputer, canRegister);
    enableButton(w, cmd::refreshPresence, registered);
    enableButton(w, cmd::copyID, registered);
}

void displayAccount(MainWindow& w) {
    auto snapshot = copyAccount(w.app.state);
    bool signedIn = false, canLink = false;
    if (snapshot.loadError) {
        text(w, w.controls.accountLabel,
             "Sessão local indisponível: não exclua os dados. Revise a proteção do Windows.");
    } else if (snapshot.account) {
        text(w, w.controls.accountLabel,
             "Conta: " + snapshot.account->Email + " • " + accountStateText(*snapshot.account, snapshot.validated));
        signedIn = true;
        // Linking needs a validated session, a confirmed e-mail and an identity with a non-empty
        // presence token. The identity is read as a separate snapshot.
        if (snapshot.validated && snapshot.account->Verified) {
            auto identity = copyIdentity(w.app.state);
            canLink = identity.identity && !identity.identity->PresenceToken.empty();
        }
    } else {
        text(w, w.controls.accountLabel, "Conta desconectada. Utilize a conta Quillmora que já existia no portal.");
    }
    // Login is offered only when there is no load error and no saved account.
    enableButton(w, cmd::login, !snapshot.loadError && !snapshot.account);
    for (int id : {cmd::logout, cmd::validateAccount, cmd::myDevices}) enableButton(w, id, signedIn);
    enableButton(w, cmd::linkComputer, canLink);
}

void displayConnection(MainWindow& w) {
    connectionState c = copyConnection(w.app.state);
    text(w, w.controls.outgoingStatusLabel, c.outgoingStatusLine);
    std::string title, body;
    if (connectionStatusTexts(c, title, body)) {
        text(w, w.controls.statusTitleLabel, title);
        text(w, w.controls.statusBodyLabel, body);
    }
    text(w, w.controls.incomingStatusLabel, c.incomingStatusLine);

    bool ready = connectionReady(w.app.state);
    bool session = hasSession(c);
    bool outgoing = !c.outgoingRequestID.empty();
    bool incoming = !c.incomingRequestID.empty();
    // Connect needs an idle state (no session and no request either way) and a ready connection.
    // Approve and reject need an incoming request with no session and no outgoing request.
    enableButton(w, cmd::connect, !session && !outgoing && !incoming && ready);
    enableButton(w, cmd::checkRequests, ready);
    enableButton(w, cmd::refreshConnection, ready);
    enableButton(w, cmd::approve, ready && incoming && !session && !outgoing);
    enableButton(w, cmd::reject, ready && incoming && !session && !outgoing);
    for (int id : {cmd::endSession, cmd::iceDiagnostic, cmd::openScreen}) enableButton(w, id, ready && session);
}

void onReport(MainWindow& w) {
    // The report is taken before the panes refresh, so the connection pane's labels are
    // overwritten by it.
    TextPair report = w.app.reports.reportSlot();
    displayIdentity(w);
    displayAccount(w);
    displayConnection(w);
    text(w, w.controls.statusTitleLabel, report.title);
    text(w, w.controls.statusBodyLabel, report.text);
    // Re-enabled here regardless of the current state.
    enableButton(w, cmd::checkServer, true);
}

void onRefreshConnection(MainWindow& w) { displayConnection(w); }

void onInfoDialog(MainWindow& w) {
    TextPair dialog = w.app.reports.dialogSlot();
    w.ui.messageBox(w.handle, dialog.text, dialog.title, platform::mbIconInformation);
}

void showError(MainWindow& w, std::string_view message) {
    w.ui.messageBox(w.handle, message, "Quillmora Beta", platform::mbIconWarning);
}

}  // namespace quillmora::window
