/*
 * Exercises device registration and the presence heartbeat against a scripted TLS server, with an
 * identity created in a temporary data folder before each test. Each test scripts the server's
 * replies and calls registerDevice or sendHeartbeat. It then checks the returned message or error
 * text, the requests the server recorded, and whether the sealed identity file on disk changed. An
 * accepted registration must match what loadIdentity reads back, and every refused or mismatching
 * reply must leave the file byte-for-byte as it was.
 */
#include "server/registration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/json_codec.h"
#include "platform/paths.h"
#include "tests/support/https_fixture.h"
#include "tests/support/temp_folder.h"

namespace quillmora {
namespace {

using testing::ScriptedReply;

// Registration replies echo this UUID and the 64-character token below; the refusal cases drop one
// character from either to reach the mismatch message.
constexpr const char* deviceUUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string presenceToken(64, 'k');

class RegistrationTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body runs, so every test body can rely on
    // identity and on the sealed identity file already existing.
    void SetUp() override {
        auto created = createIdentity(folder);
        ASSERT_TRUE(created.has_value()) << created.error().message();
        identity = *created;
    }

    // Raw bytes of the sealed identity file, compared before and after each refused reply to show
    // nothing was written.
    std::string fileBytes() {
        std::ifstream in(identityPath(folder).value(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Builds a success envelope by plain concatenation with no escaping, so the arguments must not
    // contain quotes; existing becomes a bare JSON boolean.
    std::string reply(const std::string& id, const std::string& uuid, const std::string& token,
                      const std::string& fingerprint, bool existing = false) {
        return R"({"ok":true,"error":"","device_uuid":")" + uuid + R"(","quillmora_id":")" + id +
               R"(","fingerprint":")" + fingerprint + R"(","presence_token":")" + token +
               R"(","existing":)" + (existing ? "true" : "false") + "}";
    }

    // Members initialize in declaration order: settings reads the already constructed server, and
    // folder is built on temp's path, so these lines must keep this order.
    testing::ScriptedTLSServer server{testing::sharedTestCA().server()};
    Settings settings = testing::settingsFor(server);
    testing::TempFolder temp;
    DataFolder folder = DataFolder::at(temp.path());
    deviceState identity;
};

// An empty host name gets the fixed fallback, while any other name is used unchanged.
TEST(RegistrationDeviceName, FallsBackWhenTheHostNameIsUnknown) {
    EXPECT_EQ(registrationDeviceName(""), "Quillmora Beta Windows");
    EXPECT_EQ(registrationDeviceName("estacao-01"), "estacao-01");
}

TEST_F(RegistrationTest, AcceptedRegistrationIsSavedAndPublishedWithTheServerFields) {
    // A 201 that echoes the identity's own fingerprint is accepted; the 200 in the save-failure
    // test also gets as far as saving.
    server.script({ScriptedReply::json(201, reply("012345678", deviceUUID, presenceToken, identity.Fingerprint))});
    auto registered = registerDevice(settings, folder, identity);
    ASSERT_TRUE(registered.has_value()) << registered.error().message();
    EXPECT_EQ(registered->message, "Cadastro concluído. A vinculação com uma conta ainda é necessária para sessões.");
    EXPECT_EQ(registered->identity.QuillmoraID, "012345678");
    EXPECT_EQ(registered->identity.DeviceUUID, deviceUUID);
    EXPECT_EQ(registered->identity.PresenceToken, presenceToken);
    EXPECT_EQ(registered->identity.PrivateDER, identity.PrivateDER);  // same key pair
    // The first value() unwraps the load result and the second the optional identity, so this also
    // fails if nothing was saved.
    EXPECT_EQ(loadIdentity(folder).value().value(), registered->identity);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/quillmora/api/v1/devices/register.php");
    // Registration carries no Authorization header, and its body holds only the device name, the
    // platform tag and the public key blob.
    EXPECT_FALSE(requests[0].header("Authorization").has_value());
    EXPECT_EQ(requests[0].body, R"({"device_name":")" + registrationDeviceName(platform::hostName()) +
                                    R"(","platform":"windows-beta","public_key":")" + identity.PublicCNG + R"("})");

    // Registered now: a second registration answers without contacting the server.
    auto again = registerDevice(settings, folder, registered->identity);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->message, "Este computador já está registrado; use Atualizar presença.");
    // The request count staying at one shows the second answer needed no server round trip.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RegistrationTest, RefusedRepliesStoreNothing) {
    // An upper-cased fingerprint keeps its 64-character length but must still be refused, so the
    // comparison is case-sensitive.
    std::string upper = identity.Fingerprint;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string fp = identity.Fingerprint;
    // Each reply pairs with its exact error text. A refusal code is shown only after safeError
    // filters it, so a mixed-case code becomes the generic text and a missing code the
    // not-informed text. Both an existing flag and an empty token give the already-registered
    // message. A ten-character ID counts as a mismatch, while nine characters with a letter reach
    // the ID-format message.
    struct Case {
        ScriptedReply answer;
        std::string want;
    } cases[] = {
        {ScriptedReply::json(429, R"({"ok":false,"error":"rate_limited"})"),
         "limite de cadastros do servidor; não tente repetidamente"},
        {ScriptedReply::json(200, R"({"ok":false,"error":"invalid_key"})"),
         "cadastro recusado (HTTP 200; código invalid_key)"},
        {ScriptedReply::json(409, R"({"ok":false,"error":"Chave-Duplicada"})"),
         "cadastro recusado (HTTP 409; código erro do servidor)"},
        {ScriptedReply::json(302, "{}"), "cadastro recusado (HTTP 302; código não informado)"},
        {ScriptedReply::json(200, reply("012345678", deviceUUID, presenceToken, fp, true)),
         "identidade já registrada sem credencial local; exige recuperação autenticada no servidor"},
        {ScriptedReply::json(200, reply("012345678", deviceUUID, "", fp)),
         "identidade já registrada sem credencial local; exige recuperação autenticada no servidor"},
        {ScriptedReply::json(200, reply("0123456789", deviceUUID, presenceToken, fp)),
         "dados de registro ou fingerprint não conferem; credencial não será aceita"},
        {ScriptedReply::json(200, reply("012345678", std::string(deviceUUID).substr(1), presenceToken, fp)),
         "dados de registro ou fingerprint não conferem; credencial não será aceita"},
        {ScriptedReply::json(200, reply("012345678", deviceUUID, presenceToken.substr(1), fp)),
         "dados de registro ou fingerprint não conferem; credencial não será aceita"},
        {ScriptedReply::json(200, reply("012345678", deviceUUID, presenceToken, upper)),
         "dados de registro ou fingerprint não conferem; credencial não será aceita"},
        {ScriptedReply::json(200, reply("01234567x", deviceUUID, presenceToken, fp)), "ID retornado inválido"},
        {ScriptedReply::html(500, "<h1>erro</h1>"), "resposta do servidor não é JSON válido"},
    };
    // Captured once, because every case must leave exactly these bytes.
    const std::string before = fileBytes();
    for (auto& c : cases) {
        server.script({c.answer});
        auto registered = registerDevice(settings, folder, identity);
        ASSERT_FALSE(registered.has_value()) << c.want;
        EXPECT_EQ(registered.error().message(), c.want);
        EXPECT_EQ(fileBytes(), before) << c.want;
    }
}

