#pragma once
// How background work reaches the window: it leaves texts in a one-pair slot and
// posts an application message; the window thread reads the slot when it handles
// the message. Background tasks never call a window function themselves.

#include <mutex>
#include <string>

#include "platform/ui.h"

namespace quillmora {

// Application messages posted to the main window (WM_APP + 1, + 2, + 3).
inline constexpr unsigned msgReport = 0x8001;             // a report waits in the report slot
inline constexpr unsigned msgRefreshConnection = 0x8002;  // redraw the connection pane
inline constexpr unsigned msgInfoDialog = 0x8003;         // a dialog waits in the dialog slot

struct TextPair {
    std::string title;
    std::string text;
    friend bool operator==(const TextPair&, const TextPair&) = default;
};

class ReportChannel {
public:
    explicit ReportChannel(platform::UI& ui) : ui_(ui) {}

    // Set once by the window, before any background task exists.
    void setMainWindow(platform::WindowHandle window) { mainWindow_ = window; }

    // Each call overwrites both texts of its slot, then posts; callable from any thread.
    void report(const std::string& title, const std::string& detail);
    void showInformationalDialog(const std::string& title, const std::string& text);
    void sendConnectionUpdate();

    // The window thread copies a slot when it handles the message.
    TextPair reportSlot() const;
    TextPair dialogSlot() const;

private:
    platform::UI& ui_;
    platform::WindowHandle mainWindow_ = 0;

    mutable std::mutex reportMu;
    std::string reportTitle, reportDetail;

    mutable std::mutex dialogMu;
    std::string dialogTitle, dialogText;
};

}  // namespace quillmora
