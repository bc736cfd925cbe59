/*
 * Routes each main-window message to painting, button drawing, colour, command or report handlers.
 * Returning 0 or 1 marks a message as handled, and nullopt sends it to default handling. Closing
 * raises the stop signal before destroying the window, and destruction posts the quit that ends
 * runDesktopProgram's message loop.
 */
#include "window/window_procedure.h"

#include "window/commands.h"
#include "window/dashboard_painting.h"
#include "window/status_display.h"

namespace quillmora::window {

std::optional<std::intptr_t> windowProcedure(MainWindow& w, const platform::Message& m) {
    switch (m.id) {
        case platform::wmDestroy: w.ui.postQuit(0); return 0;
        case platform::wmPaint: paintDashboard(w, m.dc); return 0;
        case platform::wmClose:
            w.app.state.stopSignal.raiseStop();
            w.ui.destroyWindow(w.handle);
            return 0;
        case platform::wmEraseBackground: return 1;  // painting covers the whole client area
        case platform::wmDrawItem: drawButton(w, m.item); return 1;
        case platform::wmCommand: onCommand(w, m.wParam, m.lParam); return 0;
        // Colour messages that carry no colour data fall through to default handling.
        case platform::wmCtlColorEdit:
            if (!m.colours) return std::nullopt;
            return onColorEdit(w, *m.colours);
        case platform::wmCtlColorStatic:
            if (!m.colours) return std::nullopt;
            return onColorStatic(w, m.lParam, *m.colours);
        case msgReport: onReport(w); return 0;
        case msgRefreshConnection: onRefreshConnection(w); return 0;
        case msgInfoDialog: onInfoDialog(w); return 0;
        default: return std::nullopt;
    }
}

}  // namespace quillmora::window
