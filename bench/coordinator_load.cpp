// Load driver for the coordination server: many simulated sessions polling and
// sending signals, over loopback only, bounded in requests and in time.
//
//   coordinator_load [--sessions N] [--clients C] [--requests R] [--seconds S]
//
// Starts the server in this process on 127.0.0.1 (port chosen by the system, a
// self-signed certificate made for the run, database in memory), sets up N accepted
// sessions through the API, then runs the same request mix three ways:
//   fresh TLS   one new connection and full TLS handshake per request (as the
//               desktop program sends every request);
//   keep-alive  one connection per client, reused (the server closes it after 100
//               requests);
//   in-process  the same handlers called directly, without HTTP or TLS, on a database
//               of its own: the application's share of the time.
// Each run stops after R requests or S seconds, whichever comes first, and prints
// requests per second and latency percentiles.

#include <curl/curl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/crypto.h"
#include "coordinator/accounts.h"
#include "coordinator/database.h"
#include "coordinator/https_server.h"
#include "coordinator/log.h"
#include "coordinator/rate_limiter.h"
#include "coordinator/router.h"
#include "coordinator/services.h"

using namespace quillmora;
using namespace quillmora::coordinator;
using Json = nlohmann::json;
using Steady = std::chrono::steady_clock;

namespace {

// Run sizes, each set by the flag of the same name. parseOptions raises every value to at least 1
// and caps seconds at 600.
struct Options {
    int sessions = 50;
    int clients = 8;
    int requests = 4000;
    int seconds = 60;
};

// ---------------------------------------------------------------- certificate
bool writeSelfSignedCertificate(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    // Makes a P-256 key and a self-signed certificate for "localhost" and the loopback IP, valid
    // from one minute ago to one day ahead, and writes both as PEM. The driver later passes the
    // same certificate file as the CA, so TLS verification succeeds against it.
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    if (!pkey || !x509) return false;
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509), -60);
    X509_gmtime_adj(X509_getm_notAfter(x509), 24 * 3600);
    X509_set_pubkey(x509, pkey);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The issuer is the subject itself, and the extension context names this certificate as its
    // own issuer, which is what makes it self-signed.
    X509_set_issuer_name(x509, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    X509_add_ext(x509, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(x509, pkey, EVP_sha256());
    FILE* c = std::fopen(certificate.c_str(), "w");
    FILE* k = std::fopen(key.c_str(), "w");
    // True only when both files opened and both PEM writes succeeded; whatever was opened is
    // closed in every case.
    bool ok = c && k && PEM_write_X509(c, x509) == 1 && PEM_write_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    X509_free(x509);
    EVP_PKEY_free(pkey);
    return ok;
}

// Encodes a fresh P-256 public key as base64 for device registration. The private half is freed at
// once, since nothing here signs with it.
std::string newPublicKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    unsigned char point[65];
    std::size_t length = 0;
    EVP_PKEY_get_octet_string_param(key, "pub", point, sizeof point, &length);
    EVP_PKEY_free(key);
    Bytes blob = {'E', 'C', 'S', '1', 32, 0, 0, 0};
    // The uncompressed point is 65 bytes starting with a format byte. Skipping that byte leaves
    // the 64 coordinate bytes, which are appended after the fixed eight-byte prefix.
    blob.insert(blob.end(), point + 1, point + 65);
    return crypto::base64Encode(blob);
}

// ---------------------------------------------------------------- one exchange
struct Exchange {
    std::string method;
    std::string path;  // relative to the API base, with query
    std::string body;
    std::vector<std::string> headers;
};

// The status stays 0 when the transfer itself fails; runLoad counts that as a failure, and call
// treats it as a set-up error.
struct Response {
    long status = 0;
    std::string body;
};

// A transport over which the driver sends exchanges: HTTPS (fresh or kept alive) or
// the handlers called directly.
class Transport {
public:
    virtual ~Transport() = default;
    virtual Response send(const Exchange& exchange) = 0;
};

