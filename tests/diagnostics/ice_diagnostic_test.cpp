/*
 * Tests diagnosticICE against a scripted TLS server playing the ICE endpoint and a scripted UDP
 * server playing STUN. Each diagnose call sends one HTTPS request carrying the presence token and
 * account token, then validates the JSON reply. It then probes STUN and TURN from the listed
 * entries and joins both outcomes into one text. Missing credentials or a session ID that is not a
 * UUID fail before any connection is opened.
 */
#include "diagnostics/ice_diagnostic.h"

#include <gtest/gtest.h>

#include "tests/diagnostics/scripted_udp_server.h"
#include "tests/diagnostics/stun_test_data.h"
#include "tests/support/https_fixture.h"

namespace quillmora {
namespace {

using testing::ScriptedReply;

constexpr const char* sessionUUID = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
// The address attribute value the scripted STUN server puts in its reply.
const Bytes mappedAddress = testing::hexBytes("0001 a147 e112a643");  // 192.0.2.1:32853, XORed

// An ICE reply listing the given entries.
std::string iceReply(const std::string& entries, bool turnEnabled = false, int ttl = 600) {
    // Built by concatenation, so entries must already be JSON objects separated by commas; the
    // defaults give TURN disabled and a 600 s TTL.
    return std::string(R"({"ok":true,"error":"","turn_enabled":)") + (turnEnabled ? "true" : "false") +
           R"(,"ttl_seconds":)" + std::to_string(ttl) + R"(,"iceServers":[)" + entries + "]}";
}

// One iceServers object with urls as a one-element array; empty user and credential are still sent
// as empty strings.
std::string entry(const std::string& url, const std::string& user = "", const std::string& credential = "") {
    return R"({"urls":[")" + url + R"("],"username":")" + user + R"(","credential":")" + credential + R"("})";
}

class IceDiagnosticTest : public ::testing::Test {
protected:
    // Runs after members are initialised, so the STUN endpoint set here overrides whatever
    // settingsFor put in settings.
    IceDiagnosticTest() {
        identity.PresenceToken = std::string(64, 'p');
        account.Token = std::string(48, 'a');
        settings.stunEndpoint = "127.0.0.1:3478";
    }
    Result<std::string> diagnose() { return diagnosticICE(settings, &identity, &account, sessionUUID); }

    // Declared before settings because settingsFor(server) reads it, and members are initialised
    // in declaration order.
    testing::ScriptedTLSServer server{testing::sharedTestCA().server()};
    Settings settings = testing::settingsFor(server);
    deviceState identity;
    accountSession account;
};

TEST_F(IceDiagnosticTest, RefusalsBeforeAnyProbe) {
    const std::string stun = entry("stun:127.0.0.1:3478");
    // Error codes like account_device_not_authorized and x are quoted as sent, while "Negado Aqui"
    // is replaced and a missing one reads "não informado". urls given as a string instead of an
    // array, or an HTML body, is invalid. The STUN URL must match exactly, so uppercase or a query
    // is refused. A TTL of 59 with TURN off or 3601 with TURN on is refused.
    struct Case {
        ScriptedReply answer;
        std::string want;
    } cases[] = {
        {ScriptedReply::json(403, R"({"ok":false,"error":"account_device_not_authorized"})"),
         "ICE não autorizado: HTTP 403 (account_device_not_authorized)"},
        {ScriptedReply::json(403, R"({"ok":false,"error":"Negado Aqui"})"), "ICE não autorizado: HTTP 403 (erro do servidor)"},
        {ScriptedReply::json(401, R"({"ok":false})"), "ICE não autorizado: HTTP 401 (não informado)"},
        {ScriptedReply::json(200, R"({"ok":false,"error":"x"})"), "ICE não autorizado: HTTP 200 (x)"},
        {ScriptedReply::json(200, R"({"ok":true,"ttl_seconds":600,"iceServers":[{"urls":"stun:127.0.0.1:3478"}]})"),
         "resposta ICE inválida"},
        {ScriptedReply::html(502, "<html>"), "resposta ICE inválida"},
        {ScriptedReply::json(200, iceReply(entry("STUN:127.0.0.1:3478"))),
         "Hostinger não retornou o STUN Quillmora esperado"},
        {ScriptedReply::json(200, iceReply(entry("stun:127.0.0.1:3478?transport=udp"))),
         "Hostinger não retornou o STUN Quillmora esperado"},
        {ScriptedReply::json(200, iceReply(stun, false, 59)), "prazo de credencial ICE inconsistente"},
        {ScriptedReply::json(200, iceReply(stun, true, 3601)), "prazo de credencial ICE inconsistente"},
    };
    for (auto& c : cases) {
        server.script({c.answer});
        auto out = diagnose();
        ASSERT_FALSE(out.has_value()) << c.want;
        EXPECT_EQ(out.error().message(), c.want);
    }
    // Every case calls diagnose() with the same inputs, so the last request stands for all of
    // them.
    auto request = server.requests().back();
    EXPECT_EQ(request.target, std::string("/quillmora/api/v1/webrtc/ice.php?session_uuid=") + sessionUUID);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + identity.PresenceToken);
    EXPECT_EQ(request.header("X-Quillmora-Account"), account.Token);
    EXPECT_EQ(request.header("Accept"), "application/json");
}

// A null identity, an empty presence token, a null account and a non-UUID session ID all give the
// same error, and no connection reaches the server.
TEST_F(IceDiagnosticTest, MissingSessionOrCredentialsSendNothing) {
    auto noToken = identity;
    noToken.PresenceToken.clear();
    for (auto out : {diagnosticICE(settings, nullptr, &account, sessionUUID),
                     diagnosticICE(settings, &noToken, &account, sessionUUID),
                     diagnosticICE(settings, &identity, nullptr, sessionUUID),
                     diagnosticICE(settings, &identity, &account, "sessão")}) {
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message(), "é necessária uma sessão aprovada e conta validada");
    }
    EXPECT_EQ(server.connectionCount(), 0);

