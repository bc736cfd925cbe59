#pragma once
// The window toolkit on Qt 6 Widgets. This header stays free of Qt so the program's
// entry point can create the backend without seeing the toolkit.

#include <memory>

#include "platform/ui.h"

namespace quillmora::platform {

class QtUI final : public UI {
public:
    // Creates the toolkit's application object on this thread, which becomes the
    // window thread. Ends the process when no display can be opened.
    QtUI();
    ~QtUI() override;
    QtUI(const QtUI&) = delete;
    QtUI& operator=(const QtUI&) = delete;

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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmora::platform
