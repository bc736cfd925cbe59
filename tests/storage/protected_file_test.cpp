/*
 * Exercises the shared protected-file save and load path behind the identity, account and
 * vault-like records. The savers() list wraps one save of each record kind with its file name and
 * expected move-failure prefix, so each test loops over the same three cases against the fixture's
 * folder. The tests cover the files and permissions left after saving, a rename blocked by a
 * directory, a protection failure before any move, a base that is a file, folders with no base,
 * dpapi on empty input, and a load error given back unwrapped.
 */
#include "storage/protected_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "storage/account_session.h"
#include "storage/device_identity.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/storage_environment.h"

namespace quillmora {
namespace {

namespace fs = std::filesystem;
using testing::entries;
using testing::readBytes;
using Names = std::set<std::string>;

// A record kept the way the vault keeps its file: the move error passes unchanged and
// the move is not flushed.
constexpr ProtectedFileRule kVaultLike{
    .temporaryPattern = "vault-*.tmp",
    .moveFailure = "",
    .openFailure = "Histórico DPAPI não pôde ser aberto. O arquivo não será sobrescrito",
    .writeThrough = false,
};

// Fills a session with a 64-character token, a 36-character account UUID and an email, and leaves
// the other members at their defaults; the save tests expect saveAccount to accept it.
accountSession someSession() {
    accountSession s;
    s.Version = 1;
    s.Token = std::string(64, 'k');
    s.AccountUUID = std::string(36, 'u');
    s.Email = "a@b.c";
    return s;
}

// One save of each kind of record, with its file name and move-failure prefix.
struct Saver {
    // Name of the file the save writes in the program folder; the move-failure test also uses it
    // for the directory that blocks the rename.
    const char* fileName;
    // Text the error must start with when the final rename fails; the vault-like rule has an empty
    // moveFailure, so its prefix is only the bare move text.
    std::string moveFailurePrefix;
    // Runs one save against the DataFolder it is given, so a test can point it at a folder of its
    // own.
    std::function<Result<void>(const DataFolder&)> save;
};

// One entry per record kind, in the order identity, account, vault-like file.
std::vector<Saver> savers() {
    return {
        {"identity.dpapi", "não foi possível salvar identidade: não foi possível mover ",
         [](const DataFolder& f) -> Result<void> {
             // createIdentity makes and saves the identity; the identity it returns is dropped and
             // only success or the error is kept.
             auto made = createIdentity(f);
             if (!made) return std::unexpected(made.error());
             return {};
         }},
        {"account.dpapi", "não foi possível salvar a sessão: não foi possível mover ",
         [](const DataFolder& f) { return saveAccount(f, someSession()); }},
        {"recent-vault.dpapi", "não foi possível mover ",
         [](const DataFolder& f) {
             // Goes straight to saveProtected with the vault-like rule, writing a minimal
             // version-1 document.
             return saveProtected(f, *f.file("recent-vault.dpapi"), R"({"version":1})", kVaultLike);
         }},
    };
}

struct ProtectedFileTest : testing::StorageTest {};

// Each save runs twice, so the second one replaces an existing file; afterwards only the three
// targets may be present, so no temporary is left behind.
TEST_F(ProtectedFileTest, SavingTwiceLeavesOnlyTheTargetFilesOwnerOnly) {
    for (const auto& saver : savers())
        for (int round = 0; round < 2; ++round) ASSERT_TRUE(saver.save(folder)) << saver.fileName;
    EXPECT_EQ(entries(programFolder), (Names{"account.dpapi", "identity.dpapi", "recent-vault.dpapi"}));
    // Both folders the save created must be owner-only, which is mode 0700.
    for (auto created : {base / "Marrowbeckton", programFolder})
        EXPECT_EQ(fs::status(created).permissions() & fs::perms::mask, fs::perms::owner_all) << created;
    // The account file must be owner read and write only, which is mode 0600.
    EXPECT_EQ(fs::status(programFolder / "account.dpapi").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);

    // Loading back through the same rule shows the vault-like save round-trips its text.
    auto vault = loadProtected(folder, programFolder / "recent-vault.dpapi", kVaultLike);
    ASSERT_TRUE(vault && *vault);
    EXPECT_EQ(**vault, R"({"version":1})");
}

// Each saver gets its own TempFolder and DataFolder, so the blocking directory of one case cannot
// affect the next.
TEST_F(ProtectedFileTest, FailedMoveGivesTheRecordsMessageAndLeavesNoTemporary) {
    for (const auto& saver : savers()) {
        testing::TempFolder own;
        auto computer = DataFolder::at(own.path());
        auto programFolderOf = own.path() / "Marrowbeckton" / "QuillmoraBeta";
        auto neighbour = programFolderOf / "vizinho.dpapi";
        testing::writeBytes(neighbour, asBytes("intacto"));
        auto target = programFolderOf / saver.fileName;
        fs::create_directories(target / "conteudo");  // a rename cannot replace it

        // The target is a non-empty directory, so the save can get as far as the final rename and
        // fail only there.
        auto saved = saver.save(computer);
        ASSERT_FALSE(saved) << saver.fileName;
        const auto& message = saved.error().message();
        EXPECT_TRUE(message.starts_with(saver.moveFailurePrefix)) << message;
        // The message must also name the target, after " para " and before the system's reason.
        EXPECT_NE(message.find(" para " + target.string() + ": "), std::string::npos) << message;
        // Only the target and the neighbour remain, so the temporary written before the failed
        // rename was removed.
        EXPECT_EQ(entries(programFolderOf), (Names{saver.fileName, "vizinho.dpapi"}));
        EXPECT_EQ(entries(target), Names{"conteudo"});
        EXPECT_EQ(asText(readBytes(neighbour)), "intacto");
    }
}

// Saves every record once, so each file has an earlier version to compare against.
TEST_F(ProtectedFileTest, SaveThatFailsBeforeTheMoveKeepsTheEarlierFile) {
    for (const auto& saver : savers()) ASSERT_TRUE(saver.save(folder));
    std::map<std::string, Bytes> before;
    for (const auto& name : entries(programFolder)) before[name] = readBytes(programFolder / name);

    // The master key's folder open to others: the protection refuses to seal.
    auto keyFolder = base / "Marrowbeckton" / "Protect";
    // Mode 0755 gives group and others read and execute on the key folder, which the sealing step
    // checks for.
    fs::permissions(keyFolder, fs::perms(0755));
    for (const auto& saver : savers()) {
        // Every kind of save must fail with the same message, quoting the key folder path.
        auto saved = saver.save(folder);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), "proteção do Windows indisponível: a pasta da chave de proteção " +
                                               keyFolder.string() + " está acessível a outros usuários");
    }
    // Earlier files stay byte-identical and the entry count is unchanged, so sealing failed before
    // anything was written or left over.
    for (const auto& [name, bytes] : before) EXPECT_EQ(readBytes(programFolder / name), bytes) << name;
    EXPECT_EQ(entries(programFolder).size(), before.size());
}

