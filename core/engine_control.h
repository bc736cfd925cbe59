#pragma once
// The session engine as the rest of the program starts and stops it. The engine
// itself lives behind this interface; until one is installed nothing is started.

#include <chrono>
#include <string>

#include "common/result.h"

namespace quillmora {

struct App;

class EngineControl {
public:
    virtual ~EngineControl() = default;

    // Starts the engine for the active session, or finds the one already running for
    // it; the local address to open in the browser.
    virtual Result<std::string> startRemoteEngine() = 0;
    virtual void stopRemoteEngine() = 0;
    virtual void launchBrowser(const std::string& address) = 0;
};

// Installed until the engine is built: starting fails, stopping has nothing to stop.
class AbsentEngine final : public EngineControl {
public:
    Result<std::string> startRemoteEngine() override;
    void stopRemoteEngine() override {}
    void launchBrowser(const std::string&) override {}
};

// In a background task: waits `delay` (not when the program is stopping), starts the
// engine and opens the browser on it. A failure is not reported.
void startEngineAfter(App& app, std::chrono::milliseconds delay);

}  // namespace quillmora
