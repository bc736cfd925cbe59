/*
 * Checks requestJSON against a scripted TLS server. It covers which endpoint paths are refused
 * before connecting, the exact header set sent, and how the reply is decoded into an envelope
 * under a size cap. It also covers how redirects, broken bodies, stalls and unverified
 * certificates end. Transport failures report status 0 with one fixed text, while a body that
 * fails to read or decode keeps the status it arrived with.
 */
#include "server/request_json.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <gtest/gtest.h>

#include "server/endpoints.h"
#include "tests/support/https_fixture.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::ScriptedTLSServer;

constexpr const char* transportText = "falha de conexão HTTPS: transporte";
constexpr const char* invalidJSONText = "resposta do servidor não é JSON válido";

// jsonFields lists email before password, and the exact body comparison in the header test depends
// on that encoded order.
struct loginBody {
    std::string Email;
    std::string Password;
    static constexpr auto jsonFields() {
        return std::tuple{json::field("email", &loginBody::Email), json::field("password", &loginBody::Password)};
    }
};

// A JSON object of exactly `size` bytes.
std::string jsonOfSize(std::size_t size) {
    // The head takes 29 bytes and the tail 2, so size must be at least 31; a size of 16,384 gives
    // 16,353 padding characters.
    std::string head = R"({"ok":true,"error":"","pad":")";
    std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

class RequestJSONTest : public ::testing::Test {
protected:
    ScriptedTLSServer server{testing::sharedTestCA().server()};
    Settings settings = testing::settingsFor(server);

    // A GET of "account/me.php" decoded into an envelope.
    ExchangeResult getEnvelope(replyEnvelope& reply, Deadline deadline = Deadline::in(10s)) {
        // No token and no body, so in the header test's terms these requests carry neither
        // Authorization nor Content-Type.
        return requestJSON(settings, deadline, "GET", endpoints::accountMe, "", nullptr, &reply);
    }
};

