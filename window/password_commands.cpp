// Saved access passwords for targets, and password access to this computer: both
// work on the window thread, and every read of a password field clears it.
#include "common/utf8.h"
#include "storage/account_session.h"
#include "storage/remote_vault.h"
#include "unattended/password_access.h"
#include "window/commands.h"
#include "window/input_rules.h"
#include "window/status_display.h"

namespace quillmora::window {

namespace {

// Compared with std::string::size(), so it counts UTF-8 bytes: 16 ASCII letters pass, and so do 8
// two-byte characters such as ç.
constexpr std::size_t minimumAccessPasswordBytes = 16;

// Reads at most targetPasswordLimit units, then blanks the field, so a second call returns an
// empty string; each command reads it once.
std::string takeTargetPassword(MainWindow& w) {
    std::string password = readEdit(w, w.controls.targetPasswordEdit, targetPasswordLimit);
    text(w, w.controls.targetPasswordEdit, "");
    return password;
}

// Reads at most targetIDLimit units and trims it with utf8::trimSpace before any check.
std::string targetID(MainWindow& w) { return utf8::trimSpace(readEdit(w, w.controls.targetIDEdit, targetIDLimit)); }

}  // namespace

void savePasswordCommand(MainWindow& w) {
    std::string target = targetID(w);
    // The password field is blanked here, before saving, so it is empty even when
    // saveRemotePassword fails. The target is passed on without a check in this function.
    std::string password = takeTargetPassword(w);
    if (auto saved = saveRemotePassword(w.app.dataFolder, target, password); !saved)
        return showError(w, saved.error().message());
    w.app.reports.showInformationalDialog(
        "Senha protegida no Windows",
        "Senha salva com DPAPI para o ID " + target +
            ".\n\nNa próxima conexão, o aplicativo tentará autenticação por desafio criptográfico. O destino "
            "precisa ter habilitado acesso com senha; ambos os dispositivos devem ter fingerprint previamente "
            "confirmado.");
}

void clearPasswordCommand(MainWindow& w) {
    std::string target = targetID(w);
    // Blanked before the ID check, so an invalid ID still clears whatever password was typed.
    text(w, w.controls.targetPasswordEdit, "");
    if (!nineDigits(target)) return showError(w, "Informe um ID de destino válido");
    if (auto cleared = clearRemotePassword(w.app.dataFolder, target); !cleared)
        return showError(w, cleared.error().message());
    w.app.reports.report("Senha local apagada.", "Nenhuma permissão de acesso foi alterada no computador remoto.");
}

void passwordAccessCommand(MainWindow& w) {
    auto account = copyAccount(w.app.state);
    // All three are required: a validated session, an account record and its Verified flag. On
    // failure the password field is not read, so it keeps its text.
    if (!(account.validated && account.account && account.account->Verified))
        return showError(w, "Valide sua conta antes de configurar acesso sem supervisão.");

    // The password is read and cleared only after the account check passes.
    std::string password = takeTargetPassword(w);
    if (password.size() < minimumAccessPasswordBytes)
        return showError(w,
                         "Informe uma senha forte de 16 a 128 caracteres no campo Senha, abaixo do ID de destino.");
    // Declining this first confirmation returns before anything is configured; the password read
    // above is discarded.
    if (!confirm(w,
                 "ATIVAR ACESSO NÃO SUPERVISIONADO NESTE COMPUTADOR?\n\nAcesso somente para dispositivos "
                 "previamente autenticados e com fingerprint confirmado. O aplicativo deve permanecer aberto e o "
                 "usuário Windows conectado.\n\nSua senha será validada localmente, sem ser enviada à "
                 "Hostinger.\n\nContinuar?",
                 "Quillmora — Autorizar acesso por senha"))
        return;
    // Yes sets allowControl to true (view and control); No sets it to false (view only). Either
    // answer continues to configureUnattended.
    bool allowControl = confirm(w,
                                "Permitir também mouse e teclado automaticamente quando a senha correta for "
                                "comprovada?\n\nSIM: concede controle nas sessões autenticadas por senha.\nNÃO: "
                                "permite somente visualizar a tela, sem controle de entrada.",
                                "Permissões do modo com senha");
    if (auto configured = configureUnattended(w.app.dataFolder, password, allowControl); !configured)
        return showError(w, configured.error().message());
    w.app.reports.report("Acesso com senha configurado neste computador.",
                         "Somente computadores previamente verificados; desligue com Desativar senha.");
}

void disablePasswordCommand(MainWindow& w) {
    // Nothing is disabled unless the user confirms.
    if (!confirm(w, "Desativar o acesso não supervisionado e apagar o verificador local?",
                 "Desativar acesso com senha"))
        return;
    if (auto disabled = disableUnattended(w.app.dataFolder); !disabled)
        return showError(w, disabled.error().message());
    // Ending the session approved by password waits for the host-side challenge,
    // which keeps the ID of that session; until then no such session exists.
    w.app.reports.report("Acesso não supervisionado desativado.",
                         "Novos pedidos exigirão aprovação. Uma sessão automática existente será encerrada.");
}

}  // namespace quillmora::window
