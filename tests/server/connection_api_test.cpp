/*
 * Tests the connection API functions against a scripted TLS server, covering the user-facing
 * message for each failure, the exact requests that go out, and the refusals that happen before
 * any socket is opened. The fixture points settings at the scripted server and gives a device
 * identity and an account session non-empty tokens. Each test queues replies with server.script in
 * call order, calls one API function, and then reads server.requests() or
 * server.connectionCount(). A count of zero after a refusal shows that the function's local checks
 * ran before any network work.
 */
#include "server/connection_api.h"

#include <gtest/gtest.h>

#include "tests/support/https_fixture.h"

namespace quillmora {
namespace {

using testing::ScriptedReply;

// Well-formed request and session identifiers, used wherever the tests need IDs that pass
// validation. "x", "bad" and "not-a-uuid" serve as the malformed counterparts.
constexpr const char* requestUUID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
constexpr const char* sessionUUID = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

class ConnectionAPITest : public ::testing::Test {
protected:
    // Every credential starts out non-empty, so the missing-credential refusal fires only in cases
    // that clear a token or pass a null pointer.
    ConnectionAPITest() {
        identity.QuillmoraID = "123456789";
        identity.PresenceToken = std::string(64, 'p');
        session.Token = std::string(48, 'a');
    }
    // ASSERT_FALSE returns from this helper only, not from the calling test, so the caller's
    // remaining cases still run. It also keeps error() from being read on a successful result.
    void expectFailure(const auto& result, const std::string& want) {
        ASSERT_FALSE(result.has_value()) << want;
        EXPECT_EQ(result.error().message(), want);
    }