TEST_F(RequestJSONTest, RefusesBadEndpointsWithoutAnyTraffic) {
    // Parent segments, leading slashes, queries and fragments are refused, even a bare ".." or
    // "?", while the empty endpoint is accepted later; status 0 and zero connections show the
    // check runs before any socket opens.
    for (std::string_view endpoint : {"../admin.php", "devices/../auth/login.php", "..", "/quillmora/api/v1/x.php",
                                      "/", "webrtc/ice.php?session_uuid=x", "?", "devices/register.php#top"}) {
        replyEnvelope reply;
        auto result = requestJSON(settings, Deadline::in(10s), "GET", endpoint, "token", nullptr, &reply);
        EXPECT_EQ(result.status, 0) << endpoint;
        ASSERT_TRUE(result.error.has_value()) << endpoint;
        EXPECT_EQ(result.error->message(), "endpoint inválido") << endpoint;
    }
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(RequestJSONTest, SendsExactlyTheListedHeaders) {
    // The encoded body is 49 bytes: 10 up to the email value, 16 for the address, 14 for the
    // password key, 7 for the password and 2 to close, which is the expected Content-Length.
    const loginBody body{"ana@example.test", "segredo"};
    struct Case {
        const char* method;
        std::string_view endpoint;
        const loginBody* body;
        std::string token;
        std::map<std::string, std::string> want;  // every header, names in lowercase
    } cases[] = {
        {"GET", endpoints::accountDevices, nullptr, "", {{"accept", "application/json"}}},
        {"GET", endpoints::accountMe, nullptr, "acct-token",
         {{"accept", "application/json"}, {"authorization", "Bearer acct-token"}}},
        {"POST", endpoints::login, &body, "",
         {{"accept", "application/json"}, {"content-type", "application/json"}, {"content-length", "49"}}},
        {"POST", endpoints::linkDevice, &body, "acct-token",
         {{"accept", "application/json"}, {"content-type", "application/json"}, {"content-length", "49"},
          {"authorization", "Bearer acct-token"}}},
        {"GET", "", nullptr, "", {{"accept", "application/json"}}},  // the API base itself
    };
    for (auto& c : cases) {
        // Host and User-Agent go on every request, so they are added per case rather than listed;
        // Host must name the scripted server's address and port.
        c.want["host"] = server.hostAndPort();
        c.want["user-agent"] = "QuillmoraBeta/0.7.8";
        SCOPED_TRACE(std::string(c.method) + " " + std::string(c.endpoint));

        server.script({ScriptedReply::json(200, R"({"ok":true})")});
        replyEnvelope reply;
        auto result = requestJSON(settings, Deadline::in(10s), c.method, c.endpoint, c.token, c.body, &reply);
        ASSERT_FALSE(result.error.has_value()) << result.error->message();
        EXPECT_TRUE(reply.OK);

        const auto received = server.requests().back();
        EXPECT_EQ(received.method, c.method);
        EXPECT_EQ(received.target, "/quillmora/api/v1/" + std::string(c.endpoint));
        EXPECT_EQ(received.body, c.body ? R"({"email":"ana@example.test","password":"segredo"})" : "");
        std::map<std::string, std::string> headers;
        // Names are lowercased because HTTP header names are case-insensitive; emplace returning
        // false flags a header sent twice, and comparing whole maps rules out any unlisted header.
        for (auto [name, value] : received.headers) {
            std::ranges::transform(name, name.begin(), [](unsigned char ch) { return std::tolower(ch); });
            EXPECT_TRUE(headers.emplace(name, value).second) << "header sent twice: " << name;
        }
        EXPECT_EQ(headers, c.want);
    }
}

TEST_F(RequestJSONTest, DecodesTheReplyUpToTheCapAndNeverInterpretsTheStatus) {
    // The status comes back unchanged even for 409 and 500, and only the body decides the error.
    // An empty body decodes to the default envelope with no error, and extra members are ignored.
    // A body of exactly 16,384 bytes decodes, but 20,000 bytes is invalid JSON, as are an HTML
    // page, a wrong member type and a top-level array.
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string wantError;  // empty: none
        bool wantOK;
        std::string wantCode;
    } cases[] = {
        {"empty body", ScriptedReply::json(200, ""), "", false, ""},
        {"envelope with extra members", ScriptedReply::json(200, R"({"ok":true,"error":"","id":"1"})"), "", true, ""},
        {"refusal", ScriptedReply::json(409, R"({"ok":false,"error":"device_exists"})"), "", false, "device_exists"},
        {"exactly the cap", ScriptedReply::json(200, jsonOfSize(16'384)), "", true, ""},
        {"beyond the cap", ScriptedReply::json(200, jsonOfSize(20'000)), invalidJSONText, false, ""},
        {"HTML error page", ScriptedReply::html(500, "<html><body>Internal Server Error</body></html>"),
         invalidJSONText, false, ""},
        {"member of the wrong type", ScriptedReply::json(200, R"({"ok":"yes"})"), invalidJSONText, false, ""},
        {"not an object", ScriptedReply::json(200, R"(["ok"])"), invalidJSONText, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script({c.reply});
        replyEnvelope reply;
        auto result = getEnvelope(reply);
        EXPECT_EQ(result.status, c.reply.status);
        EXPECT_EQ(result.error ? result.error->message() : "", c.wantError);
        // On a decode error the envelope keeps its defaults, false and empty.
        EXPECT_EQ(reply.OK, c.wantOK);
        EXPECT_EQ(reply.Error, c.wantCode);
    }
}

TEST_F(RequestJSONTest, TransportFailuresShowOneFixedTextWithStatusZero) {
    // The port lets redirect targets point back at this same server.
    std::string port = std::to_string(server.port());
    struct Case {
        const char* name;
        std::vector<ScriptedReply> script;
        std::size_t wantRequests;
    } cases[] = {
        {"redirect to http on the server host", {ScriptedReply::redirect(302, "http://127.0.0.1:" + port + "/x")}, 1},
        {"redirect to another host", {ScriptedReply::redirect(307, "https://localhost:" + port + "/x")}, 1},
        {"third redirect",
         {ScriptedReply::redirect(302, "/a"), ScriptedReply::redirect(302, "/b"), ScriptedReply::redirect(302, "/c"),
          ScriptedReply::json(200, R"({"ok":true})")},
         3},
        {"no answer", {ScriptedReply::silence()}, 1},
    };
    const auto deadline = 1500ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = server.requests().size();
        server.script(c.script);
        replyEnvelope reply;
        auto start = std::chrono::steady_clock::now();
        auto result = getEnvelope(reply, Deadline::in(deadline));
        // The time bound shows a silent server is cut off by the deadline instead of hanging;
        // hangMargin allows for scheduling slack.
        EXPECT_LT(testing::elapsedSince(start), deadline + testing::hangMargin);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error ? result.error->message() : "", transportText);
        // Counting only new requests keeps each case independent of earlier ones on the shared
        // server.
        EXPECT_EQ(server.requests().size(), before + c.wantRequests);
    }
}

TEST_F(RequestJSONTest, FollowsTwoRedirectsWithinTheServerHost) {
    // A relative path and an absolute https URL on the same host and port are both followed, three
    // requests in all; with the third-redirect case this pins the limit at two.
    server.script({ScriptedReply::redirect(302, "/quillmora/api/v1/a.php"),
                   ScriptedReply::redirect(308, "https://127.0.0.1:" + std::to_string(server.port()) + "/b.php"),
                   ScriptedReply::json(200, R"({"ok":true})")});
    replyEnvelope reply;
    auto result = getEnvelope(reply);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(reply.OK);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(RequestJSONTest, BodyThatBreaksOffOrStallsGivesTheReadFailureWithTheStatus) {
    const auto deadline = 1500ms;
    struct Case {
        const char* name;
        ScriptedReply reply;
    } cases[] = {
        {"closed mid-body", ScriptedReply::brokenBody(200, R"({"ok":true,"err)", 300)},
        {"stalled mid-body", ScriptedReply::stalledBody(401, R"({"ok":false,"err)", 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script({c.reply});
        replyEnvelope reply;
        auto start = std::chrono::steady_clock::now();
        auto result = getEnvelope(reply, Deadline::in(deadline));
        EXPECT_LT(testing::elapsedSince(start), deadline + testing::hangMargin);
        EXPECT_EQ(result.status, c.reply.status);
        EXPECT_EQ(result.error ? result.error->message() : "", "falha ao ler a resposta do servidor");
        EXPECT_FALSE(reply.OK);
    }
}

TEST(RequestJSONReach, UnverifiedOrUnreachableServerIsATransportFailure) {
    // The shared CA file in the settings does not vouch for a certificate from this separate CA,
    // so the connection fails and impostor records no request.
    testing::TestCA stranger;
    ScriptedTLSServer impostor(stranger.server());
    impostor.script({ScriptedReply::json(200, R"({"ok":true})")});
    // Nothing answers on this port, so the second settings entry tests an unreachable server.
    testing::ClosedPort closed;
    const std::string caFile = testing::sharedTestCA().certificateFile().string();

    for (const Settings& settings : {Settings{impostor.hostAndPort(), "", caFile},
                                     Settings{"127.0.0.1:" + std::to_string(closed.port()), "", caFile}}) {
        SCOPED_TRACE(settings.serverHost);
        replyEnvelope reply;
        auto result = requestJSON(settings, Deadline::in(10s), "GET", endpoints::accountMe, "", nullptr, &reply);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error ? result.error->message() : "", transportText);
    }
    EXPECT_TRUE(impostor.requests().empty());
}

}  // namespace
}  // namespace quillmora
