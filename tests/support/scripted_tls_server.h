#pragma once
// A TLS server on 127.0.0.1 that answers each accepted connection with the next reply
// of a script, so tests can provoke the faults a real server shows: redirects, a
// silence before the status line, a body that stalls or breaks off, oversized or
// non-JSON bodies. It records every request it received.
//
// Connections are served one at a time on one thread. Every wait is bounded, and
// stop() (or the destructor) closes everything and joins the thread.

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_ca.h"

struct ssl_ctx_st;

namespace quillmora::testing {

struct ScriptedReply {
    enum class Ending {
        close,  // send everything, then close the connection
        hold,   // send what there is, then keep the connection open until the client leaves
        cut,    // send what there is, then close abruptly
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length and Connection
    std::string body;
    std::optional<std::size_t> announcedLength;  // Content-Length when it differs from body.size()
    bool silent = false;                         // read the request and never answer
    Ending ending = Ending::close;

    static ScriptedReply json(int status, std::string body);
    static ScriptedReply html(int status, std::string body);
    static ScriptedReply redirect(int status, std::string location);
    // Reads the request and sends nothing until the client leaves.
    static ScriptedReply silence();
    // Headers announcing `announced` bytes, then `sent`, then nothing more.
    static ScriptedReply stalledBody(int status, std::string sent, std::size_t announced);
    // Headers announcing `announced` bytes, then `sent`, then the connection is closed.
    static ScriptedReply brokenBody(int status, std::string sent, std::size_t announced);
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of a header, found without regard to letter case.
    std::optional<std::string> header(std::string_view name) const;
};

class ScriptedTLSServer {
public:
    // Listens on 127.0.0.1 with a port chosen by the system, presenting `credential`.
    explicit ScriptedTLSServer(const CertifiedKey& credential);
    ~ScriptedTLSServer();
    ScriptedTLSServer(const ScriptedTLSServer&) = delete;
    ScriptedTLSServer& operator=(const ScriptedTLSServer&) = delete;

    // Replaces what is left of the script. A connection accepted past its end is
    // closed after its request is read, without an answer.
    void script(std::vector<ScriptedReply> replies);

    int port() const { return port_; }
    // "127.0.0.1:<port>", for Settings.serverHost.
    std::string hostAndPort() const;

    std::vector<RecordedRequest> requests() const;
    // Every TCP connection accepted, including those whose handshake failed.
    int connectionCount() const { return connections_.load(); }

    void stop();

private:
    void serve();
    void handle(int socket);
    std::optional<ScriptedReply> nextReply();
    bool stopping() const { return stopping_.load(); }

    ssl_ctx_st* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mu_;
    std::deque<ScriptedReply> script_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

}  // namespace quillmora::testing
