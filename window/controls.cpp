/*
 * Builds every child control of the main window from one constant table, and provides the small
 * helpers that create, write and read controls. createControls walks controlTable in order, and
 * createRow picks the label, edit or owner-drawn button helper for each row by its kind. Each
 * resulting handle goes into the Controls member the row points at or, for buttons, into
 * Controls::buttons keyed by command ID. Labels also record their style kind in
 * MainWindow::staticStyles, which the colour handler reads later. The helpers read w.controlFont
 * and w.idFont at creation time, so the fonts used are the ones set when createControls runs.
 */
#include "window/controls.h"

#include "window/input_rules.h"
#include "window/main_window.h"

namespace quillmora::window {

namespace {

using platform::ControlHandle;
using platform::ControlKind;

// Password edits differ from plain edits only in the flag that createRow passes to editControl.
enum class Kind { label, edit, passwordEdit, button };
enum class LabelFont { id, small };

// One control in the table. font and styleKind matter only for labels; for the other kinds the {}
// initialiser leaves font as LabelFont::id, which createRow never reads for them.
struct ControlRow {
    Kind kind;
    std::string_view text;
    int x, y, width, height, id;
    LabelFont font;  // labels only
    int styleKind;   // labels only
    // A nullptr slot makes createControls store the handle in buttons under id instead.
    ControlHandle Controls::*slot;  // where the handle is kept; buttons go by ID
};

// In creation order. Labels have ID 0.
constexpr ControlRow controlTable[] = {
    {Kind::label, "Carregando ID...", 260, 169, 265, 39, 0, LabelFont::id, styleEmphasised, &Controls::idLabel},
    {Kind::label, "Fingerprint ...", 260, 209, 382, 25, 0, LabelFont::small, styleMuted, &Controls::fingerprintLabel},
    {Kind::label, "Cadastro do computador...", 260, 237, 395, 35, 0, LabelFont::small, styleMuted,
     &Controls::registrationLabel},
    {Kind::button, "Copiar ID", 532, 174, 115, 38, cmd::copyID, {}, 0, nullptr},
    {Kind::button, "Registrar computador", 258, 269, 189, 30, cmd::registerComputer, {}, 0, nullptr},
    {Kind::button, "Atualizar presença", 459, 269, 188, 30, cmd::refreshPresence, {}, 0, nullptr},
    {Kind::edit, "", 708, 203, 268, 35, targetIDEditID, {}, 0, &Controls::targetIDEdit},
    {Kind::passwordEdit, "", 708, 240, 185, 24, targetPasswordEditID, {}, 0, &Controls::targetPasswordEdit},
    {Kind::button, "Salvar senha", 900, 238, 109, 27, cmd::savePassword, {}, 0, nullptr},
    {Kind::button, "Limpar", 1017, 238, 96, 27, cmd::clearPassword, {}, 0, nullptr},
    {Kind::button, "Conectar", 992, 203, 120, 35, cmd::connect, {}, 0, nullptr},
    {Kind::label, "Nenhuma conexão solicitada.", 708, 279, 405, 21, 0, LabelFont::small, styleMuted,
     &Controls::outgoingStatusLabel},
    {Kind::label, "Nenhum pedido recebido.", 260, 391, 396, 38, 0, LabelFont::small, styleMuted,
     &Controls::incomingStatusLabel},
    {Kind::button, "Verificar pedidos", 260, 438, 147, 35, cmd::checkRequests, {}, 0, nullptr},
    {Kind::button, "Aprovar", 418, 438, 109, 35, cmd::approve, {}, 0, nullptr},
    {Kind::button, "Recusar", 539, 438, 110, 35, cmd::reject, {}, 0, nullptr},
    {Kind::button, "Atualizar", 706, 438, 99, 35, cmd::refreshConnection, {}, 0, nullptr},
    {Kind::button, "Abrir tela", 812, 438, 111, 35, cmd::openScreen, {}, 0, nullptr},
    {Kind::button, "Encerrar", 931, 438, 100, 35, cmd::endSession, {}, 0, nullptr},
    {Kind::button, "TURN", 1039, 438, 74, 35, cmd::iceDiagnostic, {}, 0, nullptr},
    {Kind::label, "Pronto para conectar de forma segura.", 705, 390, 414, 25, 0, LabelFont::small, styleEmphasised,
     &Controls::statusTitleLabel},
    {Kind::label, "Aguarde aprovação do computador remoto.", 705, 413, 412, 23, 0, LabelFont::small, styleMuted,
     &Controls::statusBodyLabel},
    {Kind::edit, "", 260, 584, 288, 35, emailEditID, {}, 0, &Controls::emailEdit},
    {Kind::passwordEdit, "", 562, 584, 257, 35, accountPasswordEditID, {}, 0, &Controls::accountPasswordEdit},
    {Kind::button, "Entrar", 833, 584, 123, 35, cmd::login, {}, 0, nullptr},
    {Kind::label, "Conta desconectada.", 260, 632, 465, 31, 0, LabelFont::small, styleMuted, &Controls::accountLabel},
    {Kind::button, "Sair", 913, 631, 90, 34, cmd::logout, {}, 0, nullptr},
    {Kind::button, "Validar conta", 1009, 631, 102, 34, cmd::validateAccount, {}, 0, nullptr},
    {Kind::button, "Vincular computador", 731, 631, 171, 34, cmd::linkComputer, {}, 0, nullptr},
    {Kind::button, "Meus dispositivos", 27, 219, 162, 37, cmd::myDevices, {}, 0, nullptr},
    {Kind::button, "Verificar servidor", 27, 264, 162, 37, cmd::checkServer, {}, 0, nullptr},
    {Kind::button, "Últimas conexões", 27, 309, 162, 37, cmd::recentConnections, {}, 0, nullptr},
    {Kind::button, "Acesso com senha", 27, 354, 162, 37, cmd::passwordAccess, {}, 0, nullptr},
    {Kind::button, "Desativar senha", 27, 399, 162, 37, cmd::disablePassword, {}, 0, nullptr},
    {Kind::button, "Abrir portal", 27, 537, 162, 37, cmd::openPortal, {}, 0, nullptr},
    {Kind::button, "Sobre Quillmora", 27, 583, 162, 37, cmd::about, {}, 0, nullptr},
};

// Dispatches on kind. A label with LabelFont::id uses the window's idFont, and any other label
// uses the style's smallFont.
ControlHandle createRow(MainWindow& w, const ControlRow& row) {
    switch (row.kind) {
        case Kind::label:
            return staticStyled(w, row.text, row.x, row.y, row.width, row.height, row.styleKind,
                                row.font == LabelFont::id ? w.idFont : w.style.smallFont);
        case Kind::edit:
        case Kind::passwordEdit:
            return editControl(w, row.x, row.y, row.width, row.height, row.id, row.kind == Kind::passwordEdit);
        case Kind::button:
            return ownButton(w, row.text, row.x, row.y, row.width, row.height, row.id);
    }
    // Reached only for a kind value outside the enum, giving the same 0 handle as a failed
    // creation.
    return 0;
}

}  // namespace

// Uses find rather than operator[], so asking for an unknown command ID does not insert an entry.
ControlHandle Controls::button(int id) const {
    auto it = buttons.find(id);
    return it == buttons.end() ? 0 : it->second;
}

ControlHandle control(MainWindow& w, ControlKind kind, std::string_view text, int x, int y, int width, int height,
                      int id) {
    ControlHandle handle = w.ui.createControl(w.handle, kind, text, platform::box(x, y, width, height), id);
    // The font is set only on a control that was created; on failure the 0 handle is returned as
    // it is.
    if (handle) w.ui.setFont(handle, w.controlFont);
    return handle;
}

ControlHandle staticStyled(MainWindow& w, std::string_view text, int x, int y, int width, int height, int styleKind,
                           platform::FontHandle font) {
    ControlHandle handle = control(w, ControlKind::label, text, x, y, width, height, 0);
    if (!handle) return 0;
    // Stored under the handle so that onColorStatic can pick the text colour; a label that failed
    // to create is never recorded.
    w.staticStyles[handle] = styleKind;
    // A non-zero font replaces the controlFont that control() has just set, and 0 keeps
    // controlFont.
    if (font) w.ui.setFont(handle, font);
    return handle;
}

ControlHandle editControl(MainWindow& w, int x, int y, int width, int height, int id, bool password) {
    return control(w, password ? ControlKind::passwordEdit : ControlKind::edit, "", x, y, width, height, id);
}

// Calls createControl directly, skipping control(), so no font is set on the button.
ControlHandle ownButton(MainWindow& w, std::string_view caption, int x, int y, int width, int height, int id) {
    return w.ui.createControl(w.handle, ControlKind::ownerDrawnButton, caption, platform::box(x, y, width, height),
                              id);
}

void text(MainWindow& w, ControlHandle control, std::string_view value) {
    if (control) w.ui.setText(control, value);
}

// Cuts the text with firstUTF16Units. For example, a limit of 20 keeps at most 20 units of a
// longer pasted ID.
std::string readEdit(MainWindow& w, ControlHandle control, std::size_t limit) {
    if (!control) return {};
    return firstUTF16Units(w.ui.getText(control), limit);
}

// Rows are created strictly in table order, one control per row.
void createControls(MainWindow& w) {
    for (const auto& row : controlTable) {
        ControlHandle handle = createRow(w, row);
        if (row.slot) {
            // Assigns through the member pointer, so the table alone decides which field receives
            // which handle.
            w.controls.*row.slot = handle;
        } else {
            // A button that failed to create is still stored, as 0, so button() returns 0 whether
            // the entry is missing or failed.
            w.controls.buttons[row.id] = handle;
        }
    }
    // Runs after the loop because only then is the field's handle known; it is skipped when that
    // edit could not be created.
    if (w.controls.targetPasswordEdit) w.ui.setCueBanner(w.controls.targetPasswordEdit, targetPasswordCue);
}

}  // namespace quillmora::window