TEST_F(ProtectedFileTest, FolderThatCannotBeMadeFailsWithItsOwnMessage) {
    // A plain file at base means base cannot be created as a directory; the message must name
    // base.
    testing::writeBytes(base, asBytes("um arquivo no lugar da pasta"));
    for (const auto& saver : savers()) {
        auto saved = saver.save(folder);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().message().starts_with("não foi possível criar a pasta " + base.string() + ": "))
            << saved.error().message();
    }
    // The file standing in the way is left untouched.
    EXPECT_EQ(asText(readBytes(base)), "um arquivo no lugar da pasta");
}

TEST_F(ProtectedFileTest, WithoutABaseNothingIsReadOrWrittenAnywhere) {
    testing::ScopedEnvironment environment;
    // With all three variables unset, fromEnvironment also yields a folder with no base, which
    // hasBase checks below.
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) environment.set(name, std::nullopt);
    auto cwd = fs::current_path();
    auto empty = temp.path() / "diretorio-atual";
    fs::create_directory(empty);
    // Moves into an empty folder, so anything written to a relative path by mistake would show up
    // in it.
    fs::current_path(empty);

    const std::string notFound = "LOCALAPPDATA não encontrado";
    // Three ways to reach a baseless folder: default-constructed, at() with an empty path, and
    // fromEnvironment().
    for (const auto& none : {DataFolder(), DataFolder::at({}), DataFolder::fromEnvironment()}) {
        EXPECT_FALSE(none.hasBase());
        std::vector<std::pair<const char*, Result<void>>> outcomes;
        // Turns any Result<T> into Result<void>, keeping the error, so every operation's outcome
        // fits one vector.
        auto asVoid = [](const auto& r) -> Result<void> {
            if (!r) return std::unexpected(r.error());
            return {};
        };
        outcomes.emplace_back("identityPath", asVoid(identityPath(none)));
        outcomes.emplace_back("accountFile", asVoid(accountFile(none)));
        outcomes.emplace_back("loadIdentity", asVoid(loadIdentity(none)));
        outcomes.emplace_back("createIdentity", asVoid(createIdentity(none)));
        outcomes.emplace_back("saveIdentity", saveIdentity(none, deviceState{}));
        outcomes.emplace_back("loadAccount", asVoid(loadAccount(none)));
        outcomes.emplace_back("saveAccount", saveAccount(none, someSession()));
        outcomes.emplace_back("deleteAccount", deleteAccount(none));
        for (const auto& [name, outcome] : outcomes) {
            ASSERT_FALSE(outcome) << name;
            EXPECT_EQ(outcome.error().message(), notFound) << name;
        }
        // dpapi wraps the same text in its own "proteção do Windows indisponível: " prefix.
        auto sealed = dpapi(none, asBytes("x"), true);
        ASSERT_FALSE(sealed);
        EXPECT_EQ(sealed.error().message(), "proteção do Windows indisponível: LOCALAPPDATA não encontrado");
    }
    fs::current_path(cwd);
    EXPECT_TRUE(entries(empty).empty());
    // temp holds only the created folder, so nothing, not even base, was made by any call.
    EXPECT_EQ(entries(temp.path()), Names{"diretorio-atual"});
}

