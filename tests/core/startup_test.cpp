/*
 * Checks how start-up reacts to each combination of stored device identity and account session.
 * For each case a fresh fixture writes the files and loadStoredState reads them. reportLoadErrors
 * posts at most one report, and firstOperation picks which server call comes first. A second test
 * runs startFirstOperation after an identity load failure and checks that its refusal replaces the
 * start-up report.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "storage/account_session.h"
#include "storage/device_identity.h"
#include "tests/core/core_fixture.h"

namespace quillmora {
namespace {

using testing::CoreFixture;

// What a case leaves on disk: no file, a file from a fresh create, one with server-assigned
// fields, or a short file that cannot be decoded. Sessions only use none, registered and
// unreadable.
enum class Stored { none, unregistered, registered, unreadable };

// The unreadable kind writes raw bytes straight to identityPath, creating its folder first so the
// write works on an empty data folder; the loader then finds a file it cannot decode.
void storeIdentity(const DataFolder& folder, Stored kind) {
    if (kind == Stored::none) return;
    auto path = identityPath(folder);
    ASSERT_TRUE(path.has_value());
    if (kind == Stored::unreadable) {
        std::filesystem::create_directories(path->parent_path());
        std::ofstream(*path, std::ios::binary) << "lixo";
        return;
    }
    auto identity = createIdentity(folder);
    ASSERT_TRUE(identity.has_value()) << identity.error().message();
    // Only the registered kind adds the UUID, ID and presence token; unregistered keeps just what
    // createIdentity produced.
    if (kind == Stored::registered) {
        deviceState registered = *identity;
        registered.DeviceUUID = "123e4567-e89b-12d3-a456-426614174000";
        registered.QuillmoraID = "123456789";
        registered.PresenceToken = std::string(64, 'p');
        ASSERT_TRUE(saveIdentity(folder, registered).has_value());
    }
}

// Any kind other than none or unreadable saves the same verified session, so unregistered and
// registered would store identical data here.
void storeAccount(const DataFolder& folder, Stored kind) {
    if (kind == Stored::none) return;
    if (kind == Stored::unreadable) {
        auto path = accountFile(folder);
        ASSERT_TRUE(path.has_value());
        std::filesystem::create_directories(path->parent_path());
        std::ofstream(*path, std::ios::binary) << "lixo";
        return;
    }
    accountSession session;
    session.Version = 1;
    session.Token = std::string(48, 't');
    session.AccountUUID = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
    session.Email = "pessoa@example.com";
    session.Verified = true;
    ASSERT_TRUE(saveAccount(folder, session).has_value());
}

TEST(Startup, LoadReportAndFirstOperationFollowWhatIsStored) {
    const TextPair none{};
    const TextPair identityReport{"Erro na identidade local.",
                                  "Não exclua o arquivo de identidade; solicite recuperação segura."};
    const TextPair accountReport{"Erro no acesso à sessão da conta.",
                                 "O arquivo de sessão DPAPI não pôde ser lido. Não exclua os dados."};
    // Each row gives the expected report (empty when nothing failed) and first operation. A failed
    // identity does not block account_me when a session loaded, and a failed session still allows
    // heartbeat for a registered identity. An unregistered identity alone yields no operation.
    struct Case {
        Stored identity, account;
        TextPair report;
        const char* first;  // nullptr: none
    } cases[] = {
        {Stored::none, Stored::none, none, nullptr},
        {Stored::unregistered, Stored::none, none, nullptr},
        {Stored::registered, Stored::none, none, "heartbeat"},
        {Stored::registered, Stored::registered, none, "account_me"},
        {Stored::none, Stored::registered, none, "account_me"},
        {Stored::unreadable, Stored::registered, identityReport, "account_me"},
        {Stored::registered, Stored::unreadable, accountReport, "heartbeat"},
        {Stored::unreadable, Stored::unreadable, identityReport, nullptr},
    };
    for (const auto& c : cases) {
        CoreFixture f;
        storeIdentity(f.app->dataFolder, c.identity);
        storeAccount(f.app->dataFolder, c.account);
        loadStoredState(*f.app);
        reportLoadErrors(*f.app);

        // Enum values print as numbers, so an unreadable identity with a registered session traces
        // as 3/2.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.identity) << "/" << static_cast<int>(c.account));
        auto identity = copyIdentity(f.app->state);
        auto account = copyAccount(f.app->state);
        EXPECT_EQ(identity.loadError.has_value(), c.identity == Stored::unreadable);
        // Both unregistered and registered identities load an object; an unreadable file leaves it
        // null beside loadError.
        EXPECT_EQ(identity.identity != nullptr, c.identity == Stored::unregistered || c.identity == Stored::registered);
        EXPECT_EQ(account.loadError.has_value(), c.account == Stored::unreadable);
        EXPECT_EQ(account.account != nullptr, c.account == Stored::registered);
        EXPECT_FALSE(account.validated);  // a stored session waits for the server
        // When both files fail only the identity report sits in the slot, and posted() still holds
        // one entry, so the second failure does not post again.
        EXPECT_EQ(f.app->reports.reportSlot(), c.report);
        EXPECT_EQ(f.ui.posted().size(), c.report == none ? 0u : 1u);

        auto first = firstOperation(f.app->state);
        EXPECT_EQ(first.has_value(), c.first != nullptr);
        if (first && c.first) {
            EXPECT_EQ(*first, c.first);
        }
    }
}

// With the identity unreadable and a session loaded, the first operation is account_me (as in the
// table). Starting it is refused, and the refusal posts a second report whose text is the identity
// load error.
TEST(Startup, FirstOperationIsRefusedWhenTheIdentityCouldNotBeLoaded) {
    CoreFixture f;
    storeIdentity(f.app->dataFolder, Stored::unreadable);
    storeAccount(f.app->dataFolder, Stored::registered);
    loadStoredState(*f.app);
    reportLoadErrors(*f.app);
    startFirstOperation(*f.app);
    f.settle();
    // The refusal of "account_me" replaces the start-up report in the status lines.
    EXPECT_EQ(f.app->reports.reportSlot().title, "Identidade local indisponível.");
    EXPECT_EQ(f.app->reports.reportSlot().text, copyIdentity(f.app->state).loadError->message());
    EXPECT_EQ(f.ui.posted().size(), 2u);
}

}  // namespace
}  // namespace quillmora
