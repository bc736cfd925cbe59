/*
 * Checks the main window's owner-drawn painting against the paint calls recorded by the headless
 * toolkit. The dashboard test compares every fill, rounded block and text call of one paint pass
 * in order. The button test draws each listed button in given states and checks the surround,
 * block, optional underline and caption. The last test asks the window for label and edit colours.
 * The small builders below fill every field of an expected PaintCall, so whole records can be
 * compared with ==.
 */
#include "window/dashboard_painting.h"

#include <gtest/gtest.h>

#include "tests/window/window_fixture.h"

namespace quillmora::platform {
// gtest finds this printer through argument-dependent lookup and uses it to show a PaintCall when
// an expectation fails. The colour is packed as r<<16 | g<<8 | b and printed in hex without zero
// padding, so 0x0D8F9D prints as #d8f9d. std::dec is restored after each hex part so the later
// numbers print in decimal.
inline void PrintTo(const HeadlessUI::PaintCall& c, std::ostream* out) {
    *out << "{kind " << static_cast<int>(c.kind) << ", " << c.rect.left << "," << c.rect.top << "," << c.rect.right
         << "," << c.rect.bottom << ", #" << std::hex << (c.colour.r << 16 | c.colour.g << 8 | c.colour.b)
         << std::dec << ", corner " << c.corner << ", \"" << c.text << "\", font " << c.font << ", format 0x"
         << std::hex << c.format << std::dec << "}";
}
}  // namespace quillmora::platform