    // settings is initialised from server, so server must stay declared first. Members are
    // initialised in declaration order. The scripted server uses the shared test CA, which the
    // derived settings trust.
    testing::ScriptedTLSServer server{testing::sharedTestCA().server()};
    Settings settings = testing::settingsFor(server);
    deviceState identity;
    accountSession session;
};

// A recognised error code picks the message whatever the status is. For example, 500 with
// target_offline gives the offline text rather than the 5xx server-error text. Unrecognised codes
// fall back on status: 429 gets a generic rate message, and 401 and 403 get a generic
// authorization message. 503 with no code reports the status. Other statuses give a "refused HTTP
// n" text with a parenthesised placeholder. That placeholder is "not informed" for an empty code
// and a server-error label for "Conflito".
TEST(ConnectionError, KnownCodesDecideBeforeTheStatus) {
    struct Case {
        int status;
        const char* code;
        const char* want;
    } cases[] = {
        {500, "target_offline", "computador de destino offline; abra o Quillmora Beta nele"},
        {429, "rate_limited", "limite de solicitações atingido; aguarde antes de tentar novamente"},
        {401, "unauthorized", "presença do computador não reconhecida; atualize a presença"},
        {401, "device_auth_required", "presença do computador não reconhecida; atualize a presença"},
        {400, "invalid_target", "digite outro ID Quillmora de 9 dígitos"},
        {404, "target_not_found", "ID não encontrado nesta conta; confirme vínculo do computador de destino"},
        {404, "request_not_found", "solicitação não encontrada ou não pertence a este computador"},
        {403, "account_auth_required", "conta e computador não autorizados; valide a conta e vincule este computador"},
        {403, "account_device_not_authorized",
         "conta e computador não autorizados; valide a conta e vincule este computador"},
        {409, "request_not_actionable", "solicitação expirada ou já respondida; peça uma nova conexão"},
        {409, "request_already_pending", "já existe uma solicitação pendente para esse computador"},
        {403, "email_verification_required", "verifique o e-mail da conta antes de solicitar conexões"},
        {429, "other", "solicitações excessivas; aguarde"},
        {401, "", "acesso não autorizado: verifique a conta e o vínculo"},
        {403, "x", "acesso não autorizado: verifique a conta e o vínculo"},
        {503, "", "erro no servidor de conexão HTTP 503"},
        {200, "", "operação recusada HTTP 200 (não informado)"},
        {409, "Conflito", "operação recusada HTTP 409 (erro do servidor)"},
    };
    // Streaming the code labels which row failed.
    for (const auto& c : cases) EXPECT_EQ(connectionError(c.status, c.code).message(), c.want) << c.code;
}

// The cases cover local refusals: null or empty-token credentials, endpoints that climb with "..",
// start with "/" or carry a fragment, and query strings other than status.php with exactly one
// valid request_uuid. A session_state.php query is refused through this path too. Status 0 in the
// result marks that no HTTP exchange took place.
TEST_F(ConnectionAPITest, ConnectionJSONRefusesBeforeSendingAnything) {
    auto noToken = identity;
    noToken.PresenceToken.clear();
    auto noAccountToken = session;
    noAccountToken.Token.clear();
    const std::string validQuery = std::string("status.php?request_uuid=") + requestUUID;
    struct Case {
        const deviceState* identity;
        const accountSession* session;
        std::string endpoint;
        const char* want;
    } cases[] = {
        {nullptr, &session, "incoming.php", "autentique a conta e registre o computador"},
        {&noToken, &session, "incoming.php", "autentique a conta e registre o computador"},
        {&identity, nullptr, "incoming.php", "autentique a conta e registre o computador"},
        {&identity, &noAccountToken, "incoming.php", "autentique a conta e registre o computador"},
        {&identity, &session, "../auth/login.php", "endpoint inválido"},
        {&identity, &session, "/incoming.php", "endpoint inválido"},
        {&identity, &session, "incoming.php#x", "endpoint inválido"},
        {&identity, &session, "incoming.php?all=1", "consulta de status inválida"},
        {&identity, &session, "status.php?request_uuid=123", "consulta de status inválida"},
        {&identity, &session, validQuery + "&x=1", "consulta de status inválida"},
        {&identity, &session, "session_state.php?session_uuid=" + std::string(sessionUUID),
         "consulta de status inválida"},
    };
    for (const auto& c : cases) {
        auto result = connectionJSON(settings, Deadline::in(std::chrono::seconds(5)), "GET", c.endpoint, c.identity,
                                     c.session);
        EXPECT_EQ(result.status, 0);
        ASSERT_TRUE(result.error.has_value()) << c.endpoint;
        EXPECT_EQ(result.error->message(), c.want) << c.endpoint;
    }
    // No case opened a connection, so every refusal came from local validation.
    EXPECT_EQ(server.connectionCount(), 0);

    // The one accepted query is sent, and the endpoint is appended unchanged under the connections
    // API base path.
    server.script({ScriptedReply::json(200, R"({"ok":true})")});
    auto allowed = connectionJSON(settings, Deadline::in(std::chrono::seconds(5)), "GET", validQuery, &identity, &session);
    EXPECT_FALSE(allowed.error.has_value());
    EXPECT_EQ(server.requests().at(0).target, "/quillmora/api/v1/connections/" + validQuery);
}

// Two calls share one script, consumed in order: the 201 reply serves requestRemote and the 200
// reply serves incomingRemote.
TEST_F(ConnectionAPITest, EveryRequestCarriesBothCredentialsAndContentTypeOnlyWithABody) {
    server.script({ScriptedReply::json(201, std::string(R"({"ok":true,"request_uuid":")") + requestUUID +
                                                R"(","expires_in":60})"),
                   ScriptedReply::json(200, R"({"ok":true,"requests":[]})")});
    ASSERT_TRUE(requestRemote(settings, &identity, &session, "987654321").has_value());
    ASSERT_TRUE(incomingRemote(settings, &identity, &session).has_value());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both credentials travel on every request. The presence token goes as a Bearer Authorization
    // header and the account token goes in its own header.
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("Authorization"), "Bearer " + identity.PresenceToken);
        EXPECT_EQ(r.header("X-Quillmora-Account"), session.Token);
        EXPECT_EQ(r.header("Accept"), "application/json");
    }
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/quillmora/api/v1/connections/request.php");
    // Only the POST carries Content-Type, because only it has a body. The GET at index 1 must lack
    // the header entirely.
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"target_quillmora_id":"987654321"})");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_FALSE(requests[1].header("Content-Type").has_value());
}