    // With nothing listening, the HTTPS failure gets its own message rather than an ICE refusal.
    testing::ClosedPort closed;
    settings.serverHost = "127.0.0.1:" + std::to_string(closed.port());
    auto out = diagnose();
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message(), "consulta HTTPS de ICE indisponível");
}

// Of the matching TURN entries with credentials, the last supplies username and credential, "3:c"
// rather than "1:a".
TEST(FindExpectedServers, ExactURLsAndTheLastTurnEntryWithCredentials) {
    iceConfiguration config;
    config.IceServers = {
        {{"stun:203.0.113.5:3478"}, "", ""},
        {{"turn:203.0.113.5:3478?transport=udp"}, "1:a", "primeira"},
        {{"turn:203.0.113.5:3478?transport=tcp", "turn:203.0.113.5:3478"}, "2:b", "tcp"},
        {{"turn:203.0.113.5:3478?transport=udp"}, "", "sem-usuario"},
        {{"turn:203.0.113.5:3478?transport=udp"}, "3:c", "segunda"},
    };
    // A host differing in one digit finds no STUN entry, so matching is on the whole endpoint
    // text.
    auto found = findExpectedServers(config, "203.0.113.5:3478");
    EXPECT_TRUE(found.stunFound);
    EXPECT_TRUE(found.turnFound);
    EXPECT_EQ(found.turnUsername, "3:c");
    EXPECT_EQ(found.turnCredential, "segunda");
    EXPECT_FALSE(findExpectedServers(config, "203.0.113.6:3478").stunFound);
}

TEST_F(IceDiagnosticTest, ReportJoinsTheStunAndTurnParts) {
    // The single script step answers only the first request, echoing its transaction ID so the
    // probe can match the reply.
    testing::ScriptedUDPServer stun({[](ByteView request) {
        return std::vector<testing::Outgoing>{
            {testing::stunReply(0x0101, testing::transactionOf(request), {{0x0020, mappedAddress}})}};
    }});
    settings.stunEndpoint = stun.endpoint();
    const std::string stunEntry = entry("stun:" + stun.endpoint());
    // The TURN entry points at the same UDP port, where no script step is left to answer an
    // allocation.
    const std::string turnEntry = entry("turn:" + stun.endpoint() + "?transport=udp", "1900000000:123456789", "c");

    // TURN off with TTL 60, the lowest value the refusal cases leave allowed.
    server.script({ScriptedReply::json(200, iceReply(stunEntry, false, 60))});
    auto disabled = diagnose();
    ASSERT_TRUE(disabled.has_value()) << disabled.error().message();
    EXPECT_TRUE(disabled->starts_with("STUN UDP: resposta em ")) << *disabled;
    EXPECT_TRUE(disabled->ends_with(" ms; TURN: credenciais temporárias NÃO disponíveis na Hostinger. WebRTC e "
                                    "transmissão entre pares AINDA NÃO testados."))
        << *disabled;

    // The STUN server answered only the first request: now it stays silent, and the
    // TURN part is still reported.
    server.script({ScriptedReply::json(200, iceReply(stunEntry, true, 3600))});
    // TURN on with the highest accepted TTL, 3600, but no turn: URL in the list.
    auto noTurnURL = diagnose();
    ASSERT_TRUE(noTurnURL.has_value());
    EXPECT_EQ(*noTurnURL,
              "STUN sem resposta UDP (verifique rede/firewall); TURN ativado na Hostinger, porém sem configuração UDP "
              "válida. WebRTC e transmissão entre pares AINDA NÃO testados.");

    // With a TURN entry present, the authenticated allocation is attempted and fails, and its
    // failure is appended after the STUN part.
    server.script({ScriptedReply::json(200, iceReply(stunEntry + "," + turnEntry, true, 600))});
    auto turnFails = diagnose();
    ASSERT_TRUE(turnFails.has_value());
    EXPECT_TRUE(turnFails->find("; TURN UDP: falha na alocação autenticada: ") != std::string::npos) << *turnFails;
}

}  // namespace
}  // namespace quillmora
