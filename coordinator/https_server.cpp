/*
 * Runs the HTTPS service. start builds one heap-held State that owns the log, database, rate
 * limiter, the Services bundle referring to them, the router and the TLS server; it then binds and
 * launches a serving thread and a housekeeping thread. Every request reaches State::handle, which
 * sends API paths to the router, portal paths to the portal and anything else to a JSON 404. stop
 * tells the server to stop and joins both threads.
 */
#include "coordinator/https_server.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <csignal>

#include <atomic>
#include <cctype>
#include <chrono>
#include <exception>

#include "coordinator/database.h"
#include "coordinator/maintenance.h"
#include "coordinator/portal.h"
#include "coordinator/rate_limiter.h"
#include "coordinator/router.h"
#include "coordinator/services.h"

namespace quillmora::coordinator {
namespace {

constexpr int listenBacklog = 512;

// The library fixes a small accept backlog; a burst of new TLS connections (every
// request of the program is one) would otherwise be dropped and retried by the
// clients' kernels a second later.
class TunedServer : public httplib::SSLServer {
public:
    using httplib::SSLServer::SSLServer;
    // Calls listen again on the bound socket with the larger backlog. It runs after binding, when
    // svr_sock_ exists, and before listen_after_bind starts accepting.
    void widenBacklog() { ::listen(svr_sock_, listenBacklog); }
};

std::string lowercase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only four headers pass through, with lowercased names, so a handler needing any other header
// sees nothing until that header is added here. Query parameters are copied pair by pair with
// repeats kept, which lets singleQueryValue refuse a repeated name.
ApiRequest toApiRequest(const httplib::Request& request) {
    ApiRequest out;
    out.method = request.method;
    out.path = request.path;
    out.remoteAddress = request.remote_addr;
    out.body = request.body;
    for (const auto& [key, value] : request.params) out.query.emplace_back(key, value);
    for (const auto& [key, value] : request.headers) {
        std::string name = lowercase(key);
        if (name == "authorization" || name == "x-quillmora-account" || name == "content-type" || name == "host")
            out.headers.emplace_back(std::move(name), value);
    }
    return out;
}

void writeJson(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content(text, "application/json; charset=utf-8");
}

void writeReply(httplib::Response& response, const Reply& reply) {
    writeJson(response, reply.status, reply.rawJson ? *reply.rawJson : json::detail::dumpCompact(reply.body));
}

// Maps statuses the library sets by itself to the API's codes. Any other status below 500, such as
// 408, becomes invalid_request; 500 or above becomes internal_error.
std::string errorCodeForStatus(int status) {
    switch (status) {
        case 400: return "invalid_request";
        case 404: return "not_found";
        case 405: return "method_not_allowed";
        case 413: return "payload_too_large";
        case 414: return "uri_too_long";
        case 431: return "headers_too_large";
        default: return status >= 500 ? "internal_error" : "invalid_request";
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// services holds references to db, clock, limiter and log. They are declared before it, so they
// are destroyed after it. clock points either at the configured clock or at systemClock.
struct CoordinatorServer::State {
    ServerConfig config;
    SystemClock systemClock;
    const Clock* clock = nullptr;
    std::unique_ptr<Log> log;
    std::unique_ptr<Database> db;
    std::unique_ptr<RateLimiter> limiter;
    std::unique_ptr<Services> services;
    Router router;
    std::unique_ptr<TunedServer> http;
    int port = 0;
    std::thread serving;
    std::thread housekeeping;
    std::mutex stopMu;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::atomic<bool> stopped{false};

    void handle(const httplib::Request& request, httplib::Response& response);
    void housekeepingLoop();
};

void CoordinatorServer::State::handle(const httplib::Request& request, httplib::Response& response) {
    ApiRequest api = toApiRequest(request);
    if (startsWith(api.path, apiBase)) {
        writeReply(response, router.dispatch(api, *services));
        return;
    }
    if (api.path == "/quillmora" || startsWith(api.path, portalRoot)) {
        PortalReply page;
        // Portal bodies are capped here at portalFormLimit, because the HTTP layer caps bodies
        // only at the larger signaling limit. An oversized form gets 413 with an empty page.
        if (api.body.size() > portalFormLimit)
            page = PortalReply{413, "", ""};
        else
            page = servePortal(api, *services);
        response.status = page.status;
        for (const auto& [name, value] : portalHeaders()) response.set_header(name, value);
        if (!page.location.empty()) response.set_header("Location", page.location);
        response.set_content(page.html, "text/html; charset=utf-8");
        return;
    }
    writeJson(response, 404, R"({"ok":false,"error":"not_found"})");
}

// The predicate wait returns after maintenanceInterval seconds, or as soon as stopping is set,
// even if stop ran before the wait began. The lock is released during maintenance so stop can set
// the flag without waiting. Its join still waits for the sweep to end. A failed sweep is logged
// and the loop goes on.
void CoordinatorServer::State::housekeepingLoop() {
    std::unique_lock lock(stopMu);
    while (!stopping) {
        stopSignal.wait_for(lock, std::chrono::seconds(config.maintenanceInterval), [this] { return stopping; });
        if (stopping) break;
        lock.unlock();
        if (auto swept = runMaintenance(*db, clock->now(), config.policy); !swept)
            log->error("manutenção: " + swept.error().message());
        lock.lock();
    }
}

Result<std::unique_ptr<CoordinatorServer>> CoordinatorServer::start(ServerConfig config) {
    // A client that goes away mid-reply must cost one failed write, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    auto state = std::make_unique<State>();
    state->config = std::move(config);
    ServerConfig& cfg = state->config;
    state->clock = cfg.clock ? cfg.clock : &state->systemClock;
    state->log = std::make_unique<Log>(cfg.logSink);

    auto db = Database::open(cfg.databasePath);
    if (!db) return std::unexpected(db.error());
    state->db = std::move(*db);
    state->limiter = std::make_unique<RateLimiter>(*state->clock);
    state->services = std::make_unique<Services>(
        Services{*state->db, *state->clock, cfg.policy, *state->limiter, *state->log});
    state->router = apiRouter();

    std::string tlsProblem;
    // Requires TLS 1.2 or newer, disables compression and renegotiation, and prefers the server's
    // cipher order, then loads the chain and the key and checks that they match. The first failure
    // is kept in tlsProblem, and returning false makes is_valid false, so start returns that
    // message.
    state->http = std::make_unique<TunedServer>([&](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
        if (SSL_CTX_use_certificate_chain_file(&ctx, cfg.certificateFile.c_str()) != 1) {
            tlsProblem = "certificado não pôde ser lido: " + cfg.certificateFile;
        } else if (SSL_CTX_use_PrivateKey_file(&ctx, cfg.privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            tlsProblem = "chave privada não pôde ser lida: " + cfg.privateKeyFile;
        } else if (SSL_CTX_check_private_key(&ctx) != 1) {
            tlsProblem = "a chave privada não corresponde ao certificado";
        }
        ERR_clear_error();
        return tlsProblem.empty();
    });
    if (!state->http->is_valid()) return fail(tlsProblem.empty() ? "TLS indisponível" : tlsProblem);

    auto& http = *state->http;
    // State keeps one heap address after the unique_ptr moves into CoordinatorServer, so handlers
    // and threads hold this raw pointer. stop joins the threads before State is freed.
    State* self = state.get();
    int threads = cfg.threads > 0 ? cfg.threads : 1;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Bounds of the HTTP layer: request header lines are capped at 8 KiB by the
    // library; bodies at the largest route cap (signaling), each route then applies
    // its own; slow clients are cut off after 5 s without progress.
    http.set_payload_max_length(signalBodyLimit);
    http.set_read_timeout(5, 0);
    http.set_write_timeout(5, 0);
    http.set_keep_alive_timeout(5);
    http.set_keep_alive_max_count(100);
    http.set_tcp_nodelay(true);

    httplib::Server::Handler handler = [self](const httplib::Request& request, httplib::Response& response) {
        self->handle(request, response);
    };
    // One handler serves every path for these methods; routing by method and path happens in
    // handle and below.
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);

    // Failures the library produces by itself (bad request line, body over the cap)
    // still get the API's JSON envelope.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        // A body the library already wrote is kept. Otherwise a 413, for example, becomes
        // {"ok":false,"error":"payload_too_large"}.
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        writeJson(response, response.status,
                  R"({"ok":false,"error":")" + errorCodeForStatus(response.status) + R"("})");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Rethrowing recovers a std::exception's message for the log; other exception types keep the
    // generic text. The client sees only internal_error.
    http.set_exception_handler([self](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        std::string what = "exceção";
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        self->log->error("falha ao atender pedido: " + what);
        writeJson(response, 500, R"({"ok":false,"error":"internal_error"})");
    });
    if (cfg.accessLog) {
        http.set_logger([self](const httplib::Request& request, const httplib::Response& response) {
            // Path only: queries carry identifiers, headers and bodies carry secrets.
            self->log->info(request.remote_addr + " " + request.method + " " + request.path + " " +
                            std::to_string(response.status));
        });
    }

    // Port 0 takes whatever port the system gives, and a negative return becomes 0. A fixed port
    // that fails to bind leaves port at 0. Either way the check below returns an error before any
    // thread starts.
    try {
        if (cfg.port == 0) {
            state->port = http.bind_to_any_port(cfg.host);
            if (state->port < 0) state->port = 0;
        } else if (http.bind_to_port(cfg.host, cfg.port)) {
            state->port = cfg.port;
        }
    } catch (const std::exception& e) {
        return fail(std::string("endereço de escuta inválido: ") + e.what());
    }
    if (state->port <= 0) return fail("não foi possível escutar em " + cfg.host + ":" + std::to_string(cfg.port));
    http.widenBacklog();

    state->serving = std::thread([self] {
        try {
            self->http->listen_after_bind();
        } catch (const std::exception& e) {
            self->log->error(std::string("servidor HTTP encerrado por falha: ") + e.what());
        }
    });
    state->housekeeping = std::thread([self] { self->housekeepingLoop(); });
    state->log->info("ouvindo em https://" + cfg.host + ":" + std::to_string(state->port) + "/quillmora/");
    return std::unique_ptr<CoordinatorServer>(new CoordinatorServer(std::move(state)));
}

CoordinatorServer::CoordinatorServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

int CoordinatorServer::port() const { return state_->port; }

// exchange lets only the first call proceed. stopping is set under stopMu so the housekeeping
// predicate cannot miss it. Then the waiter is woken, the server is told to stop, and both threads
// are joined.
void CoordinatorServer::stop() {
    if (state_->stopped.exchange(true)) return;
    {
        std::lock_guard lock(state_->stopMu);
        state_->stopping = true;
    }
    state_->stopSignal.notify_all();
    state_->http->stop();
    if (state_->serving.joinable()) state_->serving.join();
    if (state_->housekeeping.joinable()) state_->housekeeping.join();
}

// Both threads are joined here, because a std::thread that is still joinable when State is
// destroyed ends the program.
CoordinatorServer::~CoordinatorServer() { stop(); }

}  // namespace quillmora::coordinator
