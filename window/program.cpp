/*
 * Runs the desktop program on the window thread and builds its window. The palette and the two
 * extra fonts are made before the window, because the window class takes the palette's background
 * and the controls use the fonts. The panes are filled and the window is shown before the loops
 * and the first operation start. The palette is released only after the message loop returns.
 */
#include "window/program.h"

#include "core/background_loops.h"
#include "core/startup.h"
#include "window/controls.h"
#include "window/main_window.h"
#include "window/status_display.h"
#include "window/ui_style.h"
#include "window/window_procedure.h"

namespace quillmora::window {

namespace {

bool createMainWindow(MainWindow& w) {
    // The handler captures w by reference, so w must outlive the window; runDesktopProgram keeps
    // it alive on its stack for the whole message loop.
    platform::WindowClass windowClass{std::string(windowClassName), w.style.background,
                                      [&w](const platform::Message& m) { return windowProcedure(w, m); }};
    if (!w.ui.registerWindowClass(windowClass)) {
        showError(w, "Não foi possível registrar a janela Quillmora Beta.");
        return false;
    }
    w.handle = w.ui.createWindow({std::string(windowClassName), std::string(windowTitle), windowX, windowY,
                                  clientWidth, clientHeight});
    if (!w.handle) return false;  // silently
    w.app.reports.setMainWindow(w.handle);
    return true;
}

void releasePalette(MainWindow& w) {
    freeUIStyle(w.ui, w.style);
    // A font is deleted only if it was created, and its handle is then zeroed, so a second call
    // deletes nothing.
    for (auto* font : {&w.controlFont, &w.idFont}) {
        if (*font) w.ui.deleteFont(*font);
        *font = 0;
    }
}

}  // namespace

bool buildMainWindow(MainWindow& w) {
    w.style = initUIStyle(w.ui);
    w.controlFont = makeFont(w.ui, controlFontSize, controlFontWeight);
    w.idFont = makeFont(w.ui, idFontSize, idFontWeight);
    if (!createMainWindow(w)) return false;
    createControls(w);
    return true;
}

int runDesktopProgram(App& app, platform::UI& ui) {
    loadStoredState(app);

    MainWindow w(app, ui);
    if (!buildMainWindow(w)) return exitWindowFailed;
    displayIdentity(w);
    displayAccount(w);
    displayConnection(w);
    ui.showWindow(w.handle);

    reportLoadErrors(app);
    startLoops(app);
    startFirstOperation(app);

    int code = ui.runMessageLoop();
    // Raising the stop here also covers a loop that ended without the close message, so the loops
    // stop either way.
    app.state.stopSignal.raiseStop();  // already raised when the window was closed
    releasePalette(w);
    return code;
}

}  // namespace quillmora::window
