/*
 * Tests of checkServer against a scripted TLS server signed by the shared test CA, and against
 * endpoints that cannot be reached. Each table case scripts replies in order, the portal page
 * first and then the ICE API endpoint. It checks the resulting title and detail, plus the targets
 * actually requested. The portal request carries no JSON Accept header, and neither request
 * carries Authorization.
 */
#include "server/check_server.h"

#include <gtest/gtest.h>

#include "tests/support/https_fixture.h"

namespace quillmora {
namespace {

using testing::ScriptedReply;
using testing::ScriptedTLSServer;

// Request targets, compared in order with what the scripted server received.
const std::string portal = "/quillmora/";
const std::string ice = "/quillmora/api/v1/webrtc/ice.php";

TEST(CheckServer, ReportsPortalAndAPIOutcomes) {
    constexpr const char* protectedTitle = "Portal HTTPS OK; sinalização protegida.";
    constexpr const char* protectedDetail = "API sem autenticação bloqueada como esperado. WebRTC/TURN não testados.";
    // A 200 HTML page, used as the portal reply in every case that goes on to the API.
    const auto portalPage = ScriptedReply::html(200, std::string(5'000, 'p'));
    // When the portal answers with anything other than 200, only the portal is requested, even
    // though an API reply is scripted. A 401 or 403 JSON reply, or a 200 with
    // device_auth_required, counts as protected. Other JSON statuses ask for an access review, and
    // an HTML reply from the API reads as unreachable.
    struct Case {
        const char* name;
        std::vector<ScriptedReply> script;
        std::string wantTitle;
        std::string wantDetail;
        std::vector<std::string> wantTargets;
    } cases[] = {
        {"portal down for maintenance",
         {ScriptedReply::html(503, "<html>manutenção</html>"), ScriptedReply::json(200, R"({"ok":true})")},
         "Portal acessível", "Portal HTTP 503; verificar hospedagem.", {portal}},
        {"API refuses with 401",
         {portalPage, ScriptedReply::json(401, R"({"ok":false,"error":"unauthorized"})")},
         protectedTitle, protectedDetail, {portal, ice}},
        {"API refuses with 403 and no body", {portalPage, ScriptedReply::json(403, "")},
         protectedTitle, protectedDetail, {portal, ice}},
        {"API asks for device credentials",
         {portalPage, ScriptedReply::json(200, R"({"ok":false,"error":"device_auth_required"})")},
         protectedTitle, protectedDetail, {portal, ice}},
        {"API answers without credentials",
         {portalPage, ScriptedReply::json(200, R"({"ok":true,"error":""})")},
         "Portal HTTPS OK", "API: HTTP 200. Revisar política de acesso antes das sessões.", {portal, ice}},
        {"API answers 404 in JSON",
         {portalPage, ScriptedReply::json(404, R"({"ok":false,"error":"not_found"})")},
         "Portal HTTPS OK", "API: HTTP 404. Revisar política de acesso antes das sessões.", {portal, ice}},
        {"API answers with an HTML page",
         {portalPage, ScriptedReply::html(401, "<html>login</html>")},
         "Portal HTTPS OK", "API inacessível; tente novamente mais tarde.", {portal, ice}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so its recorded requests start empty.
        ScriptedTLSServer server(testing::sharedTestCA().server());
        server.script(c.script);
        auto check = checkServer(testing::settingsFor(server));
        EXPECT_EQ(check.title, c.wantTitle);
        EXPECT_EQ(check.detail, c.wantDetail);

        auto requests = server.requests();
        std::vector<std::string> targets;
        for (const auto& r : requests) targets.push_back(r.target);
        EXPECT_EQ(targets, c.wantTargets);
        // The portal request carries no header of the program's own, the API request
        // only the JSON one.
        ASSERT_FALSE(requests.empty());
        EXPECT_NE(requests[0].header("Accept"), "application/json");
        for (const auto& r : requests) EXPECT_FALSE(r.header("Authorization").has_value());
        if (requests.size() > 1) {
            EXPECT_EQ(requests[1].header("Accept"), "application/json");
        }
    }
}

TEST(CheckServer, ReportsServersThatCannotBeReached) {
    testing::ClosedPort closed;
    testing::TestCA stranger;
    ScriptedTLSServer impostor(stranger.server());
    // Only the shared CA is trusted, so the impostor's certificate from its own CA is not
    // accepted.
    const std::string caFile = testing::sharedTestCA().certificateFile().string();
    struct Case {
        Settings settings;
        std::string wantTitle;
        std::string wantDetail;
    } cases[] = {
        {{"127.0.0.1:" + std::to_string(closed.port()), "", caFile},
         "Falha HTTPS", "Confira internet, DNS e certificado TLS."},
        {{impostor.hostAndPort(), "", caFile}, "Falha HTTPS", "Confira internet, DNS e certificado TLS."},
        {{"bad host", "", caFile}, "Erro de URL", "endereço do servidor inválido: https://bad host/quillmora/"},
    };
    // A closed port and an impostor both give the HTTPS failure. A host containing a space gives a
    // URL error quoting the address built from it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.serverHost);
        auto check = checkServer(c.settings);
        EXPECT_EQ(check.title, c.wantTitle);
        EXPECT_EQ(check.detail, c.wantDetail);
    }
    // The impostor records no request, since the connection fails before any request is sent.
    EXPECT_TRUE(impostor.requests().empty());
}

}  // namespace
}  // namespace quillmora
