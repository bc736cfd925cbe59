/*
 * Tests the HTTPS client and its request builder against a scripted TLS server. The areas covered
 * are request validation, redirect rules, response size caps, read failures, time bounds,
 * cancellation and certificate trust. The fixture's send helper builds a request for a path on the
 * configured server, adds a JSON Content-Type only when a body is given, and sends it with a byte
 * cap and a deadline.
 */
#include "server/http_client.h"

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "server/endpoints.h"
#include "tests/support/https_fixture.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::ScriptedTLSServer;

class HTTPClientTest : public ::testing::Test {
protected:
    ScriptedTLSServer server{testing::sharedTestCA().server()};
    Settings settings = testing::settingsFor(server);

    std::string url(std::string_view path) const { return endpoints::serverURL(settings, path); }

    // The helper uses EXPECT_TRUE because gtest's ASSERT macros can only be used in functions
    // returning void.
    std::expected<HTTPReply, TransportFailure> send(const std::string& method, std::string_view path,
                                                    std::optional<std::string> body = std::nullopt,
                                                    std::size_t cap = 16'384,
                                                    Deadline deadline = Deadline::in(10s)) const {
        std::vector<HTTPHeader> headers;
        if (body) headers.push_back({"Content-Type", "application/json"});
        auto request = makeHTTPRequest(method, url(path), std::move(headers), std::move(body));
        EXPECT_TRUE(request.has_value());
        return makeHTTPClient(settings).send(*request, deadline, cap);
    }
};

// Cases show method matching is case-sensitive (PUT and "get" are refused) and that a GET with a
// body is refused. A non-https scheme or a host containing a space is refused. A header value with
// CR/LF or a name that is empty or contains a space is also refused. Each message names the
// offending method, URL or header.
TEST(MakeHTTPRequest, RefusesWhatCannotBeSentAsGiven) {
    struct Case {
        std::string method;
        std::string url;
        std::vector<HTTPHeader> headers;
        std::optional<std::string> body;
        std::string want;  // empty: built
    } cases[] = {
        {"GET", "https://quillmora.example/quillmora/", {{"Accept", "application/json"}}, std::nullopt, ""},
        {"POST", "https://quillmora.example:8443/x", {{"Authorization", "Bearer t"}}, "{}", ""},
        {"PUT", "https://quillmora.example/", {}, std::nullopt, "método HTTP não suportado: PUT"},
        {"get", "https://quillmora.example/", {}, std::nullopt, "método HTTP não suportado: get"},
        {"GET", "https://quillmora.example/", {}, "{}", "requisição GET não leva corpo"},
        {"GET", "http://quillmora.example/", {}, std::nullopt,
         "endereço do servidor inválido: http://quillmora.example/"},
        {"GET", "https://bad host/quillmora/", {}, std::nullopt,
         "endereço do servidor inválido: https://bad host/quillmora/"},
        {"GET", "https://quillmora.example/", {{"Authorization", "Bearer t\r\nX-Injected: 1"}}, std::nullopt,
         "cabeçalho HTTP inválido: Authorization"},
        {"GET", "https://quillmora.example/", {{"Bad Name", "x"}}, std::nullopt, "cabeçalho HTTP inválido: Bad Name"},
        {"GET", "https://quillmora.example/", {{"", "x"}}, std::nullopt, "cabeçalho HTTP inválido: "},
    };
    for (const auto& c : cases) {
        auto request = makeHTTPRequest(c.method, c.url, c.headers, c.body);
        if (c.want.empty()) {
            EXPECT_TRUE(request.has_value()) << c.method << " " << c.url;
        } else {
            ASSERT_FALSE(request.has_value()) << c.method << " " << c.url;
            EXPECT_EQ(request.error().message(), c.want);
        }
    }
}

