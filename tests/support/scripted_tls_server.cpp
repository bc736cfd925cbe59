/*
 * Runs a loopback TLS server for tests on its own thread. serve polls the listener in short slices
 * and accepts one connection at a time; handle completes the handshake, reads one HTTP request,
 * records it, and then takes the next scripted reply from the front of the queue. The reply
 * decides what goes on the wire: nothing at all while holding, a full response followed by
 * close_notify, or a response whose announced length exceeds its body followed by a hold or an
 * abrupt close. mu_ guards the script and the recorded requests, which the test thread replaces
 * and reads while serving goes on. stopping_ is the signal that ends the accept loop and the hold
 * loops.
 */
#include "tests/support/scripted_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace quillmora::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each poll waits at most this long, so the loops recheck stopping_ at least every 50 ms and
// stop() is not kept waiting on an idle socket.
constexpr int pollSliceMs = 50;
// Applied by boundSocketWaits as receive and send timeouts, so a blocked SSL_read or SSL_write
// fails after 5 seconds instead of stalling the serving thread.
constexpr int socketTimeoutSeconds = 5;        // any single read or write
constexpr auto holdLimit = 30s;                // a held connection ends by then at the latest
// Caps both the buffered request head and a declared Content-Length at 1 << 20 = 1048576 bytes.
constexpr std::size_t maxRequestBytes = 1 << 20;

// A setup failure ends the whole test program with a message on stderr, so no test runs against a
// half-built server.
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "ScriptedTLSServer: %s failed\n", what);
    std::abort();
}