// libcurl write callback: appends each chunk to the string given as write data and returns the
// full byte count, since a smaller return makes libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// With keepAlive, one curl handle lives as long as the transport, so its connection can serve many
// requests. Without it, every send makes a new handle and forbids reuse, paying a TCP and TLS
// handshake each time.
class HttpsTransport final : public Transport {
public:
    HttpsTransport(std::string base, std::string caFile, bool keepAlive)
        : base_(std::move(base)), caFile_(std::move(caFile)), keepAlive_(keepAlive) {}
    ~HttpsTransport() override {
        if (handle_) curl_easy_cleanup(handle_);
    }

    Response send(const Exchange& exchange) override {
        if (!keepAlive_ || !handle_) {
            if (handle_) curl_easy_cleanup(handle_);
            handle_ = curl_easy_init();
        }
        CURL* h = handle_;
        // Reset clears the previous request's options but keeps the handle's open connection, so
        // every send sets all its options from scratch.
        curl_easy_reset(h);
        Response response;
        std::string url = base_ + exchange.path;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
        // An empty proxy and "*" for no-proxy stop any proxy settings in the environment from
        // routing loopback traffic elsewhere.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 12000L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
        if (!keepAlive_) {
            curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        }
        curl_slist* list = nullptr;
        for (const auto& header : exchange.headers) list = curl_slist_append(list, header.c_str());
        if (exchange.method == "POST") {
            list = curl_slist_append(list, "Content-Type: application/json");
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, exchange.body.c_str());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(exchange.body.size()));
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
        // On a transport error the status is not read and stays 0; the body keeps whatever arrived
        // before the error.
        if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        // The header option is cleared before the list is freed, so a kept handle holds no pointer
        // to freed memory.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(list);
        return response;
    }

private:
    std::string base_;
    std::string caFile_;
    bool keepAlive_;
    CURL* handle_ = nullptr;
};

// Builds an ApiRequest from an Exchange and dispatches it to the router with shared Services, so
// the handlers run in this process without HTTP or TLS.
class DirectTransport final : public Transport {
public:
    DirectTransport(const Router& router, Services& services) : router_(router), services_(services) {}

    Response send(const Exchange& exchange) override {
        ApiRequest request;
        request.method = exchange.method;
        request.remoteAddress = "127.0.0.1";
        std::string path = exchange.path;
        auto question = path.find('?');
        std::string query = question == std::string::npos ? "" : path.substr(question + 1);
        // Example: "webrtc/poll.php?session_uuid=U&after=5" gives the path apiBase plus
        // "webrtc/poll.php" and the query pairs (session_uuid, U) and (after, 5). No
        // percent-decoding is done, and a pair without "=" gets an empty value.
        request.path = std::string(apiBase) + path.substr(0, question);
        while (!query.empty()) {
            auto amp = query.find('&');
            std::string pair = query.substr(0, amp);
            query = amp == std::string::npos ? "" : query.substr(amp + 1);
            auto eq = pair.find('=');
            request.query.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        }
        for (const auto& header : exchange.headers) {
            auto colon = header.find(": ");
            std::string name = header.substr(0, colon);
            // Names are lower-cased and split at ": ", so "Authorization: Bearer T" becomes
            // ("authorization", "Bearer T").
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers.emplace_back(name, header.substr(colon + 2));
        }
        // Matches the content type that HttpsTransport adds to every POST.
        if (exchange.method == "POST") request.headers.emplace_back("content-type", "application/json");
        request.body = exchange.body;
        Reply reply = router_.dispatch(request, services_);
        // A reply carrying raw JSON text is returned as it is; otherwise the JSON value is
        // serialized.
        return {reply.status, reply.rawJson ? *reply.rawJson : reply.body.dump()};
    }

private:
    const Router& router_;
    Services& services_;
};

// ---------------------------------------------------------------- set-up
struct SimSession {
    std::string uuid;
    // Index 0 is the host device, which accepts the connection, and index 1 is the controller,
    // which asks for it. runLoad picks one of them by the parity of k.
    std::vector<std::string> side[2];  // headers of the host (0) and of the controller (1)
};

const NewAccount loadAccount{"Carga", "carga@exemplo.com.br", "senha-da-carga-123", true};