// For 301, 302 and 303 the POST becomes a GET that drops its body and Content-Type. 307 and 308
// resend the same method, body and header. before isolates each iteration, since the server
// records requests across the whole loop.
TEST_F(HTTPClientTest, RedirectKeepsOrDropsMethodAndBodyByStatus) {
    struct Case {
        int status;
        std::string wantMethod;
        std::string wantBody;
    } cases[] = {
        {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""},
        {307, "POST", R"({"a":"b"})"}, {308, "POST", R"({"a":"b"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::size_t before = server.requests().size();
        server.script({ScriptedReply::redirect(c.status, "/quillmora/next"), ScriptedReply::json(200, "{}")});
        auto reply = send("POST", "/quillmora/first", R"({"a":"b"})");
        ASSERT_TRUE(reply.has_value()) << reply.error().reason;
        EXPECT_EQ(reply->status, 200);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 2);
        const auto& followed = requests.back();
        EXPECT_EQ(followed.target, "/quillmora/next");
        EXPECT_EQ(followed.method, c.wantMethod);
        EXPECT_EQ(followed.body, c.wantBody);
        EXPECT_EQ(followed.header("Content-Type").has_value(), !c.wantBody.empty());
    }
}

TEST_F(HTTPClientTest, FollowsTwoRedirectsWithinTheServerHostAndRefusesTheThird) {
    // Absolute targets in another letter case still name the server host.
    settings.serverHost = "localhost:" + std::to_string(server.port());
    std::string elsewhere = "https://LOCALHOST:" + std::to_string(server.port());

    // Two redirects mean three requests, which is allowed.
    server.script({ScriptedReply::redirect(302, elsewhere + "/b"), ScriptedReply::redirect(307, "/c"),
                   ScriptedReply::json(200, R"({"ok":true})")});
    auto reply = send("GET", "/a");
    ASSERT_TRUE(reply.has_value()) << reply.error().reason;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"({"ok":true})");

    // The third redirect arrives after three requests and is refused, so /d is never requested and
    // the trailing 200 reply stays unused.
    server.script({ScriptedReply::redirect(302, elsewhere + "/b"), ScriptedReply::redirect(302, "/c"),
                   ScriptedReply::redirect(302, "/d"), ScriptedReply::json(200, "{}")});
    auto refused = send("GET", "/a");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().reason, "redirecionamentos excessivos");

    std::vector<std::string> targets;
    for (const auto& r : server.requests()) targets.push_back(r.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/a", "/b", "/c", "/a", "/b", "/c"}));
}

// A plain-http target and an https target under a different host name are both refused. Only the
// first request reaches the server, so neither redirect was followed.
TEST_F(HTTPClientTest, RefusesRedirectsAwayFromTheServerHost) {
    std::string port = std::to_string(server.port());
    for (const std::string& target : {"http://127.0.0.1:" + port + "/plain", "https://localhost:" + port + "/other"}) {
        SCOPED_TRACE(target);
        std::size_t before = server.requests().size();
        server.script({ScriptedReply::redirect(302, target), ScriptedReply::json(200, "{}")});
        auto reply = send("GET", "/a");
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().reason, "redirecionamento externo bloqueado");
        EXPECT_EQ(server.requests().size(), before + 1);
    }
}

// Truncation to the cap is not an error, and readError stays empty. A body at or under the cap
// arrives whole, and cap 0 gives an empty body.
TEST_F(HTTPClientTest, KeepsOnlyTheFirstBytesUpToTheCap) {
    struct Case {
        std::size_t bodySize;
        std::size_t cap;
    } cases[] = {{100'000, 1'000}, {1'000, 1'000}, {999, 1'000}, {50, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bodySize << " bytes, cap " << c.cap);
        std::string body;
        // The repeating alphabet makes a wrongly placed cut detectable, unlike a body of one
        // repeated character.
        for (std::size_t i = 0; i < c.bodySize; ++i) body += static_cast<char>('a' + i % 26);
        server.script({ScriptedReply::html(200, body)});
        auto reply = send("GET", "/big", std::nullopt, c.cap);
        ASSERT_TRUE(reply.has_value()) << reply.error().reason;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, body.substr(0, c.cap));
        EXPECT_FALSE(reply->readError.has_value());
    }
}