TEST_F(RegistrationTest, ASaveFailureAfterTheServerRegisteredIsReportedAndDropsTheNewRecord) {
    auto path = identityPath(folder).value();
    // A non-empty directory now sits at the identity path, so the save fails only after the server
    // has already accepted the registration.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "ocupado");  // the move onto it fails
    server.script({ScriptedReply::json(200, reply("012345678", deviceUUID, presenceToken, identity.Fingerprint))});
    auto registered = registerDevice(settings, folder, identity);
    ASSERT_FALSE(registered.has_value());
    // rfind from position 0 can only match at the start, so this is a prefix check; the file
    // system's own reason follows the prefix.
    EXPECT_EQ(registered.error().message().rfind(
                  "servidor registrou o dispositivo, mas a credencial local não pôde ser salva: "
                  "não foi possível salvar identidade: ",
                  0),
              0u)
        << registered.error().message();
}

TEST_F(RegistrationTest, HeartbeatOutcomes) {
    // A registered copy of the fixture identity; its presence token is what the heartbeat sends as
    // a bearer credential.
    deviceState registered = identity;
    registered.QuillmoraID = "123456789";
    registered.DeviceUUID = deviceUUID;
    registered.PresenceToken = presenceToken;
    // Both 401 and 403 map to the same credential-rejected text whatever the body says. Other
    // refusals show the HTTP status and the filtered code, or the not-informed text when the code
    // is absent. A success whose ID differs from the stored one is still an error.
    struct Case {
        ScriptedReply answer;
        std::string want;  // empty: success
    } cases[] = {
        {ScriptedReply::json(200, R"({"ok":true,"error":"","quillmora_id":"123456789","status":"online"})"), ""},
        {ScriptedReply::json(200, R"({"ok":true,"quillmora_id":"987654321"})"),
         "servidor retornou identidade diferente; presença não validada"},
        {ScriptedReply::json(403, R"({"ok":false,"error":"device_auth_required"})"),
         "credencial do computador rejeitada; é necessária recuperação segura, sem trocar a identidade "
         "automaticamente"},
        {ScriptedReply::json(401, ""),
         "credencial do computador rejeitada; é necessária recuperação segura, sem trocar a identidade "
         "automaticamente"},
        {ScriptedReply::json(200, R"({"ok":false,"error":"device_presence_expired"})"),
         "presença recusada (HTTP 200; device_presence_expired)"},
        {ScriptedReply::json(503, R"({"ok":false})"), "presença recusada (HTTP 503; não informado)"},
    };
    for (auto& c : cases) {
        server.script({c.answer});
        auto renewed = sendHeartbeat(settings, registered);
        if (c.want.empty()) {
            ASSERT_TRUE(renewed.has_value()) << renewed.error().message();
            EXPECT_EQ(*renewed, "Presença renovada no servidor. Sessão remota ainda indisponível.");
        } else {
            ASSERT_FALSE(renewed.has_value()) << c.want;
            EXPECT_EQ(renewed.error().message(), c.want);
        }
        // requests() accumulates across iterations, so back() is this case's request; every
        // heartbeat carries the bearer token and an empty body.
        auto request = server.requests().back();
        EXPECT_EQ(request.target, "/quillmora/api/v1/devices/heartbeat.php");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + presenceToken);
        EXPECT_TRUE(request.body.empty());
    }
    // The fixture identity has no registration fields, so the call fails before any traffic.
    auto unregistered = sendHeartbeat(settings, identity);
    ASSERT_FALSE(unregistered.has_value());
    EXPECT_EQ(unregistered.error().message(), "registre este computador primeiro");
    EXPECT_EQ(server.requests().size(), std::size(cases));  // nothing sent for it
}

}  // namespace
}  // namespace quillmora
