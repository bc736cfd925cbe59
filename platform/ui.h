#pragma once
// The window toolkit as the program sees it. Only platform/ backends implement it;
// window/ and the background tasks call nothing else to reach the screen.
//
// The vocabulary is the classic desktop one the window code is written in: a window
// class with a window procedure, child controls with command IDs, messages with their
// numbers, owner-drawn buttons with item states, control colour messages, modal
// message boxes answered with IDYES/IDNO/IDOK. Every call except postMessage belongs
// to the window's thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmora::platform {

// Opaque handles; 0 means none.
using WindowHandle = std::uintptr_t;
using ControlHandle = std::uintptr_t;
using FontHandle = std::uintptr_t;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
// 0xRRGGBB, as colours are written in the design.
constexpr Rgb rgb(std::uint32_t hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
            static_cast<std::uint8_t>(hex)};
}

// Client-area pixels; right and bottom are outside the rectangle.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};
// A box given as position and size.
constexpr Rect box(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

// Messages delivered to a window procedure.
inline constexpr unsigned wmDestroy = 0x0002;
inline constexpr unsigned wmPaint = 0x000F;
inline constexpr unsigned wmClose = 0x0010;
inline constexpr unsigned wmEraseBackground = 0x0014;
inline constexpr unsigned wmDrawItem = 0x002B;
inline constexpr unsigned wmCommand = 0x0111;
inline constexpr unsigned wmCtlColorEdit = 0x0133;
inline constexpr unsigned wmCtlColorStatic = 0x0138;

// Item states of an owner-drawn button.
inline constexpr unsigned odsSelected = 0x0001;  // pressed
inline constexpr unsigned odsDisabled = 0x0004;
inline constexpr unsigned odsFocus = 0x0010;

// Text formats of DeviceContext::drawText. A prefix character is never interpreted.
inline constexpr unsigned dtLeft = 0x00;               // left and top aligned, clipped to the box
inline constexpr unsigned dtCenter = 0x01;             // centred horizontally
inline constexpr unsigned dtCenterSingleLine = 0x25;   // centred both ways, on one line
inline constexpr unsigned dtNoPrefix = 0x800;

// Message box styles and answers.
inline constexpr unsigned mbOk = 0x00;
inline constexpr unsigned mbYesNo = 0x04;
inline constexpr unsigned mbIconQuestion = 0x20;
inline constexpr unsigned mbIconWarning = 0x30;
inline constexpr unsigned mbIconInformation = 0x40;
inline constexpr unsigned idOk = 1;
inline constexpr unsigned idYes = 6;
inline constexpr unsigned idNo = 7;

// Drawing on a window or a control during a paint message.
class DeviceContext {
public:
    virtual ~DeviceContext() = default;
    // Fills the rectangle with the colour.
    virtual void fill(const Rect& rect, Rgb brush) = 0;
    // A filled rectangle without outline whose corners are ellipses `corner` pixels
    // wide and high.
    virtual void roundBlock(const Rect& rect, Rgb brush, int corner) = 0;
    // Text in `font` and `colour` on a transparent background, laid out in the box
    // by `format` (dtLeft, dtCenter or dtCenterSingleLine, with dtNoPrefix).
    virtual void drawText(std::string_view text, const Rect& rect, Rgb colour, FontHandle font, unsigned format) = 0;
};

// The colours a label or an edit field asks for before it paints itself.
struct ControlColours {
    bool transparent = false;      // text drawn without a background of its own
    std::optional<Rgb> text;       // text colour; the toolkit's default when absent
    std::optional<Rgb> textBackground;
    std::optional<Rgb> brush;      // fills the control's background; the toolkit's default when absent
};

// One owner-drawn button to draw.
struct DrawItem {
    int controlID = 0;
    unsigned itemState = 0;  // ods* flags
    ControlHandle control = 0;
    DeviceContext* dc = nullptr;
    Rect rect;  // the button's own coordinates
};

struct Message {
    unsigned id = 0;
    std::uintptr_t wParam = 0;          // wmCommand: notification code << 16 | command ID
    std::uintptr_t lParam = 0;          // wmCommand, wmCtlColor*: the control
    DeviceContext* dc = nullptr;        // wmPaint: none when painting cannot start
    const DrawItem* item = nullptr;     // wmDrawItem
    ControlColours* colours = nullptr;  // wmCtlColor*: filled by the procedure
};

// The result of a handled message; nullopt leaves it to the toolkit's default handling.
using WindowProcedure = std::function<std::optional<std::intptr_t>(const Message&)>;

struct WindowClass {
    std::string name;
    Rgb background;  // what the toolkit erases with when the procedure does not paint
    WindowProcedure procedure;
};

// A top-level window of fixed size, with a caption, a system menu and a minimise box.
struct WindowSpec {
    std::string className;
    std::string title;
    int x = 0, y = 0;                        // screen position
    int clientWidth = 0, clientHeight = 0;   // the area the procedure paints
};

enum class ControlKind {
    label,             // static text, wraps at word boundaries, left and top aligned
    edit,              // one-line field with a border that scrolls horizontally
    passwordEdit,      // the same, showing mask characters
    ownerDrawnButton,  // drawn by the window procedure on wmDrawItem; clicks send wmCommand
};

// How putting text on the clipboard can fail, step by step.
enum class ClipboardResult { copied, busy, cannotEmpty, noMemory, lockFailed, notSet };

class UI {
public:
    virtual ~UI() = default;

    // Fonts: the family (a substitute is chosen where it is not installed), a character
    // height in pixels and a weight from 100 to 900.
    virtual FontHandle createFont(std::string_view family, int pixelHeight, int weight) = 0;
    virtual void deleteFont(FontHandle font) = 0;

    // False when the class cannot be registered.
    virtual bool registerWindowClass(const WindowClass& windowClass) = 0;
    // 0 on failure. The window stays hidden until showWindow.
    virtual WindowHandle createWindow(const WindowSpec& spec) = 0;
    // Shows the window; the procedure paints it as soon as it is on the screen.
    virtual void showWindow(WindowHandle window) = 0;
    // Sends wmDestroy to the procedure and takes the window off the screen.
    virtual void destroyWindow(WindowHandle window) = 0;

    // A child control of `parent`; 0 on failure. `box` is in client coordinates.
    virtual ControlHandle createControl(WindowHandle parent, ControlKind kind, std::string_view text,
                                        const Rect& box, int id) = 0;
    virtual void setFont(ControlHandle control, FontHandle font) = 0;
    // Grey hint shown while an edit field is empty and does not have the focus.
    virtual void setCueBanner(ControlHandle control, std::string_view text) = 0;
    virtual void setText(ControlHandle control, std::string_view text) = 0;
    // The whole text, UTF-8.
    virtual std::string getText(ControlHandle control) = 0;
    virtual void enable(ControlHandle control, bool enabled) = 0;

    // A modal box (mb* style) with its own message loop: posted messages keep being
    // handled while it is open. Owner 0: a box without owner. Returns id* answer.
    virtual unsigned messageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                                unsigned style) = 0;

    virtual ClipboardResult setClipboardText(WindowHandle owner, std::string_view text) = 0;

    // Opens an address in the default browser; the outcome is not reported.
    virtual void openURL(WindowHandle owner, std::string_view url) = 0;

    // Runs the message loop until postQuit; returns its code.
    virtual int runMessageLoop() = 0;
    virtual void postQuit(int code) = 0;

    // Queues an application message for the window's thread. Callable from any
    // thread; never blocks and never runs window code on the caller's thread. A
    // message for no window, or for a destroyed one, is dropped.
    virtual void postMessage(WindowHandle window, unsigned message) = 0;
};

}  // namespace quillmora::platform