// A body that closes early or stalls still yields a reply with its status. readError is set on
// that reply instead of the call failing. The stalled case must end by the deadline plus the
// margin.
TEST_F(HTTPClientTest, BodyThatBreaksOffOrStallsIsAReadFailureWithTheStatus) {
    const auto deadline = 1500ms;
    struct Case {
        const char* name;
        ScriptedReply reply;
    } cases[] = {
        {"closed mid-body", ScriptedReply::brokenBody(200, R"({"ok":tr)", 400)},
        {"stalled mid-body", ScriptedReply::stalledBody(503, R"({"ok":tr)", 400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script({c.reply});
        auto start = std::chrono::steady_clock::now();
        auto reply = send("GET", "/body", std::nullopt, 16'384, Deadline::in(deadline));
        EXPECT_LT(testing::elapsedSince(start), deadline + testing::hangMargin);
        ASSERT_TRUE(reply.has_value()) << reply.error().reason;
        EXPECT_EQ(reply->status, c.reply.status);
        ASSERT_TRUE(reply->readError.has_value());
        EXPECT_EQ(reply->readError->message(), "falha ao ler a resposta do servidor");
    }
}

// With no reply at all, the call fails outright, and whichever is earlier bounds the wait: the
// client's exchange limit or the caller's deadline.
TEST_F(HTTPClientTest, SilentServerIsATransportFailureAtTheEarlierBound) {
    struct Case {
        const char* name;
        std::chrono::milliseconds exchangeLimit;
        std::chrono::milliseconds deadline;
    } cases[] = {
        {"caller deadline", defaultExchangeLimit, 1'000ms},
        {"exchange limit", 1'000ms, 60'000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script({ScriptedReply::silence()});
        auto request = makeHTTPRequest("GET", url("/silent"));
        ASSERT_TRUE(request.has_value());
        auto start = std::chrono::steady_clock::now();
        auto reply = makeHTTPClient(settings, c.exchangeLimit).send(*request, Deadline::in(c.deadline), 16'384);
        EXPECT_LT(testing::elapsedSince(start), std::min(c.exchangeLimit, c.deadline) + testing::hangMargin);
        EXPECT_FALSE(reply.has_value());
    }
}

TEST_F(HTTPClientTest, StopTokenCancelsAnExchangeInProgress) {
    server.script({ScriptedReply::silence()});
    std::stop_source cancel;
    // The time is atomic because the canceller thread writes it while this thread later reads it.
    // It starts at max so the check cannot pass by accident.
    std::atomic<std::chrono::steady_clock::time_point> cancelledAt{std::chrono::steady_clock::time_point::max()};
    // Cancels once the server holds the request, so the exchange is surely in progress.
    std::jthread canceller([&] {
        auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (server.requests().empty() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(10ms);
        cancelledAt = std::chrono::steady_clock::now();
        cancel.request_stop();
    });
    // The send must return within the margin of the stop request, and only one request was ever
    // made.
    auto reply = send("GET", "/silent", std::nullopt, 16'384, Deadline::in(60s, cancel.get_token()));
    EXPECT_LT(testing::elapsedSince(cancelledAt.load()), testing::hangMargin);
    EXPECT_FALSE(reply.has_value());
    EXPECT_EQ(server.requests().size(), 1u);
}

// An already-stopped token makes the client give up before it opens any connection.
TEST_F(HTTPClientTest, CancelledDeadlineSendsNothing) {
    std::stop_source cancel;
    cancel.request_stop();
    auto reply = send("GET", "/never", std::nullopt, 16'384, Deadline::in(10s, cancel.get_token()));
    EXPECT_FALSE(reply.has_value());
    EXPECT_EQ(server.connectionCount(), 0);
}

// Each case must fail before any request is recorded: a foreign CA, a certificate for another
// name, system roots alone, and a missing extra anchor file.
TEST(HTTPClientTrust, RefusesServersNotVerifiedThroughTheTrustedRoots) {
    testing::TestCA stranger;
    const auto& ours = testing::sharedTestCA();
    struct Case {
        const char* name;
        testing::CertifiedKey credential;
        std::string extraCAFile;
    } cases[] = {
        {"certificate of another authority", stranger.server(), ours.certificateFile().string()},
        {"certificate for another name", ours.issue({"elsewhere.test"}, {"127.0.0.2"}),
         ours.certificateFile().string()},
        {"system roots alone", ours.server(), ""},
        {"extra anchor file missing", ours.server(), "/nonexistent/quillmora-ca.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTLSServer server(c.credential);
        server.script({ScriptedReply::json(200, "{}")});
        Settings settings{server.hostAndPort(), "", c.extraCAFile};
        auto request = makeHTTPRequest("GET", endpoints::serverURL(settings, "/quillmora/"));
        ASSERT_TRUE(request.has_value());
        auto reply = makeHTTPClient(settings).send(*request, Deadline::in(10s), 16'384);
        EXPECT_FALSE(reply.has_value());
        EXPECT_TRUE(server.requests().empty());
    }
}

}  // namespace
}  // namespace quillmora