// Sends one set-up exchange and returns the parsed reply. A status of 300 or more, an unparsable
// body, or an "ok" that is missing or false prints the exchange and ends the process with status
// 1, so later steps index the reply without checks.
Json call(Transport& t, const std::string& method, const std::string& path, const Json& body,
          const std::vector<std::string>& headers = {}) {
    auto response = t.send({method, path, body.is_null() ? "" : body.dump(), headers});
    Json parsed = Json::parse(response.body, nullptr, false);
    if (response.status >= 300 || parsed.is_discarded() || !parsed.value("ok", false)) {
        std::fprintf(stderr, "set-up failed: %s %s -> %ld %s\n", method.c_str(), path.c_str(), response.status,
                     response.body.c_str());
        std::exit(1);
    }
    return parsed;
}

// A verified account in the database file, made the way the admin command makes it.
void prepareAccount(const std::string& databasePath, int iterations) {
    // Opens the database file directly and creates the account before any request. A failure to
    // open or to create ends the process.
    auto db = Database::open(databasePath);
    SystemClock clock;
    if (!db || !createAccount(**db, clock, loadAccount, iterations, 3600)) {
        std::fprintf(stderr, "could not prepare the account in %s\n", databasePath.c_str());
        std::exit(1);
    }
}

// 2N devices linked to the account, N requests accepted, all through the API.
std::vector<SimSession> openSessions(Transport& t, int sessions) {
    // One login serves the whole set-up: its access token authorizes every link and is also sent
    // with every later request.
    std::string token =
        call(t, "POST", "auth/login.php", {{"email", loadAccount.email}, {"password", loadAccount.password}})["access_token"];
    std::vector<SimSession> out;
    for (int i = 0; i < sessions; ++i) {
        SimSession session;
        std::string ids[2];
        for (int side = 0; side < 2; ++side) {
            // Each session gets two new devices, named by session index and side, each with its
            // own fresh public key.
            Json reg = call(t, "POST", "devices/register.php",
                            {{"device_name", "carga-" + std::to_string(i) + "-" + std::to_string(side)},
                             {"platform", "linux-beta"},
                             {"public_key", newPublicKey()}});
            call(t, "POST", "account/link_device.php",
                 {{"device_token", reg["presence_token"]}, {"device_uuid", reg["device_uuid"]}},
                 {"Authorization: Bearer " + token});
            // After linking, a side speaks as its device: its presence token goes as bearer, and
            // the account token goes in a second header.
            session.side[side] = {"Authorization: Bearer " + reg["presence_token"].get<std::string>(),
                                  "X-Quillmora-Account: " + token};
            ids[side] = reg["quillmora_id"];
        }
        // The controller asks to connect to the host's ID, then the host accepts that request; the
        // accepted session's UUID is what the load runs poll and signal on. Each session costs six
        // API calls: two registrations, two links, one request and one accept.
        std::string request =
            call(t, "POST", "connections/request.php", {{"target_quillmora_id", ids[0]}}, session.side[1])["request_uuid"];
        session.uuid = call(t, "POST", "connections/respond.php", {{"decision", "accepted"}, {"request_uuid", request}},
                            session.side[0])["session_uuid"];
        out.push_back(std::move(session));
    }
    return out;
}

// ---------------------------------------------------------------- load
struct RunResult {
    std::string label;
    std::size_t requests = 0;
    std::size_t failures = 0;
    double seconds = 0;
    double cpuSeconds = 0;        // this process: the clients (and, in-process, the handlers)
    double serverCpuSeconds = 0;  // the server process
    // One entry per finished request, failed ones included. It is sorted at the end so percentile
    // can index it.
    std::vector<double> latencyMs;
};

// Process-wide CPU time, summed over all of this process's threads.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The server runs in a child process so that its CPU time can be told apart from the
// driver's. Over a pipe the parent asks for that time ('c') or for the end ('q').
void serveInChild(const ServerConfig& config, int commands, int answers) {
    // Sends back the listening port, or -1 when the server did not start, and answers each 'c'
    // with its CPU seconds. Any other byte, or the parent's end of the pipe closing, stops the
    // server and ends the child with _exit, which skips the exit handlers inherited from the
    // parent.
    auto server = CoordinatorServer::start(config);
    int port = server ? (*server)->port() : -1;
    if (write(answers, &port, sizeof port) != sizeof port) _exit(1);
    char command = 0;
    while (read(commands, &command, 1) == 1 && command == 'c') {
        double cpu = cpuNow();
        if (write(answers, &cpu, sizeof cpu) != sizeof cpu) break;
    }
    if (server) (*server)->stop();
    _exit(0);
}

