#pragma once
// The HTTPS service: TLS, limits and timeouts of the HTTP layer, the API and the
// portal, the access log and the housekeeping thread.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "coordinator/clock.h"
#include "coordinator/log.h"
#include "coordinator/policy.h"
#include "common/result.h"

namespace quillmora::coordinator {

struct ServerConfig {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: the system chooses; port() tells which
    std::string certificateFile;  // PEM chain, leaf first
    std::string privateKeyFile;   // PEM
    std::string databasePath = ":memory:";
    Policy policy;
    int threads = 16;  // requests served at once; kept-alive connections hold one each
    bool accessLog = true;
    Seconds maintenanceInterval = 60;
    Log::Sink logSink;             // standard error when empty
    const Clock* clock = nullptr;  // the system clock when null
};

class CoordinatorServer {
public:
    // Opens the database, loads the certificate, binds the address and starts serving.
    static Result<std::unique_ptr<CoordinatorServer>> start(ServerConfig config);
    ~CoordinatorServer();
    CoordinatorServer(const CoordinatorServer&) = delete;
    CoordinatorServer& operator=(const CoordinatorServer&) = delete;

    int port() const;
    // Stops accepting, finishes the requests in progress and stops housekeeping.
    // Idempotent.
    void stop();

    struct State;

private:
    explicit CoordinatorServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quillmora::coordinator
