/*
 * Turns button clicks into actions on the main window: onCommand filters wmCommand messages down
 * to control clicks with a known ID and passes them to runCommand, which sets the status title and
 * starts a named operation through MainWindow::startOperation, or hands the click to a command
 * with rules of its own. Some commands first disable their button, confirm with the user, or read
 * and clear input fields before they start anything.
 */
#include "window/commands.h"

#include "window/input_rules.h"
#include "window/status_display.h"

namespace quillmora::window {

namespace {

// A progress text, then an operation.
void statusAndStart(MainWindow& w, std::string_view title, std::string name) {
    status(w, title);
    start(w, std::move(name));
}

void disableButton(MainWindow& w, int id) {
    // Does nothing when no control is registered under the ID.
    if (auto button = w.controls.button(id)) w.ui.enable(button, false);
}

}  // namespace

void status(MainWindow& w, std::string_view title) { text(w, w.controls.statusTitleLabel, title); }

void start(MainWindow& w, std::string name, std::vector<std::string> arguments) {
    w.startOperation(std::move(name), std::move(arguments));
}

bool confirm(MainWindow& w, std::string_view question, std::string_view caption) {
    // Only an explicit yes counts; any other result from the message box is treated as no.
    return w.ui.messageBox(w.handle, question, caption, platform::mbYesNo | platform::mbIconQuestion) ==
           platform::idYes;
}

void onCommand(MainWindow& w, std::uintptr_t wParam, std::uintptr_t lParam) {
    // The high 16 bits of wParam hold the notification code and the low 16 bits the command ID:
    // wParam 0x0000006A gives notification 0 and ID 106.
    unsigned notification = (wParam >> 16) & 0xFFFF;
    int id = static_cast<int>(wParam & 0xFFFF);
    // Messages that no control sent (lParam 0), other notification codes and IDs outside
    // cmd::first to cmd::last are all ignored.
    if (lParam == 0 || notification != 0 || id < cmd::first || id > cmd::last) return;
    runCommand(w, id);
}

void runCommand(MainWindow& w, int id) {
    switch (id) {
        case cmd::registerComputer:
            status(w, "Preparando identidade segura e registrando computador...");
            text(w, w.controls.statusBodyLabel, "Somente a chave pública e o nome do computador serão enviados.");
            disableButton(w, cmd::registerComputer);  // the identity pane enables it again
            start(w, "register");
            return;
        case cmd::refreshPresence: return statusAndStart(w, "Renovando presença no servidor...", "heartbeat");
        case cmd::copyID: return copyIDCommand(w);
        case cmd::checkServer:
            status(w, "Verificando HTTPS e proteção da sinalização...");
            // Disabling the button before the operation starts means a second click cannot start a
            // second check while the first is still running; the smoke test checks for exactly
            // this disabled state.
            disableButton(w, cmd::checkServer);  // every report enables it again
            start(w, "check");
            return;
        case cmd::openPortal: return openPortalCommand(w);
        case cmd::about: return aboutCommand(w);
        case cmd::login: return loginCommand(w);
        case cmd::logout: return statusAndStart(w, "Encerrando sessão da conta no servidor...", "logout");
        // If the user declines, nothing is sent and the status text is left unchanged.
        case cmd::linkComputer:
            if (!confirm(w,
                         "Confirma vincular ESTE computador à conta Quillmora autenticada?\n\nNão será permitido "
                         "acesso remoto sem uma autorização adicional.",
                         "Confirmar vínculo de dispositivo"))
                return;
            return statusAndStart(w, "Associando ID à conta autenticada...", "link");
        case cmd::myDevices: return statusAndStart(w, "Consultando computadores vinculados...", "devices");
        case cmd::validateAccount: return statusAndStart(w, "Verificando sessão na Hostinger...", "account_me");
        case cmd::connect: return connectCommand(w);
        case cmd::checkRequests:
            return statusAndStart(w, "Verificando solicitações recebidas...", "incoming_remote");
        case cmd::refreshConnection: return refreshConnectionCommand(w);
        case cmd::approve: return answerRequestCommand(w, true);
        case cmd::reject: return answerRequestCommand(w, false);
        // No status text is written for this command; the operation starts only after a yes.
        case cmd::endSession:
            if (confirm(w, "Deseja encerrar a sessão criada no servidor?", "Encerrar sessão Quillmora"))
                start(w, "end_remote");
            return;
        case cmd::iceDiagnostic: return statusAndStart(w, "Consultando ICE e testando STUN UDP...", "ice_diagnostic");
        case cmd::openScreen: return statusAndStart(w, "Iniciando canal WebRTC seguro...", "start_remote");
        case cmd::recentConnections: return recentConnectionsCommand(w);
        case cmd::savePassword: return savePasswordCommand(w);
        case cmd::clearPassword: return clearPasswordCommand(w);
        case cmd::passwordAccess: return passwordAccessCommand(w);
        case cmd::disablePassword: return disablePasswordCommand(w);
        // Unknown IDs do nothing; onCommand has already restricted the range.
        default: return;
    }
}

void loginCommand(MainWindow& w) {
    std::string email = readEdit(w, w.controls.emailEdit, emailLimit);
    std::string password = readEdit(w, w.controls.accountPasswordEdit, accountPasswordLimit);
    // The password field is cleared right after it is read, before validation, so the password is
    // gone from the field even when the input is rejected.
    text(w, w.controls.accountPasswordEdit, "");
    if (email.empty() || password.empty()) return showError(w, "Informe e-mail e senha da conta Quillmora.");
    status(w, "Autenticando conta Quillmora...");
    start(w, "login", {std::move(email), std::move(password)});
}

}  // namespace quillmora::window