// ASCII-only lowering; other bytes, including those of UTF-8 sequences, compare unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive match for header names, e.g. "content-length" equals "Content-Length"; names of
// different lengths fail at once.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Strips spaces and tabs from both ends of a header value; an all-blank value becomes empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A status missing from this list still gets a well-formed status line, with the generic phrase
// "Status".
const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Parses the PEM certificate and key from in-memory buffers and installs them on the context. The
// unique_ptrs free the BIOs and the parsed objects when the function returns.
void loadCredential(SSL_CTX* context, const CertifiedKey& credential) {
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(credential.certificatePEM.data(), static_cast<int>(credential.certificatePEM.size())),
        &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr),
                                                     &X509_free);
    require(cert && SSL_CTX_use_certificate(context, cert.get()) == 1, "server certificate");
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(credential.keyPEM.data(), static_cast<int>(credential.keyPEM.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    require(key && SSL_CTX_use_PrivateKey(context, key.get()) == 1, "server key");
}

// Bounds every blocking read and write on the accepted socket, which also bounds the handshake and
// the request reading in handle.
void boundSocketWaits(int socket) {
    timeval timeout{socketTimeoutSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// SSL_write may accept only part of the buffer, so the loop sends the remainder. Any non-positive
// result, a send timeout included, reports failure.
bool writeAll(SSL* ssl, std::string_view data) {
    while (!data.empty()) {
        int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Splits the request line at its first two spaces into method and target, ignoring the version
// after the second space. Each following CRLF-separated line is read as a "Name: value" header.
// E.g. "GET /a?b HTTP/1.1\r\nHost: x" gives method GET, target /a?b and the header Host=x. A
// request line without two spaces, or a header line without a colon, rejects the whole head.
std::optional<RecordedRequest> parseHead(std::string_view head) {
    RecordedRequest request;
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    std::size_t firstSpace = requestLine.find(' ');
    std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // The head ends before the blank line, so the last header has no trailing CRLF. find then
    // yields npos, and substr takes the rest of the text.
    while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size()) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view line = head.substr(start, lineEnd - start);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    return request;
}

// Reads until the blank line that ends the head, then keeps reading until the body holds
// Content-Length bytes. Bytes that came past the head in the same reads start the body. A read
// failure, timeout, malformed head or oversized length yields nullopt, and handle then sends
// nothing.
std::optional<RecordedRequest> readRequest(SSL* ssl) {
    std::string data;
    char buffer[4096];
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        // Checked before each read, so the buffer can pass the cap by at most one 4096-byte read
        // before the request is given up.
        if (data.size() > maxRequestBytes) return std::nullopt;
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    auto request = parseHead(std::string_view(data).substr(0, headEnd));
    if (!request) return std::nullopt;
    std::size_t length = 0;
    // A missing header means no body; under strtoul a non-numeric value parses as 0.
    if (auto declared = request->header("Content-Length")) length = std::strtoul(declared->c_str(), nullptr, 10);
    if (length > maxRequestBytes) return std::nullopt;
    request->body = data.substr(headEnd + 4);
    while (request->body.size() < length) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        request->body.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
}

// Waits until the client closes its side, the server stops, or the hold limit passes.
void holdUntilClientLeaves(SSL* ssl, int socket, const std::atomic<bool>& stopping) {
    // The deadline is fixed once, so a client that keeps sending data cannot stretch the hold past
    // holdLimit.
    const auto giveUp = Clock::now() + holdLimit;
    while (!stopping.load() && Clock::now() < giveUp) {
        pollfd waiting{socket, POLLIN, 0};
        // Only a readable or closed socket reaches SSL_read. Incoming bytes are discarded, and a
        // close or an error ends the hold.
        if (poll(&waiting, 1, pollSliceMs) <= 0) continue;
        char buffer[256];
        if (SSL_read(ssl, buffer, sizeof buffer) <= 0) return;
    }
}

// Content-Length comes from announcedLength when it is set, and from the body size otherwise. This
// lets stalledBody and brokenBody promise more than they send: announcing 100 bytes with a 10-byte
// body leaves the client waiting for 90 more. Connection: close is always appended after the
// scripted headers.
std::string responseHead(const ScriptedReply& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(reply.announcedLength.value_or(reply.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace

// The factories leave announcedLength empty so the header matches the body, keep the reply
// non-silent, and end with a clean close.
ScriptedReply ScriptedReply::json(int status, std::string body) {
    return ScriptedReply{status, {{"Content-Type", "application/json"}}, std::move(body), std::nullopt, false,
                         Ending::close};
}

ScriptedReply ScriptedReply::html(int status, std::string body) {
    return ScriptedReply{status, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body), std::nullopt,
                         false, Ending::close};
}

ScriptedReply ScriptedReply::redirect(int status, std::string location) {
    return ScriptedReply{status, {{"Location", std::move(location)}}, "", std::nullopt, false, Ending::close};
}

// Status 0 never reaches the wire, because handle checks silent before it builds any response.
ScriptedReply ScriptedReply::silence() {
    return ScriptedReply{0, {}, "", std::nullopt, true, Ending::hold};
}

// Same head as json, but ending in hold, so the client sees a body that stops short on a
// connection that stays open.
ScriptedReply ScriptedReply::stalledBody(int status, std::string sent, std::size_t announced) {
    return ScriptedReply{status, {{"Content-Type", "application/json"}}, std::move(sent), announced, false,
                         Ending::hold};
}

// Ending in cut closes the socket right after the partial body, without close_notify.
ScriptedReply ScriptedReply::brokenBody(int status, std::string sent, std::size_t announced) {
    return ScriptedReply{status, {{"Content-Type", "application/json"}}, std::move(sent), announced, false,
                         Ending::cut};
}

// When a name repeats, the first matching header's value wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

ScriptedTLSServer::ScriptedTLSServer(const CertifiedKey& credential) {
    // A client that leaves early must not kill the test program through SIGPIPE on
    // our next write.
    std::signal(SIGPIPE, SIG_IGN);

    context_ = SSL_CTX_new(TLS_server_method());
    require(context_ != nullptr, "SSL_CTX_new");
    loadCredential(context_, credential);

    // SOCK_CLOEXEC keeps the listening descriptor from being inherited across exec.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener_ >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname reads back the one chosen, converted
    // to host order in port_.
    address.sin_port = 0;
    require(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    // While one connection is being handled, up to 16 others can wait in the backlog.
    require(listen(listener_, 16) == 0, "listen");
    socklen_t length = sizeof address;
    require(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
    port_ = ntohs(address.sin_port);

    // The thread starts last, after context_, listener_ and port_ are set, because serve reads
    // them without locking.
    thread_ = std::thread([this] { serve(); });
}

ScriptedTLSServer::~ScriptedTLSServer() { stop(); }

// The thread is joined before the listener and context are freed, since serve and handle use both.
// Joining may wait for the current connection's bounded reads. Later calls find everything reset
// and do nothing more, so the destructor after an explicit stop() repeats no work.
void ScriptedTLSServer::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
    }
    if (context_ != nullptr) {
        SSL_CTX_free(context_);
        context_ = nullptr;
    }
}

// Replaces rather than appends; a connection that already took its reply keeps it.
void ScriptedTLSServer::script(std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mu_);
    script_.assign(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
}

std::string ScriptedTLSServer::hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> ScriptedTLSServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

// Pops under the lock so that script() on the test thread and this serving thread never interleave
// on the queue.
std::optional<ScriptedReply> ScriptedTLSServer::nextReply() {
    std::lock_guard lock(mu_);
    if (script_.empty()) return std::nullopt;
    ScriptedReply reply = std::move(script_.front());
    script_.pop_front();
    return reply;
}

// Each connection is handled to completion on this thread. A held reply therefore delays the next
// accept until the client leaves, the hold limit passes or stop() is called.
void ScriptedTLSServer::serve() {
    while (!stopping()) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, pollSliceMs) <= 0) continue;
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Counted before the handshake, so connections whose handshake fails still show in
        // connectionCount.
        ++connections_;
        handle(connection);
        close(connection);
    }
}

// The request is recorded before a reply is taken, so a request arriving past the end of the
// script still appears in requests().
void ScriptedTLSServer::handle(int socket) {
    boundSocketWaits(socket);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_), &SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), socket) != 1 || SSL_accept(ssl.get()) != 1) return;

    auto request = readRequest(ssl.get());
    if (!request) return;
    {
        std::lock_guard lock(mu_);
        requests_.push_back(*request);
    }
    auto reply = nextReply();
    if (!reply) return;
    if (reply->silent) {
        holdUntilClientLeaves(ssl.get(), socket, stopping_);
        return;
    }
    // Head and body go out through one writeAll. If the client has already gone, the ending step
    // is skipped.
    if (!writeAll(ssl.get(), responseHead(*reply) + reply->body)) return;
    switch (reply->ending) {
        case ScriptedReply::Ending::close: SSL_shutdown(ssl.get()); break;
        case ScriptedReply::Ending::hold: holdUntilClientLeaves(ssl.get(), socket, stopping_); break;
        case ScriptedReply::Ending::cut: break;  // no close_notify: the body just ends
    }
}

}  // namespace quillmora::testing