TEST_F(ConnectionAPITest, RequestRemoteOutcomes) {
    // Each of these is refused before connecting: the caller's own ID (it equals
    // identity.QuillmoraID), eight digits, a non-digit, and ten digits.
    for (const char* target : {"123456789", "12345678", "12345678a", "1234567890"})
        expectFailure(requestRemote(settings, &identity, &session, target),
                      "digite um ID Quillmora válido, diferente do seu");
    EXPECT_EQ(server.connectionCount(), 0);

    // Builds a success-shaped body whose status, request UUID and expires_in vary, so each row
    // changes exactly one property.
    auto created = [](int status, const std::string& uuid, int expires) {
        return ScriptedReply::json(status, R"({"ok":true,"request_uuid":")" + uuid + R"(","expires_in":)" +
                                               std::to_string(expires) + "}");
    };
    // expires_in is accepted from 10 through 120 inclusive, with 9 and 121 refused. A 200 status
    // or a malformed request UUID falls to the generic refused message even though ok is true. An
    // HTML body yields the invalid-response message.
    struct Case {
        ScriptedReply answer;
        std::string want;  // empty: success
    } cases[] = {
        {created(201, requestUUID, 60), ""},
        {created(201, requestUUID, 10), ""},
        {created(201, requestUUID, 120), ""},
        {created(201, requestUUID, 9), "prazo de solicitação inválido"},
        {created(201, requestUUID, 121), "prazo de solicitação inválido"},
        {created(200, requestUUID, 60), "operação recusada HTTP 200 (não informado)"},
        {created(201, "not-a-uuid", 60), "operação recusada HTTP 201 (não informado)"},
        {ScriptedReply::json(500, R"({"ok":false,"error":"target_offline"})"),
         "computador de destino offline; abra o Quillmora Beta nele"},
        {ScriptedReply::html(502, "<html>"), "resposta de conexão inválida"},
    };
    for (auto& c : cases) {
        server.script({c.answer});
        auto id = requestRemote(settings, &identity, &session, "987654321");
        if (c.want.empty()) {
            ASSERT_TRUE(id.has_value()) << id.error().message();
            EXPECT_EQ(*id, requestUUID);
        } else {
            expectFailure(id, c.want);
        }
    }
    // Nothing listens on this port, so the request fails at transport and gets the HTTPS
    // connection-failure message instead of any status-based one.
    testing::ClosedPort closed;
    Settings unreachable = settings;
    unreachable.serverHost = "127.0.0.1:" + std::to_string(closed.port());
    expectFailure(requestRemote(unreachable, &identity, &session, "987654321"),
                  "falha de conexão HTTPS durante solicitação");
}

// Two items are skipped: one with a malformed uuid and one whose source ID has eight digits. The
// first fully valid item is returned with its name and fingerprint.
TEST_F(ConnectionAPITest, IncomingRemoteSkipsMalformedItems) {
    server.script({ScriptedReply::json(
        200, std::string(R"({"ok":true,"requests":[)") +
                 R"({"uuid":"bad","source_quillmora_id":"111111111"},)" + R"({"uuid":")" + requestUUID +
                 R"(","source_quillmora_id":"12345678"},)" + R"({"uuid":")" + requestUUID +
                 R"(","source_quillmora_id":"222222222","source_name":"Sala","source_fingerprint":"ab"}]})")});
    // The result is an expected holding an optional. The outer layer carries errors, and the inner
    // optional is empty when no item qualifies.
    auto item = incomingRemote(settings, &identity, &session);
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(item->has_value());
    EXPECT_EQ(**item, (incomingItem{requestUUID, "222222222", "Sala", "ab"}));

    // A list of only malformed items is still a success, just with no item.
    server.script({ScriptedReply::json(200, R"({"ok":true,"requests":[{"uuid":"x","source_quillmora_id":"1"}]})")});
    auto none = incomingRemote(settings, &identity, &session);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    server.script({ScriptedReply::json(401, R"({"ok":false,"error":"device_auth_required"})")});
    expectFailure(incomingRemote(settings, &identity, &session),
                  "presença do computador não reconhecida; atualize a presença");
}