TEST_F(ProtectedFileTest, DpapiRefusesEmptyInputBothWays) {
    for (bool protect : {true, false}) {
        // The empty input is refused with the same message whether sealing or opening.
        auto out = dpapi(folder, {}, protect);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message(), "dados criptograficos vazios");
    }
    EXPECT_FALSE(fs::exists(base));  // refused before the protection was reached

    // A non-empty text, accented character included, seals and opens back to the same text.
    auto sealed = dpapi(folder, asBytes("olá"), true);
    ASSERT_TRUE(sealed);
    auto opened = dpapi(folder, *sealed, false);
    ASSERT_TRUE(opened);
    EXPECT_EQ(asText(*opened), "olá");
}

TEST_F(ProtectedFileTest, LoadWithAMessageWithoutWrappingGivesItAsIs) {
    auto path = programFolder / "recent-vault.dpapi";
    // Unsealed bytes stand where the sealed vault-like file should be.
    testing::writeBytes(path, asBytes("danificado"));
    auto loaded = loadProtected(folder, path, kVaultLike);
    ASSERT_FALSE(loaded);
    // The rule's openFailure is given as the whole message, with nothing wrapped around it.
    EXPECT_EQ(loaded.error().message(), "Histórico DPAPI não pôde ser aberto. O arquivo não será sobrescrito");
    // A file that cannot be opened is left as it was.
    EXPECT_EQ(asText(readBytes(path)), "danificado");
}

}  // namespace
}  // namespace quillmora
