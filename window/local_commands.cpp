// Commands that work on the window thread without an operation: the clipboard, the
// history, the portal and the about box.
#include <algorithm>

#include "core/compact_text.h"
#include "server/endpoints.h"
#include "storage/device_identity.h"
#include "storage/remote_vault.h"
#include "window/commands.h"
#include "window/input_rules.h"
#include "window/status_display.h"

namespace quillmora::window {

namespace {

// Only the first 10 history entries are listed, and each name is cut to 20 by compactText.
constexpr std::size_t historyShown = 10;
constexpr std::size_t historyNameLimit = 20;

// Lists entries in stored order, ID, short name and last-connect text on each line. The closing
// line refers to the front entry, which recentConnectionsCommand writes into the target field.
std::string historyText(const std::vector<recentConnection>& history) {
    std::string out = "Últimas conexões aprovadas (IDs e datas):\n\n";
    for (std::size_t i = 0; i < std::min(history.size(), historyShown); ++i) {
        const auto& entry = history[i];
        out += entry.ID + "  •  " + compactText(entry.Name, historyNameLimit) + "  •  " + entry.LastConnect + "\n";
    }
    return out + "\nO ID mais recente foi preenchido no campo Conectar.";
}

// Turns each clipboard outcome into success or a message; a value outside the enum gets the
// generic copy failure.
Result<void> clipboardError(platform::ClipboardResult result) {
    switch (result) {
        case platform::ClipboardResult::copied: return {};
        case platform::ClipboardResult::busy: return fail("área de transferência ocupada");
        case platform::ClipboardResult::cannotEmpty: return fail("não foi possível limpar a área de transferência");
        case platform::ClipboardResult::noMemory: return fail("memória insuficiente");
        case platform::ClipboardResult::lockFailed: return fail("falha na memória de transferência");
        case platform::ClipboardResult::notSet: return fail("não foi possível copiar o ID");
    }
    return fail("não foi possível copiar o ID");
}

}  // namespace

// Reads the ID from a copy of the app state, and fails before touching the clipboard when no
// identity or an empty ID is found.
Result<void> copyID(MainWindow& w) {
    auto identity = copyIdentity(w.app.state).identity;
    std::string ownID = identity ? identity->QuillmoraID : std::string();
    if (ownID.empty()) return fail("computador não registrado");
    return clipboardError(w.ui.setClipboardText(w.handle, ownID));
}

void copyIDCommand(MainWindow& w) {
    if (auto copied = copyID(w); !copied)
        return showError(w, "Não foi possível copiar o ID: " + copied.error().message());
    w.app.reports.report("ID copiado.", "Informe o ID apenas a quem você deseja permitir solicitar conexão.");
}

void recentConnectionsCommand(MainWindow& w) {
    auto history = recentConnections(w.app.dataFolder);
    if (!history) return showError(w, history.error().message());
    // An empty history shows a dialog and leaves the target field unchanged.
    if (history->empty())
        return w.app.reports.showInformationalDialog("Quillmora — Histórico",
                                                     "Nenhuma conexão aprovada foi registrada ainda.");
    // Only a front ID that passes nineDigits replaces the target field's text; otherwise the field
    // keeps what it had.
    if (nineDigits(history->front().ID)) text(w, w.controls.targetIDEdit, history->front().ID);
    w.app.reports.showInformationalDialog("Quillmora — Histórico", historyText(*history));
}

// Builds the portal address from the settings' server URL and portalRoot; the result of openURL is
// not checked.
void openPortalCommand(MainWindow& w) {
    w.ui.openURL(w.handle, endpoints::serverURL(w.app.settings, endpoints::portalRoot));
}

void aboutCommand(MainWindow& w) {
    // The about text is empty in this release; the box shows only its caption.
    w.ui.messageBox(w.handle, "", "Sobre Quillmora Beta", platform::mbIconInformation);
}

}  // namespace quillmora::window