TEST_F(ConnectionAPITest, RespondRemoteOutcomes) {
    // A malformed request UUID is refused without connecting.
    expectFailure(respondRemote(settings, &identity, &session, "x", true), "solicitação inválida");
    EXPECT_EQ(server.connectionCount(), 0);
    auto answer = [](const std::string& status, const std::string& sessionID, bool control) {
        return ScriptedReply::json(200, R"({"ok":true,"status":")" + status + R"(","session_uuid":")" + sessionID +
                                            R"(","permissions":{"view_screen":false,"control_input":)" +
                                            (control ? "true" : "false") + "}}");
    };
    struct Case {
        bool accept;
        ScriptedReply answer;
        // On acceptance the session UUID comes back; on rejection an empty string does, which is
        // why its expectation is the bare "=". A status that contradicts the decision gives the
        // generic refused message. An accepted reply with a malformed session UUID is refused. If
        // the server grants control_input on its own, the result is an alert error rather than a
        // session.
        std::string want;  // success: the returned text prefixed with "="
    } cases[] = {
        {true, answer("accepted", sessionUUID, false), std::string("=") + sessionUUID},
        {false, answer("rejected", "", false), "="},
        {true, answer("rejected", sessionUUID, false), "operação recusada HTTP 200 (não informado)"},
        {true, answer("accepted", "x", false), "sessão não validada pelo servidor"},
        {true, answer("accepted", sessionUUID, true),
         "ALERTA: servidor autorizou controle de teclado automaticamente; verifique se o patch Beta 0.4 foi "
         "instalado"},
        {false, ScriptedReply::json(409, R"({"ok":false,"error":"request_not_actionable"})"),
         "solicitação expirada ou já respondida; peça uma nova conexão"},
    };
    for (auto& c : cases) {
        server.script({c.answer});
        auto out = respondRemote(settings, &identity, &session, requestUUID, c.accept);
        if (c.want.starts_with("=")) {
            ASSERT_TRUE(out.has_value()) << out.error().message();
            EXPECT_EQ("=" + *out, c.want);
        } else {
            expectFailure(out, c.want);
        }
    }
    // Index 1 is the second table row, because the "x" call above sent nothing. The body carries
    // decision before request_uuid.
    EXPECT_EQ(server.requests().at(1).body,
              std::string(R"({"decision":"rejected","request_uuid":")") + requestUUID + R"("})");
}

TEST_F(ConnectionAPITest, RemoteStatusAndEndOutcomes) {
    // Each function validates its own identifier format and refuses before connecting.
    expectFailure(remoteStatus(settings, &identity, &session, "x"), "identificador da solicitação inválido");
    expectFailure(endRemote(settings, &identity, &session, "x"), "UUID de sessão inválido");
    EXPECT_EQ(server.connectionCount(), 0);

    auto status = [](const std::string& s, const std::string& sessionID) {
        return ScriptedReply::json(200, R"({"ok":true,"status":")" + s + R"(","session_uuid":")" + sessionID + "\"}");
    };
    // pending and expired succeed even with a junk session_uuid. accepted needs a valid session
    // UUID. Status words are matched case-sensitively, so "Accepted" is unexpected.
    struct Case {
        ScriptedReply answer;
        std::string want;  // success: "=status"
    } cases[] = {
        {status("pending", ""), "=pending"},
        {status("expired", "junk"), "=expired"},
        {status("accepted", sessionUUID), "=accepted"},
        {status("accepted", ""), "solicitação aceita sem UUID de sessão válido"},
        {status("Accepted", sessionUUID), "status inesperado"},
        {ScriptedReply::json(404, R"({"ok":false,"error":"request_not_found"})"),
         "solicitação não encontrada ou não pertence a este computador"},
    };
    for (auto& c : cases) {
        server.script({c.answer});
        auto out = remoteStatus(settings, &identity, &session, requestUUID);
        if (c.want.starts_with("=")) {
            ASSERT_TRUE(out.has_value()) << out.error().message();
            EXPECT_EQ("=" + out->status, c.want);
        } else {
            expectFailure(out, c.want);
        }
    }
    // The status query puts the request UUID into the path's query string.
    EXPECT_EQ(server.requests().back().target,
              std::string("/quillmora/api/v1/connections/status.php?request_uuid=") + requestUUID);

    // The second reply shows that endRemote echoes an unrecognised code such as session_not_found
    // inside the refused message.
    server.script({ScriptedReply::json(200, R"({"ok":true})"),
                   ScriptedReply::json(404, R"({"ok":false,"error":"session_not_found"})")});
    EXPECT_TRUE(endRemote(settings, &identity, &session, sessionUUID).has_value());
    EXPECT_EQ(server.requests().back().body, std::string(R"({"session_uuid":")") + sessionUUID + R"("})");
    expectFailure(endRemote(settings, &identity, &session, sessionUUID),
                  "operação recusada HTTP 404 (session_not_found)");
}

