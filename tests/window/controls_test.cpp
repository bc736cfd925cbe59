/*
 * Checks what buildMainWindow creates on the headless UI, which records every class, window, font
 * and control instead of drawing them. The tests cover the one window class, the window's title,
 * position and client size, and each font it makes. Every child control is checked in creation
 * order for kind, text, box, ID, font and static style. readEdit is checked for counting its limit
 * in UTF-16 units, and a control the UI fails to create must leave a zero handle the window
 * tolerates.
 */
#include "window/controls.h"

#include <gtest/gtest.h>

#include "tests/window/window_fixture.h"
#include "window/input_rules.h"

namespace quillmora {
namespace {

using platform::ControlKind;
using testing::WindowFixture;

// The fixture builds the window; the font table names all seven fonts, so an extra font makes the
// count check fail.
TEST(Controls, WindowClassWindowAndPalette) {
    WindowFixture f;
    ASSERT_TRUE(f.built);
    ASSERT_EQ(f.ui.windowClasses().size(), 1u);
    EXPECT_EQ(f.ui.windowClasses()[0].name, "QuillmoraBetaConsentWindow");
    EXPECT_EQ(f.ui.windowClasses()[0].background, platform::rgb(0xF4F7FC));
    const auto* window = f.ui.window(f.w->handle);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->spec.title, "Quillmora Beta 0.7.8 | Marrowbeckton");
    EXPECT_EQ(window->spec.x, 75);
    EXPECT_EQ(window->spec.y, 50);
    EXPECT_EQ(window->spec.clientWidth, 1180);
    EXPECT_EQ(window->spec.clientHeight, 737);
    EXPECT_FALSE(window->shown);  // start-up shows it after the first refresh

    struct FontCase {
        platform::FontHandle handle;
        int size, weight;
    } fonts[] = {
        {f.w->controlFont, 19, 400}, {f.w->idFont, 27, 600},           {f.w->style.logoFont, 27, 700},
        {f.w->style.headingFont, 24, 700}, {f.w->style.sectionFont, 17, 650}, {f.w->style.smallFont, 14, 450},
        {f.w->style.buttonFont, 14, 600},
    };
    EXPECT_EQ(f.ui.fonts().size(), std::size(fonts));
    for (const auto& font : fonts) {
        // at() throws for a handle that was never created, failing the test instead of reading a
        // default entry.
        const auto& made = f.ui.fonts().at(font.handle);
        EXPECT_EQ(made.family, "Segoe UI");
        EXPECT_EQ(made.pixelHeight, font.size);
        EXPECT_EQ(made.weight, font.weight);
    }
}

// Rows follow creation order, so adding or moving a control means editing this table; style -1
// means the control has no entry in staticStyles, and font none means no font handle was set.
TEST(Controls, EveryControlInCreationOrder) {
    WindowFixture f;
    enum Font { none, control, id, small };
    struct Row {
        ControlKind kind;
        const char* text;
        int x, y, width, height, id;
        Font font;
        int style;
    } rows[] = {
        {ControlKind::label, "Carregando ID...", 260, 169, 265, 39, 0, id, 4},
        {ControlKind::label, "Fingerprint ...", 260, 209, 382, 25, 0, small, 0},
        {ControlKind::label, "Cadastro do computador...", 260, 237, 395, 35, 0, small, 0},
        {ControlKind::ownerDrawnButton, "Copiar ID", 532, 174, 115, 38, 103, none, -1},
        {ControlKind::ownerDrawnButton, "Registrar computador", 258, 269, 189, 30, 101, none, -1},
        {ControlKind::ownerDrawnButton, "Atualizar presença", 459, 269, 188, 30, 102, none, -1},
        {ControlKind::edit, "", 708, 203, 268, 35, 1122, control, -1},
        {ControlKind::passwordEdit, "", 708, 240, 185, 24, 1123, control, -1},
        {ControlKind::ownerDrawnButton, "Salvar senha", 900, 238, 109, 27, 121, none, -1},
        {ControlKind::ownerDrawnButton, "Limpar", 1017, 238, 96, 27, 122, none, -1},
        {ControlKind::ownerDrawnButton, "Conectar", 992, 203, 120, 35, 112, none, -1},
        {ControlKind::label, "Nenhuma conexão solicitada.", 708, 279, 405, 21, 0, small, 0},
        {ControlKind::label, "Nenhum pedido recebido.", 260, 391, 396, 38, 0, small, 0},
        {ControlKind::ownerDrawnButton, "Verificar pedidos", 260, 438, 147, 35, 113, none, -1},
        {ControlKind::ownerDrawnButton, "Aprovar", 418, 438, 109, 35, 115, none, -1},
        {ControlKind::ownerDrawnButton, "Recusar", 539, 438, 110, 35, 116, none, -1},
        {ControlKind::ownerDrawnButton, "Atualizar", 706, 438, 99, 35, 114, none, -1},
        {ControlKind::ownerDrawnButton, "Abrir tela", 812, 438, 111, 35, 119, none, -1},
        {ControlKind::ownerDrawnButton, "Encerrar", 931, 438, 100, 35, 117, none, -1},
        {ControlKind::ownerDrawnButton, "TURN", 1039, 438, 74, 35, 118, none, -1},
        {ControlKind::label, "Pronto para conectar de forma segura.", 705, 390, 414, 25, 0, small, 4},
        {ControlKind::label, "Aguarde aprovação do computador remoto.", 705, 413, 412, 23, 0, small, 0},
        {ControlKind::edit, "", 260, 584, 288, 35, 1120, control, -1},
        {ControlKind::passwordEdit, "", 562, 584, 257, 35, 1121, control, -1},
        {ControlKind::ownerDrawnButton, "Entrar", 833, 584, 123, 35, 107, none, -1},
        {ControlKind::label, "Conta desconectada.", 260, 632, 465, 31, 0, small, 0},
        {ControlKind::ownerDrawnButton, "Sair", 913, 631, 90, 34, 108, none, -1},
        {ControlKind::ownerDrawnButton, "Validar conta", 1009, 631, 102, 34, 111, none, -1},
        {ControlKind::ownerDrawnButton, "Vincular computador", 731, 631, 171, 34, 109, none, -1},
        {ControlKind::ownerDrawnButton, "Meus dispositivos", 27, 219, 162, 37, 110, none, -1},
        {ControlKind::ownerDrawnButton, "Verificar servidor", 27, 264, 162, 37, 104, none, -1},
        {ControlKind::ownerDrawnButton, "Últimas conexões", 27, 309, 162, 37, 120, none, -1},
        {ControlKind::ownerDrawnButton, "Acesso com senha", 27, 354, 162, 37, 123, none, -1},
        {ControlKind::ownerDrawnButton, "Desativar senha", 27, 399, 162, 37, 124, none, -1},
        {ControlKind::ownerDrawnButton, "Abrir portal", 27, 537, 162, 37, 105, none, -1},
        {ControlKind::ownerDrawnButton, "Sobre Quillmora", 27, 583, 162, 37, 106, none, -1},
    };
    const auto& made = f.ui.controls();
    ASSERT_EQ(made.size(), std::size(rows));
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto& row = rows[i];
        const auto& c = made[i];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(c.parent, f.w->handle);
        EXPECT_EQ(c.kind, row.kind);
        EXPECT_EQ(c.text, row.text);
        EXPECT_EQ(c.box, platform::box(row.x, row.y, row.width, row.height));
        EXPECT_EQ(c.id, row.id);
        // Maps the row's font tag to the window's handle, with 0 for controls given no font.
        platform::FontHandle font = row.font == control ? f.w->controlFont
                                    : row.font == id    ? f.w->idFont
                                    : row.font == small ? f.w->style.smallFont
                                                        : 0;
        EXPECT_EQ(c.font, font);
        auto style = f.w->staticStyles.find(c.handle);
        EXPECT_EQ(style == f.w->staticStyles.end() ? -1 : style->second, row.style);
        EXPECT_TRUE(c.enabled);  // until the first refresh
    }
    // Only the target password field carries a cue banner; the account password field's banner is
    // empty.
    const auto* password = f.ui.control(f.w->controls.targetPasswordEdit);
    EXPECT_EQ(password->cueBanner, "Senha do destino ou host (16+ caracteres)");
    EXPECT_EQ(f.ui.control(f.w->controls.accountPasswordEdit)->cueBanner, "");
}

