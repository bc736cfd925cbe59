#pragma once
// A TCP listener on 127.0.0.1 that accepts connections and answers nothing until
// released; then it closes them, and any later one at once. It keeps an operation
// that talks to the server waiting for as long as a test needs.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmora::testing {

class HoldingServer {
public:
    HoldingServer();
    ~HoldingServer();
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    bool listening() const { return port_ > 0; }
    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }
    // Closes the held connections; later ones are closed as soon as they arrive.
    void release();

private:
    void serve();

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    bool released_ = false;
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace quillmora::testing