// remoteSessionState uses its own error mapping rather than connectionError's fallback. A 404 with
// HTML or an empty body means the endpoint itself is missing. Other non-JSON bodies report their
// status. On 404, session_not_found differs from other codes. 403 blames the credentials, and
// rate_limited keeps the shared message even under 200. Control without view is refused, as is any
// unknown state.
TEST_F(ConnectionAPITest, SessionStateTable) {
    expectFailure(remoteSessionState(settings, &identity, &session, "x"), "UUID de sessão inválido");
    auto state = [](const std::string& s, bool view, bool control) {
        return ScriptedReply::json(200, R"({"ok":true,"session_status":")" + s +
                                            R"(","permissions":{"view_screen":)" + (view ? "true" : "false") +
                                            R"(,"control_input":)" + (control ? "true" : "false") + "}}");
    };
    struct Case {
        ScriptedReply answer;
        std::string want;  // success: "=state"
    } cases[] = {
        {state("active", true, true), "=active"},
        {state("negotiating", false, false), "=negotiating"},
        {state("ended", false, false), "=ended"},
        {state("active", false, true), "controle sem visualização não é permitido"},
        {state("paused", true, false), "estado de sessão inesperado"},
        {ScriptedReply::html(404, "<html>não encontrado</html>"),
         "endpoint connections/session_state.php indisponível (HTTP 404); confira a instalação do patch Beta 0.5 "
         "na Hostinger"},
        {ScriptedReply::json(404, ""),
         "endpoint connections/session_state.php indisponível (HTTP 404); confira a instalação do patch Beta 0.5 "
         "na Hostinger"},
        {ScriptedReply::html(502, "<html>"), "resposta não JSON ao consultar a sessão (HTTP 502)"},
        {ScriptedReply::json(404, R"({"ok":false,"error":"session_not_found"})"),
         "sessão não encontrada na Hostinger; encerre a solicitação anterior e peça nova conexão"},
        {ScriptedReply::json(404, R"({"ok":false,"error":"other"})"),
         "consulta de sessão indisponível (HTTP 404); confira o patch Beta 0.5 na Hostinger"},
        {ScriptedReply::json(403, R"({"ok":false})"),
         "credenciais da conta ou do dispositivo recusadas para esta sessão; atualize presença e valide conta"},
        {ScriptedReply::json(200, R"({"ok":false,"error":"rate_limited"})"),
         "limite de solicitações atingido; aguarde antes de tentar novamente"},
        {ScriptedReply::json(503, R"({"ok":false})"),
         "falha na consulta de sessão da Hostinger (HTTP 503); verifique log PHP do servidor"},
        {ScriptedReply::json(200, R"({"ok":true,"session_status":"active","pad":")" + std::string(5000, 'x') + "\"}"),
         "resposta não JSON ao consultar a sessão (HTTP 200)"},  // cut at 4,096 bytes
    };
    for (auto& c : cases) {
        server.script({c.answer});
        auto out = remoteSessionState(settings, &identity, &session, sessionUUID);
        if (c.want.starts_with("=")) {
            ASSERT_TRUE(out.has_value()) << out.error().message();
            EXPECT_EQ("=" + *out, c.want);
        } else {
            expectFailure(out, c.want);
        }
    }
    // The last request is from the final table row. It shows the session UUID in the query and the
    // account token header on session queries.
    auto last = server.requests().back();
    EXPECT_EQ(last.target, std::string("/quillmora/api/v1/connections/session_state.php?session_uuid=") + sessionUUID);
    EXPECT_EQ(last.header("X-Quillmora-Account"), session.Token);

    // An unreachable server has its own session-specific message.
    testing::ClosedPort closed;
    Settings unreachable = settings;
    unreachable.serverHost = "127.0.0.1:" + std::to_string(closed.port());
    expectFailure(remoteSessionState(unreachable, &identity, &session, sessionUUID),
                  "não foi possível consultar a sessão");
}

}  // namespace
}  // namespace quillmora