// The limit counts UTF-16 units, not bytes or code points: the five accented letters are ten bytes
// but five units, so limit 3 keeps three; the emoji takes two units, so limit 4 keeps it whole
// while limit 3 splits it.
TEST(Controls, FieldsAreReadUpToTheirLimitInUTF16Units) {
    struct Case {
        std::string typed;
        std::size_t limit;
        std::string read;
    } cases[] = {
        {"987654321", 20, "987654321"},
        {std::string(25, '1'), 20, std::string(20, '1')},
        {"ããããã", 3, "ããã"},                  // two bytes, one unit each
        {"ab😀cd", 4, "ab😀"},                 // a character of two units
        {"ab😀cd", 3, "ab\xEF\xBF\xBD"},       // half of it is left: U+FFFD
        {"", 20, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        WindowFixture f;
        f.type(f.w->controls.emailEdit, c.typed);
        EXPECT_EQ(window::readEdit(*f.w, f.w->controls.emailEdit, c.limit), c.read);
    }
}

// Failing the target ID edit and every label (ID 0) leaves their handles at 0 and no static
// styles, yet the build still succeeds; reading the missing edit gives empty text, and writing to
// it is called to show it is tolerated.
TEST(Controls, AControlThatFailsIsAbsentAndTheRestWorks) {
    platform::HeadlessUI ui;
    ui.failControl(window::targetIDEditID);
    ui.failControl(0);  // every label
    App app(builtInSettings(), DataFolder(), ui);
    window::MainWindow w(app, ui);
    std::vector<std::string> started;
    // startOperation is replaced so started operations are recorded by name only.
    w.startOperation = [&](std::string name, std::vector<std::string>) { started.push_back(name); };
    ASSERT_TRUE(window::buildMainWindow(w));
    EXPECT_EQ(w.controls.targetIDEdit, 0u);
    EXPECT_EQ(w.controls.idLabel, 0u);
    EXPECT_TRUE(w.staticStyles.empty());
    EXPECT_EQ(window::readEdit(w, w.controls.targetIDEdit, 20), "");
    window::text(w, w.controls.targetIDEdit, "ignorado");

    // "Conectar" reads an empty target and refuses it; the other buttons still work.
    ui.click(w.controls.button(window::cmd::connect));
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].text, "Informe um ID Quillmora de 9 dígitos.");
    // Another button still reaches its operation, so the missing edit affects only commands that
    // read it.
    ui.click(w.controls.button(window::cmd::checkServer));
    EXPECT_EQ(started, std::vector<std::string>{"check"});
}

}  // namespace
}  // namespace quillmora
