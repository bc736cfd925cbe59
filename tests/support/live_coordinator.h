#pragma once
// The bundled coordination server, running in this test process on 127.0.0.1 over real
// HTTPS with a certificate from a per-run authority and a database file of its own.
// Its clock moves only when the test says so.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "coordinator/clock.h"
#include "coordinator/https_server.h"
#include "core/settings.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_ca.h"

namespace quillmora::testing {

struct LiveCoordinatorOptions {
    std::string stunEndpoint = "127.0.0.1:3478";
    std::optional<std::string> turnSecret;  // TURN credentials are issued only with one
};

class LiveCoordinator {
public:
    explicit LiveCoordinator(LiveCoordinatorOptions options = {});
    ~LiveCoordinator();

    // What a program configured for this server is built with.
    Settings settings() const;

    // Creates an account through the server's own admin command; true on success.
    bool createAccount(const std::string& email, const std::string& name, const std::string& password,
                       bool verified = true);

    // Moves the server's clock forward (requests expire, presence lapses).
    void advanceClock(coordinator::Seconds seconds) { clock_.advance(seconds); }

private:
    class Clock final : public coordinator::Clock {
    public:
        coordinator::Seconds now() const override { return now_.load(); }
        void advance(coordinator::Seconds seconds) { now_ += seconds; }

    private:
        std::atomic<coordinator::Seconds> now_{1'900'000'000};
    };

    TempFolder folder_;
    TestCA ca_;
    Clock clock_;
    std::string databasePath_;
    std::string stunEndpoint_;
    std::unique_ptr<coordinator::CoordinatorServer> server_;
};

}  // namespace quillmora::testing
