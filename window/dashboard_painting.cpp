/*
 * Paints the main window's dashboard and owner-drawn buttons, and chooses the colours of labels
 * and edit fields. paintDashboard walks the constant dashboard table in order. paintRow turns each
 * row into a plain fill, a rounded block or a text box, mapping the row's Brush and Font tags to
 * the colours and fonts held in the window's UIStyle. drawButton chooses a colour class from the
 * control's command ID, then lets the disabled and pressed states override it. onColorStatic reads
 * MainWindow::staticStyles, which is filled when labels are created, to choose emphasised or muted
 * text.
 */
#include "window/dashboard_painting.h"

#include "window/input_rules.h"

namespace quillmora::window {

namespace {

using platform::Rgb;
using platform::rgb;

// fill is a sharp-cornered rectangle, block a rounded one, and text a string drawn in a box.
enum class Kind { fill, block, text };
enum class Font { none, logo, heading, section, small, button };
enum class Brush { background, white, sidebar, line, accent, nav, badge };

// The kinds share fields, so which fields matter depends on kind; a text row keeps its draw format
// in corner.
struct PaintRow {
    Kind kind;
    int a, b, c, d;  // fill and block: left, top, right, bottom; text: x, y, width, height
    Brush brush;     // fill and block
    Rgb colour;      // text
    Font font;       // text
    int corner;      // block; for text: the format
    std::string_view text;
};

// These builders give unused fields neutral values, so every table row stays a constant
// expression.
constexpr PaintRow fill(int l, int t, int r, int b, Brush brush) {
    return {Kind::fill, l, t, r, b, brush, {}, Font::none, 0, {}};
}
constexpr PaintRow block(int l, int t, int r, int b, Brush brush, int corner) {
    return {Kind::block, l, t, r, b, brush, {}, Font::none, corner, {}};
}
// format defaults to dtLeft. The brush is set to white only to fill the field; paintRow never
// reads it for text rows.
constexpr PaintRow label(int x, int y, int w, int h, std::uint32_t colour, Font font, std::string_view text,
                         unsigned format = platform::dtLeft) {
    return {Kind::text, x, y, w, h, Brush::white, rgb(colour), font, static_cast<int>(format), text};
}

constexpr std::string_view brandWord = "QUILLMORA";
// The monogram is the brand word's first letter, already a capital.
constexpr std::string_view monogram = brandWord.substr(0, 1);

// Later rows cover earlier ones.
constexpr PaintRow dashboard[] = {
    fill(0, 0, 1180, 737, Brush::background),
    fill(0, 0, 215, 737, Brush::sidebar),
    fill(0, 0, 5, 737, Brush::accent),
    block(22, 28, 62, 68, Brush::accent, 12),
    label(33, 32, 20, 27, 0xFFFFFF, Font::logo, monogram, platform::dtCenter),
    label(76, 32, 134, 30, 0xFFFFFF, Font::section, brandWord),
    label(26, 79, 175, 25, 0xB1C6DC, Font::small, "Marrowbeckton"),
    label(27, 131, 170, 21, 0x8EA9C7, Font::small, "ACESSO REMOTO"),
    block(17, 162, 199, 196, Brush::nav, 10),
    label(26, 167, 169, 25, 0xFFFFFF, Font::button, "▣  Painel inicial"),
    label(27, 448, 170, 25, 0xD6E5F2, Font::small, "Segurança E2E"),
    fill(27, 483, 186, 484, Brush::nav),
    label(27, 495, 179, 23, 0x9BB9D3, Font::small, "SESSÃO AUTORIZADA"),
    label(27, 518, 180, 24, 0xE7F0F7, Font::small, "Permissões verificadas"),
    label(27, 684, 184, 22, 0xB5CFE5, Font::small, "Quillmora Beta 0.7.8"),
    label(240, 15, 570, 46, 0x10233F, Font::heading, "Visão geral"),
    label(241, 59, 770, 24, 0x57697E, Font::small, "Seu espaço para acessar e receber conexões com segurança."),
    block(1000, 20, 1135, 55, Brush::badge, 20),
    label(1012, 26, 109, 25, 0x0D6E79, Font::button, "BETA 0.7.8", platform::dtCenter),
    fill(241, 87, 1135, 88, Brush::line),
    block(240, 100, 672, 304, Brush::white, 16),
    block(685, 100, 1135, 304, Brush::white, 16),
    block(240, 315, 672, 483, Brush::white, 16),
    block(685, 315, 1135, 483, Brush::white, 16),
    block(240, 494, 1135, 674, Brush::white, 16),
    block(260, 120, 267, 139, Brush::accent, 4),
    label(279, 114, 346, 31, 0x2A3C53, Font::section, "ESTE COMPUTADOR"),
    label(260, 144, 345, 25, 0x6D7D91, Font::small, "Seu ID para receber solicitações"),
    block(705, 120, 712, 139, Brush::accent, 4),
    label(723, 113, 390, 31, 0x2A3C53, Font::section, "CONECTAR A OUTRO COMPUTADOR"),
    label(705, 145, 402, 25, 0x6D7D91, Font::small, "Digite o identificador do destino"),
    label(706, 177, 380, 23, 0x6D7D91, Font::small, "ID DE DESTINO / SENHA ABAIXO (OPCIONAL)"),
    fill(706, 274, 1113, 275, Brush::line),
    block(260, 332, 267, 350, Brush::accent, 4),
    label(279, 324, 360, 33, 0x2A3C53, Font::section, "SOLICITAÇÕES RECEBIDAS"),
    label(260, 360, 393, 25, 0x6D7D91, Font::small, "Aprovação manual ou senha autorizada"),
    block(705, 332, 712, 350, Brush::accent, 4),
    label(724, 324, 361, 33, 0x2A3C53, Font::section, "STATUS DA CONEXÃO"),
    label(705, 360, 411, 25, 0x6D7D91, Font::small, "Resposta do computador remoto"),
    block(260, 513, 267, 531, Brush::accent, 4),
    label(279, 505, 453, 33, 0x2A3C53, Font::section, "CONTA MARROWBECKTON"),
    label(260, 535, 710, 23, 0x6D7D91, Font::small, "Acesse com a conta já cadastrada no portal"),
    label(260, 557, 250, 24, 0x6D7D91, Font::small, "E-MAIL"),
    label(560, 557, 240, 24, 0x6D7D91, Font::small, "SENHA"),
    fill(240, 691, 1135, 692, Brush::line),
    label(241, 697, 891, 25, 0x6E7E91, Font::small,
          "Marrowbeckton  •  Quillmora Beta  •  Consentimento manual ou acesso por senha autorizado"),
};

// Maps each Brush tag to the matching UIStyle colour; the trailing white is reached only for a
// value outside the enum.
Rgb brushColour(const UIStyle& style, Brush brush) {
    switch (brush) {
        case Brush::background: return style.background;
        case Brush::white: return style.white;
        case Brush::sidebar: return style.sidebar;
        case Brush::line: return style.line;
        case Brush::accent: return style.accent;
        case Brush::nav: return style.nav;
        case Brush::badge: return style.badge;
    }
    return style.white;
}

// Font::none gives 0, and every text row in the table names a real font.
platform::FontHandle fontHandle(const UIStyle& style, Font font) {
    switch (font) {
        case Font::logo: return style.logoFont;
        case Font::heading: return style.headingFont;
        case Font::section: return style.sectionFont;
        case Font::small: return style.smallFont;
        case Font::button: return style.buttonFont;
        case Font::none: return 0;
    }
    return 0;
}

// Each case returns its void call directly. A text row casts corner back to unsigned to recover
// its format flags.
void paintRow(const UIStyle& style, platform::DeviceContext& dc, const PaintRow& row) {
    switch (row.kind) {
        case Kind::fill: return dc.fill({row.a, row.b, row.c, row.d}, brushColour(style, row.brush));
        case Kind::block:
            return paintBlock(dc, row.a, row.b, row.c, row.d, brushColour(style, row.brush), row.corner);
        case Kind::text:
            return paintText(dc, row.text, row.a, row.b, row.c, row.d, row.colour, fontHandle(style, row.font),
                             static_cast<unsigned>(row.corner));
    }
}

enum class ButtonClass { primary, danger, sidebar, plain };

// Groups buttons by command ID. Any ID not listed here, including IDs outside cmd, is drawn as
// plain.
ButtonClass classify(int id) {
    switch (id) {
        case cmd::login:
        case cmd::connect:
        case cmd::approve:
        case cmd::openScreen: return ButtonClass::primary;
        case cmd::reject: return ButtonClass::danger;
        case cmd::checkServer:
        case cmd::openPortal:
        case cmd::about:
        case cmd::myDevices:
        case cmd::recentConnections:
        case cmd::passwordAccess:
        case cmd::disablePassword: return ButtonClass::sidebar;
        default: return ButtonClass::plain;
    }
}

// Label text colours; emphasisedText is also used for text in edit fields.
constexpr Rgb emphasisedText = rgb(0x10233F);
constexpr Rgb mutedText = rgb(0x3D5067);

}  // namespace

// The rectangle is given as left, top, right and bottom, not as a width and height.
void paintBlock(platform::DeviceContext& dc, int left, int top, int right, int bottom, Rgb brush, int corner) {
    dc.roundBlock({left, top, right, bottom}, brush, corner);
}

void paintText(platform::DeviceContext& dc, std::string_view text, int x, int y, int width, int height, Rgb colour,
               platform::FontHandle font, unsigned format) {
    // dtNoPrefix is ORed into whatever format the caller passes.
    dc.drawText(text, platform::box(x, y, width, height), colour, font, format | platform::dtNoPrefix);
}

void paintDashboard(MainWindow& w, platform::DeviceContext* dc) {
    // A null context means painting could not start, and nothing is drawn.
    if (!dc) return;
    // Rows are painted in table order, so the full-size background fill comes first and the
    // sidebar, cards and text cover it.
    for (const auto& row : dashboard) paintRow(w.style, *dc, row);
}

void drawButton(MainWindow& w, const platform::DrawItem* item) {
    if (!item || !item->dc) return;
    const UIStyle& s = w.style;
    ButtonClass kind = classify(item->controlID);
    const platform::Rect& r = item->rect;
    // The whole item rectangle is first filled with the colour behind the button: sidebar for
    // sidebar buttons and white otherwise. The area outside the rounded corners then matches its
    // surroundings.
    item->dc->fill(r, kind == ButtonClass::sidebar ? s.sidebar : s.white);

    // Plain buttons keep these defaults; the switch below replaces both colours for every other
    // class.
    Rgb textColour = rgb(0x1E3D5D), brush = s.button;
    switch (kind) {
        case ButtonClass::primary: textColour = rgb(0xFFFFFF), brush = s.accent; break;
        case ButtonClass::danger: textColour = rgb(0xFFFFFF), brush = s.danger; break;
        case ButtonClass::sidebar: textColour = rgb(0xE6F0F8), brush = s.nav; break;
        case ButtonClass::plain: break;
    }
    // Disabled is checked first, so a disabled button never shows the pressed colours, even when
    // it is also selected.
    bool disabled = item->itemState & platform::odsDisabled;
    if (disabled) {
        textColour = rgb(0xA4AFBC), brush = s.button;
    } else if (item->itemState & platform::odsSelected) {
        textColour = rgb(0xFFFFFF), brush = s.nav;
    }
    // Every button uses corner 10, whatever its class.
    paintBlock(*item->dc, r.left, r.top, r.right, r.bottom, brush, 10);
    // A 2-pixel strip in the line colour runs along the bottom edge (r.bottom - 2 to r.bottom) of
    // enabled plain buttons only.
    if (kind == ButtonClass::plain && !disabled) item->dc->fill({r.left, r.bottom - 2, r.right, r.bottom}, s.line);

    // The caption is read back from the control on each draw and cut to captionLimit units. With
    // the 7- and 2-pixel insets, a 115 x 38 button gets a 101 x 34 text box.
    std::string caption = firstUTF16Units(w.ui.getText(item->control), captionLimit);
    paintText(*item->dc, caption, r.left + 7, r.top + 2, r.width() - 14, r.height() - 4, textColour, s.buttonFont,
              platform::dtCenterSingleLine);
}

// A label missing from staticStyles, or with any kind other than styleEmphasised, gets muted text.
// The brush is white for every label, and 1 is returned in every case.
std::intptr_t onColorStatic(MainWindow& w, platform::ControlHandle label, platform::ControlColours& colours) {
    colours.transparent = true;
    auto kind = w.staticStyles.find(label);
    colours.text = kind != w.staticStyles.end() && kind->second == styleEmphasised ? emphasisedText : mutedText;
    colours.brush = w.style.white;
    return 1;
}

// Unlike labels, edit fields also get a white text background.
std::intptr_t onColorEdit(MainWindow& w, platform::ControlColours& colours) {
    colours.transparent = true;
    colours.text = emphasisedText;
    colours.textBackground = w.style.white;
    colours.brush = w.style.white;
    return 1;
}

}  // namespace quillmora::window
