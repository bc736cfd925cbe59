/*
 * Supplies the placeholder engine's failing start and the delayed start that is shared by the
 * requester and host paths.
 */
#include "core/engine_control.h"

#include "core/app.h"

namespace quillmora {

Result<std::string> AbsentEngine::startRemoteEngine() {
    return fail("motor de sessão indisponível nesta versão");
}

void startEngineAfter(App& app, std::chrono::milliseconds delay) {
    app.tasks.start([&app, delay] {
        // A stop signal during the wait skips the start; a failed start opens no browser.
        if (app.state.stopSignal.waitFor(delay)) return;
        if (auto address = app.engine->startRemoteEngine()) app.engine->launchBrowser(*address);
    });
}

}  // namespace quillmora