struct ServerProcess {
    pid_t pid = -1;
    int commands = -1;
    int answers = -1;

    // Returns 0 when the pipe write or read fails.
    double cpu() const {
        char c = 'c';
        double seconds = 0;
        if (write(commands, &c, 1) != 1 || read(answers, &seconds, sizeof seconds) != sizeof seconds) return 0;
        return seconds;
    }
    void stop() {
        char q = 'q';
        // Waits for the child to exit only when the 'q' reached the pipe.
        if (write(commands, &q, 1) == 1) waitpid(pid, nullptr, 0);
    }
};

// The engine's traffic, per request: 70 % polls, 20 % session-state checks, 10 %
// signals of about 700 bytes (an ICE candidate with its signature).
RunResult runLoad(const std::string& label, const std::vector<SimSession>& sessions, const Options& options,
                  const std::function<std::unique_ptr<Transport>()>& makeTransport,
                  const ServerProcess* server = nullptr) {
    // Shared by all client threads: every client takes the next ticket before sending and stops
    // once the tickets reach options.requests, so one run sends at most that many requests in
    // total.
    std::atomic<int> issued{0};
    std::mutex merge;
    RunResult result;
    result.label = label;
    auto deadline = Steady::now() + std::chrono::seconds(options.seconds);
    double cpuStart = cpuNow();
    // For the HTTPS runs the server's CPU is read before and after the run, so the difference is
    // the server's cost for this run alone.
    double serverStart = server ? server->cpu() : 0;
    auto start = Steady::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < options.clients; ++c) {
        clients.emplace_back([&, c] {
            // Each client has its own transport, so a kept-alive connection is never shared
            // between threads.
            auto transport = makeTransport();
            std::vector<double> latencies;
            std::size_t failures = 0;
            // Holds the last message id seen for each session and side, at slot index*2+side, so
            // each poll asks only for newer messages.
            std::vector<std::int64_t> cursor(sessions.size() * 2, 0);
            // Built once per client and reused for every send. The 88-byte signature and 320-byte
            // padding bring the send body close to the size stated above.
            std::string candidate = Json{{"candidate", "candidate:842163049 1 udp 1677729535 203.0.113.7 61932 typ srflx raddr "
                                                       "192.168.1.20 rport 61932 generation 0 ufrag hG2s network-cost 999"},
                                         {"sdpMid", "0"},
                                         {"sdpMLineIndex", 0},
                                         {"usernameFragment", "hG2s"},
                                         {"signature", std::string(88, 'S')},
                                         {"padding", std::string(320, 'p')}}
                                        .dump();
            // Client c takes k = c, c+clients, c+2·clients and so on.
            for (int k = c;; k += options.clients) {
                if (issued.fetch_add(1) >= options.requests || Steady::now() >= deadline) break;
                // Consecutive k values share a session: k/2 picks the session and k%2 the side.
                // Example with 50 sessions: k=37 gives session 18, side 1, kind 8, a session-state
                // check; k=19 gives session 9, side 1, kind 9, a signal send. In every 20 values
                // of k, 14 poll, 4 check state and 2 send.
                std::size_t index = static_cast<std::size_t>(k / 2) % sessions.size();
                int side = k % 2;
                const SimSession& session = sessions[index];
                Exchange exchange;
                exchange.headers = session.side[side];
                int kind = (k / 2) % 10;
                if (kind < 7) {
                    exchange.method = "GET";
                    exchange.path = "webrtc/poll.php?session_uuid=" + session.uuid +
                                    "&after=" + std::to_string(cursor[index * 2 + side]);
                } else if (kind < 9) {
                    exchange.method = "GET";
                    exchange.path = "connections/session_state.php?session_uuid=" + session.uuid;
                } else {
                    exchange.method = "POST";
                    exchange.path = "webrtc/send.php";
                    exchange.body = R"({"session_uuid":")" + session.uuid + R"(","kind":"candidate","payload":)" + candidate + "}";
                }
                auto begin = Steady::now();
                Response response = transport->send(exchange);
                // Latency is recorded before the status check, so failed requests also count in
                // requests and percentiles.
                latencies.push_back(std::chrono::duration<double, std::milli>(Steady::now() - begin).count());
                if (response.status != 200) {
                    ++failures;
                    continue;
                }
                if (kind < 7) {
                    Json reply = Json::parse(response.body, nullptr, false);
                    // Moves the cursor to the id of the last message returned. A discarded parse
                    // or an empty list leaves it unchanged.
                    if (!reply.is_discarded() && !reply["messages"].empty())
                        cursor[index * 2 + side] = reply["messages"].back()["id"].get<std::int64_t>();
                }
            }
            // Each thread merges its latencies and failures once, at its end, under the mutex,
            // instead of locking on every request.
            std::lock_guard lock(merge);
            result.latencyMs.insert(result.latencyMs.end(), latencies.begin(), latencies.end());
            result.failures += failures;
        });
    }
    for (auto& t : clients) t.join();
    result.seconds = std::chrono::duration<double>(Steady::now() - start).count();
    result.cpuSeconds = cpuNow() - cpuStart;
    result.serverCpuSeconds = server ? server->cpu() - serverStart : 0;
    // The request count is the number of recorded latencies, one per send; tickets taken past the
    // limit are not counted.
    result.requests = result.latencyMs.size();
    std::sort(result.latencyMs.begin(), result.latencyMs.end());
    return result;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void print(const RunResult& r) {
    // CPU per request divides each CPU total by the request count. For the in-process run the
    // server figure is 0 and the driver figure includes the handlers.
    std::printf("%-11s %6zu req in %6.2f s = %8.1f req/s | p50 %7.2f ms  p90 %7.2f ms  p99 %7.2f ms  max %7.2f ms | "
                "CPU per request: server %.3f ms, driver %.3f ms | failures %zu\n",
                r.label.c_str(), r.requests, r.seconds, static_cast<double>(r.requests) / r.seconds,
                percentile(r.latencyMs, 0.50), percentile(r.latencyMs, 0.90), percentile(r.latencyMs, 0.99),
                r.latencyMs.empty() ? 0.0 : r.latencyMs.back(),
                1000.0 * r.serverCpuSeconds / static_cast<double>(r.requests),
                1000.0 * r.cpuSeconds / static_cast<double>(r.requests), r.failures);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    // Reads name-value pairs. An unknown name is skipped together with its value, and a last
    // argument with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        // atoi gives 0 for text that is not a number, and that 0 then becomes 1.
        int value = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--sessions") o.sessions = value;
        else if (name == "--clients") o.clients = value;
        else if (name == "--requests") o.requests = value;
        else if (name == "--seconds") o.seconds = std::min(value, 600);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    // Naming the folder after the process id keeps concurrent runs apart. It holds the
    // certificate, the key and both database files, and a complete run removes it at the end.
    auto folder = std::filesystem::temp_directory_path() / ("quillmora-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto certificate = folder / "server.pem";
    auto key = folder / "server-key.pem";
    if (!writeSelfSignedCertificate(certificate, key)) {
        std::fprintf(stderr, "could not make the certificate\n");
        return 1;
    }

    Policy policy;
    policy.limits = RateLimits{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};  // the driver is one address
    policy.signalsPerSide = 100000;
    // 1u << 30 is 1,073,741,824 bytes. Together with 100000 signals per side, these limits sit
    // well above what the default mix sends, since one request in ten is a signal.
    policy.signalBytesPerSession = 1u << 30;

    // The HTTPS server, on a database file as in production, in a child process
    // started before this process has any thread.
    std::string serverDatabase = (folder / "server.db").string();
    // The account is written to the file before the fork, with the default iteration count, so the
    // server starts with it in place.
    prepareAccount(serverDatabase, defaultPasswordIterations);
    ServerConfig config;
    config.certificateFile = certificate.string();
    config.privateKeyFile = key.string();
    config.databasePath = serverDatabase;
    config.policy = policy;
    config.accessLog = false;
    // The log sink drops every line, so the runs print no server log.
    config.logSink = [](std::string_view) {};
    int commands[2], answers[2];
    if (pipe(commands) != 0 || pipe(answers) != 0) return 1;
    ServerProcess server;
    // fork returns 0 in the child, and serveInChild never returns there. Each process closes the
    // pipe ends it does not use, so when the parent's end closes, the child reads end of file.
    server.pid = fork();
    if (server.pid == 0) {
        close(commands[1]);
        close(answers[0]);
        serveInChild(config, commands[0], answers[1]);
    }
    close(commands[0]);
    close(answers[1]);
    server.commands = commands[1];
    server.answers = answers[0];
    int port = -1;
    // The first answer is the port; a short read, 0 or -1 means the server is not listening.
    if (read(server.answers, &port, sizeof port) != sizeof port || port <= 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    // curl is initialized only after the fork, and only in the parent.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string base = "https://localhost:" + std::to_string(port) + "/quillmora/api/v1/";

    std::printf("coordinator load: %d sessions, %d concurrent clients, at most %d requests or %d s per run, "
                "%u hardware threads, server threads %d\n",
                options.sessions, options.clients, options.requests, options.seconds, std::thread::hardware_concurrency(),
                config.threads);
    // Set-up runs over one kept-alive connection to the child server, so the timed runs use
    // sessions that server already holds.
    HttpsTransport setupTransport(base, certificate.string(), true);
    auto setupStart = Steady::now();
    auto sessions = openSessions(setupTransport, options.sessions);
    std::printf("set-up (%d registrations, links, requests and accepts): %.2f s\n", options.sessions * 2,
                std::chrono::duration<double>(Steady::now() - setupStart).count());
    // A second login, timed alone, shows the cost of password hashing, which the measured mix
    // never repeats.
    auto loginStart = Steady::now();
    call(setupTransport, "POST", "auth/login.php", {{"email", loadAccount.email}, {"password", loadAccount.password}});
    std::printf("one login (PBKDF2-HMAC-SHA-256, %d iterations): %.0f ms\n", defaultPasswordIterations,
                std::chrono::duration<double, std::milli>(Steady::now() - loginStart).count());

    // Both HTTPS runs use the same server, database and sessions one after the other. The
    // keep-alive run's cursors start at 0 again, so its polls also return the signals the fresh
    // run stored.
    RunResult fresh = runLoad(
        "fresh TLS", sessions, options,
        [&] { return std::make_unique<HttpsTransport>(base, certificate.string(), false); }, &server);
    RunResult kept = runLoad(
        "keep-alive", sessions, options,
        [&] { return std::make_unique<HttpsTransport>(base, certificate.string(), true); }, &server);
    // The server child is stopped before the in-process run, so its threads do not compete for the
    // CPU.
    server.stop();

    // The same handlers without HTTP and TLS, on a database file of their own.
    std::string directDatabase = (folder / "direct.db").string();
    // 1000 iterations keep the in-process set-up login short; no request in the measured mix logs
    // in.
    prepareAccount(directDatabase, 1000);
    auto db = Database::open(directDatabase);
    SystemClock clock;
    RateLimiter limiter(clock);
    Log quiet([](std::string_view) {});
    // All client threads of the in-process run share these Services, this database and this rate
    // limiter through their DirectTransport.
    Services services{**db, clock, policy, limiter, quiet};
    Router router = apiRouter();
    DirectTransport setupDirect(router, services);
    auto directSessions = openSessions(setupDirect, options.sessions);
    RunResult direct = runLoad("in-process", directSessions, options,
                               [&] { return std::make_unique<DirectTransport>(router, services); });

    print(fresh);
    print(kept);
    print(direct);
    // Each share is a difference of medians, not a separate measurement: the in-process median
    // alone, keep-alive minus in-process, and fresh minus keep-alive.
    std::printf("share of the median: handlers and SQLite %.2f ms; HTTP and TLS records %.2f ms; TCP and TLS "
                "handshake %.2f ms\n",
                percentile(direct.latencyMs, 0.5), percentile(kept.latencyMs, 0.5) - percentile(direct.latencyMs, 0.5),
                percentile(fresh.latencyMs, 0.5) - percentile(kept.latencyMs, 0.5));
    std::filesystem::remove_all(folder);
    curl_global_cleanup();
    // The exit status is 1 when any run had a reply other than 200.
    return fresh.failures + kept.failures + direct.failures == 0 ? 0 : 1;
}
