#pragma once
// A window toolkit without a screen, for tests. It records what the program creates,
// shows and posts (fonts, windows, controls with their texts and enabled states,
// message boxes, the clipboard, opened addresses), answers message boxes from a
// script, and lets a test act as the toolkit: deliver a click, a paint, a button to
// draw, a colour request, the posted messages or a close.
//
// postMessage and requestClose may be called from any thread; everything else belongs
// to the window's thread (the test's, or the one running runMessageLoop).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace quillmora::platform {

class HeadlessUI final : public UI {
public:
    struct Posted {
        WindowHandle window;
        unsigned message;
    };
    struct Font {
        std::string family;
        int pixelHeight = 0;
        int weight = 0;
        bool deleted = false;
    };
    struct Window {
        WindowSpec spec;
        WindowClass windowClass;
        bool shown = false;
        bool destroyed = false;
    };
    struct Control {
        ControlHandle handle = 0;
        WindowHandle parent = 0;
        ControlKind kind = ControlKind::label;
        std::string text;
        Rect box;
        int id = 0;
        FontHandle font = 0;
        std::string cueBanner;
        bool enabled = true;
    };
    struct Box {
        WindowHandle owner = 0;
        std::string text;
        std::string caption;
        unsigned style = 0;
        unsigned answer = 0;
    };
    // One drawing call, as the device context received it.
    struct PaintCall {
        enum class Kind { fill, block, text };
        Kind kind = Kind::fill;
        Rect rect;
        Rgb colour;  // the brush of a fill or block, the text colour of a text
        int corner = 0;
        std::string text;
        FontHandle font = 0;
        unsigned format = 0;
        friend bool operator==(const PaintCall&, const PaintCall&) = default;
    };

    // --- UI ---
    FontHandle createFont(std::string_view family, int pixelHeight, int weight) override;
    void deleteFont(FontHandle font) override;
    bool registerWindowClass(const WindowClass& windowClass) override;
    WindowHandle createWindow(const WindowSpec& spec) override;
    void showWindow(WindowHandle window) override;
    void destroyWindow(WindowHandle window) override;
    ControlHandle createControl(WindowHandle parent, ControlKind kind, std::string_view text, const Rect& box,
                                int id) override;
    void setFont(ControlHandle control, FontHandle font) override;
    void setCueBanner(ControlHandle control, std::string_view text) override;
    void setText(ControlHandle control, std::string_view text) override;
    std::string getText(ControlHandle control) override;
    void enable(ControlHandle control, bool enabled) override;
    unsigned messageBox(WindowHandle owner, std::string_view text, std::string_view caption, unsigned style) override;
    ClipboardResult setClipboardText(WindowHandle owner, std::string_view text) override;
    void openURL(WindowHandle owner, std::string_view url) override;
    int runMessageLoop() override;
    void postQuit(int code) override;
    void postMessage(WindowHandle window, unsigned message) override;

    // --- Script ---
    // Answers for the next message boxes, in order; when none is left a yes/no box
    // gets idNo and any other box idOk.
    void answerBoxes(std::vector<unsigned> answers);
    void failClassRegistration() { failClassRegistration_ = true; }
    void failWindowCreation() { failWindowCreation_ = true; }
    // Creating the control with this ID fails (handle 0).
    void failControl(int id) { failedControlIDs_.push_back(id); }
    void clipboardAnswer(ClipboardResult result) { clipboardAnswer_ = result; }

    // --- Acting as the toolkit ---
    std::optional<std::intptr_t> send(WindowHandle window, const Message& message);
    // A click on an enabled button: wmCommand to its parent. False when disabled.
    bool click(ControlHandle button);
    // wmPaint with a recording device context; the calls the procedure made.
    std::vector<PaintCall> paint(WindowHandle window);
    // wmDrawItem for a button in its own coordinates with the given ods* state.
    std::vector<PaintCall> drawItem(ControlHandle button, unsigned itemState);
    // wmCtlColorStatic for a label or wmCtlColorEdit for a field, and the answer.
    struct ColourAnswer {
        ControlColours colours;
        std::optional<std::intptr_t> result;
    };
    ColourAnswer askColours(ControlHandle control);
    // Delivers the queued posted messages on this thread; how many were taken.
    std::size_t deliverPosted();
    // Thread-safe: queues wmClose, as the close button would, for the window or, with
    // 0, for every window that exists when the message is delivered.
    void requestClose(WindowHandle window = 0);

    // --- Records ---
    std::vector<Posted> posted() const;
    // Waits until at least `count` messages were posted; false on time-out.
    bool waitForPosted(std::size_t count, std::chrono::milliseconds timeout) const;

    const std::vector<Control>& controls() const { return controls_; }
    const Control* control(ControlHandle handle) const;
    ControlHandle controlWithID(int id) const;
    ControlHandle controlWithText(std::string_view text) const;
    std::string text(ControlHandle handle) const;
    bool enabled(ControlHandle handle) const;
    const std::vector<Box>& boxes() const { return boxes_; }
    const std::map<FontHandle, Font>& fonts() const { return fonts_; }
    const std::vector<WindowClass>& windowClasses() const { return classes_; }
    const Window* window(WindowHandle handle) const;
    const std::optional<std::string>& clipboard() const { return clipboard_; }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    std::optional<int> quitCode() const { return quitCode_; }

private:
    Control* findControl(ControlHandle handle);
    // Hands a queued message to its window, dropping it when the window is gone.
    void deliver(const Posted& posted);
    std::uintptr_t nextHandle() { return ++lastHandle_; }

    std::uintptr_t lastHandle_ = 0x1000;
    std::map<FontHandle, Font> fonts_;
    std::vector<WindowClass> classes_;
    std::map<WindowHandle, Window> windows_;
    std::vector<Control> controls_;
    std::vector<Box> boxes_;
    std::deque<unsigned> answers_;
    std::optional<std::string> clipboard_;
    std::vector<std::string> openedURLs_;
    std::optional<int> quitCode_;

    bool failClassRegistration_ = false;
    bool failWindowCreation_ = false;
    std::vector<int> failedControlIDs_;
    ClipboardResult clipboardAnswer_ = ClipboardResult::copied;

    // Shared with other threads.
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::vector<Posted> posted_;
    std::deque<Posted> queue_;  // posted messages and close requests not yet delivered
};

}  // namespace quillmora::platform
