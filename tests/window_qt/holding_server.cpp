/*
 * A test TCP server on loopback port chosen by the kernel: serve() runs on its own thread, accepts
 * each connection, counts it in accepted_ and keeps it open in held_ without answering until
 * release() closes them all and makes serve() close any later one at once. held_ and released_ are
 * shared under mu_; stopping_ ends the loop.
 */
#include "tests/window_qt/holding_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmora::testing {

HoldingServer::HoldingServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back; on any
    // failure port_ stays 0, no thread starts and listening() reports false.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    // The thread starts only after port_ is set, so a caller may read port() as soon as the
    // constructor returns.
    thread_ = std::thread([this] { serve(); });
}

HoldingServer::~HoldingServer() {
    stopping_ = true;
    // serve() sees stopping_ within one 50 ms poll timeout, so the join ends quickly; joining
    // first means no connection is still being added when release() closes the held ones.
    if (thread_.joinable()) thread_.join();
    release();
    if (listenFd_ >= 0) ::close(listenFd_);
}

void HoldingServer::serve() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before the lock and whether or not the connection is kept, so a test can see
        // that a client arrived even after release().
        ++accepted_;
        std::lock_guard lock(mu_);
        if (released_) {
            ::close(fd);
        } else {
            held_.push_back(fd);
        }
    }
}

void HoldingServer::release() {
    std::lock_guard lock(mu_);
    released_ = true;
    for (int fd : held_) ::close(fd);
    held_.clear();
}

}  // namespace quillmora::testing
