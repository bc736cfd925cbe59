/*
 * Exercises runOperation and its helpers. The tests cover the argument count rule, refusal of a
 * second operation while operationMu is held, the load error every operation reports when the
 * stored identity cannot be read, silence on an unknown name, and a check run through
 * asyncOperation. Several tests end with try_lock on operationMu to show the dispatcher left the
 * mutex free.
 */
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/startup.h"
#include "storage/device_identity.h"
#include "tests/core/core_fixture.h"
#include "tests/support/https_fixture.h"

namespace quillmora {
namespace {

using testing::CoreFixture;

// Login takes exactly two arguments and request_remote exactly one. A wrong count gives that many
// empty strings, and other names get no arguments at all.
TEST(OperationArguments, CountRuleForLoginAndRequestRemote) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* name;
        Args given;
        Args want;
    } cases[] = {
        {"login", {"a@b.c", "senha"}, {"a@b.c", "senha"}},
        {"login", {"a@b.c"}, {"", ""}},
        {"login", {"a", "b", "c"}, {"", ""}},
        {"request_remote", {"123456789"}, {"123456789"}},
        {"request_remote", {}, {""}},
        {"request_remote", {"1", "2"}, {""}},
        {"check", {"ignorado"}, {}},
        {"Login", {"a", "b"}, {}},  // names are case-sensitive
    };
    for (const auto& c : cases) EXPECT_EQ(operationArguments(c.name, c.given), c.want) << c.name;
}

TEST(Dispatcher, ASecondOperationWhileOneRunsIsRefusedAndLeavesTheTokenAlone) {
    CoreFixture f;
    // Holding the mutex here makes runOperation find it taken, so the refusal report is the only
    // message posted.
    std::unique_lock running(f.app->state.operationMu);  // an operation in progress
    runOperation(*f.app, "check", {});
    EXPECT_EQ(f.app->reports.reportSlot(),
              (TextPair{"Já existe uma operação em andamento.",
                        "Aguarde a conclusão antes de repetir a solicitação."}));
    EXPECT_EQ(f.ui.posted().size(), 1u);
    running.unlock();
    // The refused task did not release someone else's token, nor keep it.
    EXPECT_TRUE(f.app->state.operationMu.try_lock());
    f.app->state.operationMu.unlock();
}

TEST(Dispatcher, WithAnUnreadableIdentityEveryOperationReportsTheLoadError) {
    CoreFixture f;
    auto path = identityPath(f.app->dataFolder);
    ASSERT_TRUE(path.has_value());
    std::filesystem::create_directories(path->parent_path());
    // Writes plain text where the protected identity file belongs, so loadStoredState records a
    // decryption error instead of an identity.
    std::ofstream(*path, std::ios::binary) << "não é um arquivo protegido";
    loadStoredState(*f.app);
    auto loadError = copyIdentity(f.app->state).loadError;
    ASSERT_TRUE(loadError.has_value());
    EXPECT_EQ(loadError->message().rfind("identidade existe mas não foi possível descriptografá-la: ", 0), 0u);

    // The list includes an unknown name. Under a load error even that reports, unlike the silent
    // case in the next test.
    for (const char* name : {"check", "register", "heartbeat", "account_me", "login", "request_remote",
                             "end_remote", "operacao_desconhecida"}) {
        // Clears the slot before each run, so a report left by the previous name cannot satisfy
        // the check.
        f.app->reports.report("", "");
        runOperation(*f.app, name, {});
        EXPECT_EQ(f.app->reports.reportSlot(), (TextPair{"Identidade local indisponível.", loadError->message()}))
            << name;
    }
    EXPECT_TRUE(f.app->state.operationMu.try_lock());  // released on the way out
    f.app->state.operationMu.unlock();
}

TEST(Dispatcher, AnUnknownNameDoesNothing) {
    CoreFixture f;
    runOperation(*f.app, "check_all", {});
    runOperation(*f.app, "", {});
    EXPECT_TRUE(f.ui.posted().empty());
    EXPECT_TRUE(f.app->state.operationMu.try_lock());
    f.app->state.operationMu.unlock();
}

TEST(Dispatcher, CheckReportsTheServerCheckFromABackgroundTask) {
    testing::ClosedPort closed;
    Settings settings = builtInSettings();
    // Pointing the server at a port where nothing listens makes the HTTPS check fail without a
    // real server.
    settings.serverHost = "127.0.0.1:" + std::to_string(closed.port());
    CoreFixture f(settings);
    // asyncOperation hands the work to a background task, so settle waits for it before the slot
    // is read.
    asyncOperation(*f.app, "check", {});
    f.settle();
    EXPECT_EQ(f.app->reports.reportSlot(), (TextPair{"Falha HTTPS", "Confira internet, DNS e certificado TLS."}));
    ASSERT_EQ(f.ui.posted().size(), 1u);
    EXPECT_EQ(f.ui.posted()[0].message, msgReport);
}

}  // namespace
}  // namespace quillmora
