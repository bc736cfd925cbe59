/*
 * Tests saving, loading and deleting the account session, kept as sealed JSON in account.dpapi
 * under the fixture's program folder. A load returns an optional session inside a result. A
 * missing file gives an empty optional, and a record that decodes but breaks a rule gives the
 * inconsistent-session text. Text that does not decode gives the invalid-file text, and a file
 * that cannot be unsealed is reported and left untouched.
 */
#include "storage/account_session.h"

#include <gtest/gtest.h>

#include "tests/storage/storage_fixture.h"

namespace quillmora {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::writeBytes;

constexpr char kInconsistent[] = "sessão local inconsistente";
constexpr char kInvalid[] = "arquivo local da sessão da conta inválido";

struct AccountTest : testing::StorageTest {
    fs::path file = programFolder / "account.dpapi";

    static accountSession session() {
        accountSession s;
        s.Version = 1;
        s.Token = std::string(48, 't');
        s.AccountUUID = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
        s.Name = "Maria José";
        s.Email = "maria@example.com";
        s.Verified = true;
        return s;
    }
};

TEST_F(AccountTest, SavedSessionLoadsBackWithEveryFieldWritten) {
    accountSession s = session();
    s.Name.clear();
    s.Verified = false;
    ASSERT_TRUE(saveAccount(folder, s));
    // Every field is written in a fixed order, the empty name and the false flag included, so
    // empty values are not omitted.
    EXPECT_EQ(unsealed(file), R"({"version":1,"token":")" + s.Token +
                                  R"(","account_uuid":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","name":"",)"
                                  R"("email":"maria@example.com","verified":false})");
    auto loaded = loadAccount(folder);
    // loaded is a result holding an optional session, so both levels are checked before the double
    // dereference.
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error().message());
    EXPECT_EQ(**loaded, s);
}

TEST_F(AccountTest, StoredSessionsAreCheckedOnLoad) {
    auto with = [](auto change) {
        accountSession s = session();
        change(s);
        return s;
    };
    // The token length must fall in 40 to 256, the email must be non-empty and the version exactly
    // 1; an empty name is allowed, and the UUID is checked only for its 36-character length, not
    // its characters.
    struct Case {
        const char* name;
        accountSession stored;
        const char* message;  // nullptr: loads
    } cases[] = {
        {"token de 39", with([](accountSession& s) { s.Token = std::string(39, 't'); }), kInconsistent},
        {"token de 40", with([](accountSession& s) { s.Token = std::string(40, 't'); }), nullptr},
        {"token de 256", with([](accountSession& s) { s.Token = std::string(256, 't'); }), nullptr},
        {"token de 257", with([](accountSession& s) { s.Token = std::string(257, 't'); }), kInconsistent},
        {"token vazio", with([](accountSession& s) { s.Token.clear(); }), kInconsistent},
        {"nome vazio", with([](accountSession& s) { s.Name.clear(); }), nullptr},
        {"e-mail vazio", with([](accountSession& s) { s.Email.clear(); }), kInconsistent},
        {"UUID de 35", with([](accountSession& s) { s.AccountUUID.pop_back(); }), kInconsistent},
        {"UUID de 37", with([](accountSession& s) { s.AccountUUID += "f"; }), kInconsistent},
        {"UUID com outros caracteres", with([](accountSession& s) { s.AccountUUID = std::string(36, 'z'); }), nullptr},
        {"versão 2", with([](accountSession& s) { s.Version = 2; }), kInconsistent},
        {"versão 0", with([](accountSession& s) { s.Version = 0; }), kInconsistent},
    };
    for (const auto& c : cases) {
        // A save never refuses: an over-long token from a login is stored and refused later.
        ASSERT_TRUE(saveAccount(folder, c.stored)) << c.name;
        auto loaded = loadAccount(folder);
        if (c.message == nullptr) {
            ASSERT_TRUE(loaded && *loaded) << c.name << ": " << (loaded ? "" : loaded.error().message());
            EXPECT_EQ(**loaded, c.stored) << c.name;
        } else {
            ASSERT_FALSE(loaded) << c.name;
            EXPECT_EQ(loaded.error().message(), c.message) << c.name;
        }
    }
}

TEST_F(AccountTest, TextThatIsNotTheRecordHidesTheDecoderMessage) {
    // Malformed text, an array, a wrong member type and a string version all give the same fixed
    // message, with the decoder's detail hidden.
    for (const char* json : {"não é JSON", "[1,2]", R"({"version":1,"verified":"sim"})", R"({"version":"1"})"}) {
        writeSealed(file, json);
        auto loaded = loadAccount(folder);
        ASSERT_FALSE(loaded) << json;
        EXPECT_EQ(loaded.error().message(), kInvalid) << json;
    }
}

TEST_F(AccountTest, UnreadableFileIsReportedAndKept) {
    ASSERT_TRUE(saveAccount(folder, session()));
    // Sealing under a different key folder produces bytes that the fixture's folder cannot unseal.
    auto foreign = dpapi(folder.withKeyFolder(temp.path() / "outro-usuario"), asBytes("{}"), true);
    ASSERT_TRUE(foreign);
    struct Case {
        Bytes contents;
        std::string message;
    } cases[] = {
        {*foreign, "sessão salva não pôde ser aberta: proteção do Windows indisponível: "},
        {{}, "sessão salva não pôde ser aberta: dados criptograficos vazios"},
    };
    for (const auto& c : cases) {
        writeBytes(file, c.contents);
        auto loaded = loadAccount(folder);
        ASSERT_FALSE(loaded);
        // Only the prefix is fixed; the platform's reason follows it.
        EXPECT_TRUE(loaded.error().message().starts_with(c.message)) << loaded.error().message();
        // The unreadable file is left exactly as written rather than discarded.
        EXPECT_EQ(readBytes(file), c.contents);
    }
}

TEST_F(AccountTest, DeleteRemovesTheFileAndAcceptsOneAlreadyGone) {
    ASSERT_TRUE(saveAccount(folder, session()));
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(deleteAccount(folder));
    EXPECT_FALSE(fs::exists(file));
    auto loaded = loadAccount(folder);
    ASSERT_TRUE(loaded);
    // After deletion a load succeeds with no session, and deleting the already missing file
    // succeeds too.
    EXPECT_FALSE(*loaded);
    EXPECT_TRUE(deleteAccount(folder));

    fs::create_directories(file / "dentro");  // something that cannot be removed as a file
    auto removed = deleteAccount(folder);
    ASSERT_FALSE(removed);
    // The error names the path and appends the file system's reason.
    EXPECT_TRUE(removed.error().message().starts_with("não foi possível apagar o arquivo " + file.string() + ": "))
        << removed.error().message();
}

}  // namespace
}  // namespace quillmora