namespace quillmora {
namespace {

using platform::HeadlessUI;
using platform::rgb;
using Call = HeadlessUI::PaintCall;
using Kind = Call::Kind;
using testing::WindowFixture;
namespace cmd = window::cmd;

// Every expected text call carries dtNoPrefix, so captions are drawn literally; the ampersand test
// depends on this flag.
constexpr unsigned left = platform::dtLeft | platform::dtNoPrefix;
constexpr unsigned centred = platform::dtCenter | platform::dtNoPrefix;
// Single-line centring is the format used for button captions.
constexpr unsigned oneLine = platform::dtCenterSingleLine | platform::dtNoPrefix;

// Fills have no corner, text, font or format, so those fields are zero or empty; otherwise a real
// fill would not compare equal.
Call fillCall(int l, int t, int r, int b, std::uint32_t colour) {
    return {Kind::fill, {l, t, r, b}, rgb(colour), 0, {}, 0, 0};
}
// Rounded blocks differ from fills only by kind and the corner value.
Call blockCall(int l, int t, int r, int b, std::uint32_t colour, int corner) {
    return {Kind::block, {l, t, r, b}, rgb(colour), corner, {}, 0, 0};
}
// Unlike fills and blocks, which take their four edges, text calls take an origin and a size,
// which platform::box turns into the rectangle.
Call textCall(int x, int y, int w, int h, std::uint32_t colour, platform::FontHandle font, std::string text,
              unsigned format = left) {
    return {Kind::text, platform::box(x, y, w, h), rgb(colour), 0, std::move(text), font, format};
}

// The first three fills cover the full 1180x737 client area, a 215-pixel-wide column and a 5-pixel
// strip. Their order matters because later calls paint over earlier ones.
TEST(Painting, DashboardRowsInOrder) {
    WindowFixture f;
    // The expected text calls use the window's own font handles, so the test does not depend on
    // font values.
    const auto& s = f.w->style;
    std::vector<Call> expected = {
        fillCall(0, 0, 1180, 737, 0xF4F7FC),
        fillCall(0, 0, 215, 737, 0x10233F),
        fillCall(0, 0, 5, 737, 0x0D8F9D),
        blockCall(22, 28, 62, 68, 0x0D8F9D, 12),
        textCall(33, 32, 20, 27, 0xFFFFFF, s.logoFont, "Q", centred),
        textCall(76, 32, 134, 30, 0xFFFFFF, s.sectionFont, "QUILLMORA"),
        textCall(26, 79, 175, 25, 0xB1C6DC, s.smallFont, "Marrowbeckton"),
        textCall(27, 131, 170, 21, 0x8EA9C7, s.smallFont, "ACESSO REMOTO"),
        blockCall(17, 162, 199, 196, 0x204B7C, 10),
        textCall(26, 167, 169, 25, 0xFFFFFF, s.buttonFont, "▣  Painel inicial"),
        textCall(27, 448, 170, 25, 0xD6E5F2, s.smallFont, "Segurança E2E"),
        fillCall(27, 483, 186, 484, 0x204B7C),
        textCall(27, 495, 179, 23, 0x9BB9D3, s.smallFont, "SESSÃO AUTORIZADA"),
        textCall(27, 518, 180, 24, 0xE7F0F7, s.smallFont, "Permissões verificadas"),
        textCall(27, 684, 184, 22, 0xB5CFE5, s.smallFont, "Quillmora Beta 0.7.8"),
        textCall(240, 15, 570, 46, 0x10233F, s.headingFont, "Visão geral"),
        textCall(241, 59, 770, 24, 0x57697E, s.smallFont, "Seu espaço para acessar e receber conexões com segurança."),
        blockCall(1000, 20, 1135, 55, 0xE6F6F5, 20),
        textCall(1012, 26, 109, 25, 0x0D6E79, s.buttonFont, "BETA 0.7.8", centred),
        fillCall(241, 87, 1135, 88, 0xE2E9F1),
        blockCall(240, 100, 672, 304, 0xFFFFFF, 16),
        blockCall(685, 100, 1135, 304, 0xFFFFFF, 16),
        blockCall(240, 315, 672, 483, 0xFFFFFF, 16),
        blockCall(685, 315, 1135, 483, 0xFFFFFF, 16),
        blockCall(240, 494, 1135, 674, 0xFFFFFF, 16),
        blockCall(260, 120, 267, 139, 0x0D8F9D, 4),
        textCall(279, 114, 346, 31, 0x2A3C53, s.sectionFont, "ESTE COMPUTADOR"),
        textCall(260, 144, 345, 25, 0x6D7D91, s.smallFont, "Seu ID para receber solicitações"),
        blockCall(705, 120, 712, 139, 0x0D8F9D, 4),
        textCall(723, 113, 390, 31, 0x2A3C53, s.sectionFont, "CONECTAR A OUTRO COMPUTADOR"),
        textCall(705, 145, 402, 25, 0x6D7D91, s.smallFont, "Digite o identificador do destino"),
        textCall(706, 177, 380, 23, 0x6D7D91, s.smallFont, "ID DE DESTINO / SENHA ABAIXO (OPCIONAL)"),
        fillCall(706, 274, 1113, 275, 0xE2E9F1),
        blockCall(260, 332, 267, 350, 0x0D8F9D, 4),
        textCall(279, 324, 360, 33, 0x2A3C53, s.sectionFont, "SOLICITAÇÕES RECEBIDAS"),
        textCall(260, 360, 393, 25, 0x6D7D91, s.smallFont, "Aprovação manual ou senha autorizada"),
        blockCall(705, 332, 712, 350, 0x0D8F9D, 4),
        textCall(724, 324, 361, 33, 0x2A3C53, s.sectionFont, "STATUS DA CONEXÃO"),
        textCall(705, 360, 411, 25, 0x6D7D91, s.smallFont, "Resposta do computador remoto"),
        blockCall(260, 513, 267, 531, 0x0D8F9D, 4),
        textCall(279, 505, 453, 33, 0x2A3C53, s.sectionFont, "CONTA MARROWBECKTON"),
        textCall(260, 535, 710, 23, 0x6D7D91, s.smallFont, "Acesse com a conta já cadastrada no portal"),
        textCall(260, 557, 250, 24, 0x6D7D91, s.smallFont, "E-MAIL"),
        textCall(560, 557, 240, 24, 0x6D7D91, s.smallFont, "SENHA"),
        fillCall(240, 691, 1135, 692, 0xE2E9F1),
        textCall(241, 697, 891, 25, 0x6E7E91, s.smallFont,
                 "Marrowbeckton  •  Quillmora Beta  •  Consentimento manual ou acesso por senha autorizado"),
    };
    // One paint pass returns every call it records, in drawing order.
    auto painted = f.ui.paint(f.w->handle);
    // The size is asserted first so the indexed loop below never reads past the painted calls.
    ASSERT_EQ(painted.size(), expected.size());
    // Each row is checked separately, with a 1-based row number, so a mismatch names its position
    // instead of failing on the whole vector.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(painted[i], expected[i]) << "row " << i + 1;

    // Painting again repaints everything the same way; the background is never erased apart.
    EXPECT_EQ(f.ui.paint(f.w->handle), painted);
    // Returning 1 tells the toolkit the erase was handled.
    EXPECT_EQ(f.ui.send(f.w->handle, platform::Message{.id = platform::wmEraseBackground}),
              std::optional<std::intptr_t>(1));
    // No device context: nothing is drawn.
    EXPECT_EQ(f.ui.send(f.w->handle, platform::Message{.id = platform::wmPaint}), std::optional<std::intptr_t>(0));
}

// Each case gets a fresh fixture, so button state from one case cannot leak into the next.
TEST(Painting, ButtonsByClassAndState) {
    // States are bit flags. The disabled | pressed case below shows that disabled colours win over
    // pressed ones.
    const unsigned normal = 0, pressed = platform::odsSelected, disabled = platform::odsDisabled,
                   focused = platform::odsFocus;
    // surround is the fill behind the rounded block. underline adds a two-pixel line at the
    // bottom. text is the caption colour.
    struct Case {
        int id;
        unsigned state;
        std::uint32_t surround, block, text;
        bool underline;
    } cases[] = {
        {cmd::connect, normal, 0xFFFFFF, 0x0D8F9D, 0xFFFFFF, false},
        {cmd::login, focused, 0xFFFFFF, 0x0D8F9D, 0xFFFFFF, false},  // focus is not drawn
        {cmd::connect, disabled, 0xFFFFFF, 0xEDF4F9, 0xA4AFBC, false},
        {cmd::approve, pressed, 0xFFFFFF, 0x204B7C, 0xFFFFFF, false},
        {cmd::reject, normal, 0xFFFFFF, 0xA32D32, 0xFFFFFF, false},
        {cmd::reject, disabled | pressed, 0xFFFFFF, 0xEDF4F9, 0xA4AFBC, false},
        {cmd::checkServer, normal, 0x10233F, 0x204B7C, 0xE6F0F8, false},
        {cmd::myDevices, disabled, 0x10233F, 0xEDF4F9, 0xA4AFBC, false},
        {cmd::about, pressed, 0x10233F, 0x204B7C, 0xFFFFFF, false},
        {cmd::registerComputer, normal, 0xFFFFFF, 0xEDF4F9, 0x1E3D5D, true},
        {cmd::savePassword, pressed, 0xFFFFFF, 0x204B7C, 0xFFFFFF, true},
        {cmd::iceDiagnostic, disabled, 0xFFFFFF, 0xEDF4F9, 0xA4AFBC, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " state " << c.state);
        WindowFixture f;
        // ASSERT_NE returns from the whole test, not just this iteration, if a button has no
        // control record.
        auto handle = f.button(c.id);
        const auto* button = f.ui.control(handle);
        ASSERT_NE(button, nullptr);
        // Drawing uses the button's local coordinates, so every expected rectangle starts at 0,0
        // and takes its size from the control box.
        int w = button->box.width(), h = button->box.height();
        std::vector<Call> expected = {fillCall(0, 0, w, h, c.surround), blockCall(0, 0, w, h, c.block, 10)};
        // The underline covers the last two pixel rows; with h = 34 that is fillCall(0, 32, w,
        // 34).
        if (c.underline) expected.push_back(fillCall(0, h - 2, w, h, 0xE2E9F1));
        // The caption is inset 7 pixels on each side and 2 pixels top and bottom. For w = 120 and
        // h = 34 this gives textCall(7, 2, 106, 30).
        expected.push_back(textCall(7, 2, w - 14, h - 4, c.text, f.w->style.buttonFont, button->text, oneLine));
        EXPECT_EQ(f.ui.drawItem(handle, c.state), expected);
    }
}

TEST(Painting, CaptionsAreDrawnLiterallyAndNothingWithoutAnItem) {
    WindowFixture f;
    auto handle = f.button(cmd::clearPassword);
    // An ampersand would be taken as a mnemonic prefix if dtNoPrefix were not set.
    f.ui.setText(handle, "Salvar & sair");
    auto calls = f.ui.drawItem(handle, 0);
    ASSERT_FALSE(calls.empty());
    // The caption is the last call, drawn after the fill, the block and any underline.
    EXPECT_EQ(calls.back().text, "Salvar & sair");
    EXPECT_TRUE(calls.back().format & platform::dtNoPrefix);

    // A wmDrawItem with no item attached still returns 1. The test checks only that result.
    EXPECT_EQ(f.ui.send(f.w->handle, platform::Message{.id = platform::wmDrawItem}), std::optional<std::intptr_t>(1));
}

// Every label answers with a transparent background and a white brush. Only the emphasised labels
// get the darker text colour.
TEST(Painting, LabelAndEditColours) {
    WindowFixture f;
    struct Case {
        platform::ControlHandle control;
        std::uint32_t text;
    } cases[] = {
        {f.w->controls.idLabel, 0x10233F},           // emphasised
        {f.w->controls.statusTitleLabel, 0x10233F},  // emphasised
        {f.w->controls.statusBodyLabel, 0x3D5067},
        {f.w->controls.accountLabel, 0x3D5067},
    };
    for (const auto& c : cases) {
        auto answer = f.ui.askColours(c.control);
        EXPECT_TRUE(answer.result.has_value());
        EXPECT_TRUE(answer.colours.transparent);
        EXPECT_EQ(answer.colours.text, rgb(c.text));
        EXPECT_EQ(answer.colours.brush, rgb(0xFFFFFF));
    }
    // A label the window does not know counts as muted.
    platform::ControlColours unknown;
    // 0xDEAD matches no control handle. The window writes its answer through the colours pointer
    // instead of returning it.
    f.ui.send(f.w->handle, platform::Message{.id = platform::wmCtlColorStatic, .lParam = 0xDEAD, .colours = &unknown});
    EXPECT_EQ(unknown.text, rgb(0x3D5067));

    // Edit fields also set a white text background, which the label cases leave unchecked.
    for (auto field : {f.w->controls.targetIDEdit, f.w->controls.accountPasswordEdit}) {
        auto answer = f.ui.askColours(field);
        EXPECT_TRUE(answer.colours.transparent);
        EXPECT_EQ(answer.colours.text, rgb(0x10233F));
        EXPECT_EQ(answer.colours.textBackground, rgb(0xFFFFFF));
        EXPECT_EQ(answer.colours.brush, rgb(0xFFFFFF));
    }
}

}  // namespace
}  // namespace quillmora
