/*
 * Tests the remote vault's public operations against the sealed file recent-vault.dpapi in the
 * fixture's program folder. times() feeds a fixed sequence of time texts as a TimeSource,
 * vaultWith and withHistory build vaults that differ from the defaults, and everyOperation() wraps
 * every operation as a Result<void>, so one loop can check them all. The fixture's load() reads
 * the vault while holding vaultMu, as the direct loadVault and saveVault calls below also do. The
 * cases cover defaults without a file, a missing base, bad files that are never overwritten, the
 * exact saved text, history order and cap, pinning, password length and unattended settings.
 */
#include "storage/remote_vault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/storage/storage_fixture.h"

namespace quillmora {
namespace {

namespace fs = std::filesystem;
using testing::entries;
using testing::readBytes;
using testing::writeBytes;

// The vault-like rule's open failure, expected whenever the sealed file cannot be opened at all.
constexpr char kUnreadable[] = "Histórico DPAPI não pôde ser aberto. O arquivo não será sobrescrito";
// Expected when the file opens but its text is not an acceptable vault document.
constexpr char kInvalid[] = "Histórico protegido está inválido";
// trustedPeer's error when the presented fingerprint differs from the stored pin.
constexpr char kAlert[] =
    "ALERTA: fingerprint do dispositivo foi alterado. Revogue ou valide a identidade antes de prosseguir";

// Two different fingerprints of the 64-character length pinPeer requires.
const std::string kFingerprintA(64, 'a');
const std::string kFingerprintB(64, 'b');

template <class T>
Result<void> discard(const Result<T>& result) {
    // Keeps only success or the error, so operations with different result types fit one Operation
    // signature.
    if (!result) return std::unexpected(result.error());
    return {};
}

// Gives the listed time texts one after the other.
TimeSource times(std::vector<std::string> texts) {
    // The counter lives in a shared_ptr because the lambda is not mutable and may be copied; every
    // copy advances the same position, and at() throws once the list runs out.
    auto next = std::make_shared<std::size_t>(0);
    return [texts = std::move(texts), next] { return texts.at((*next)++); };
}

// The defaults with one change.
template <class Change>
remoteVault vaultWith(Change change) {
    remoteVault vault;
    change(vault);
    return vault;
}

remoteVault withHistory(std::vector<recentConnection> history) {
    // The history is moved into the vault inside the change, which runs before vaultWith returns.
    return vaultWith([&](remoteVault& v) { v.History = std::move(history); });
}

struct Operation {
    const char* name;
    std::function<Result<void>(const DataFolder&)> run;
};

// Every public operation of the vault, with arguments that pass their own checks.
std::vector<Operation> everyOperation() {
    // Arguments are valid by the tests below: nine-digit ID, 64-character fingerprint, an
    // 18-character password within 16 to 128.
    return {
        {"rememberConnection", [](const DataFolder& f) { return rememberConnection(f, "123456789", "PC da sala"); }},
        {"recentConnections", [](const DataFolder& f) { return discard(recentConnections(f)); }},
        {"trustedPeer", [](const DataFolder& f) { return discard(trustedPeer(f, "123456789", kFingerprintA)); }},
        {"pinPeer", [](const DataFolder& f) { return pinPeer(f, "123456789", kFingerprintA); }},
        {"saveRemotePassword",
         [](const DataFolder& f) { return saveRemotePassword(f, "123456789", "Senha-De-Acesso-16"); }},
        {"clearRemotePassword", [](const DataFolder& f) { return clearRemotePassword(f, "123456789"); }},
        {"savedPassword", [](const DataFolder& f) { return discard(savedPassword(f, "123456789")); }},
        {"unattendedSetting", [](const DataFolder& f) { return discard(unattendedSetting(f)); }},
    };
}

struct VaultTest : testing::StorageTest {
    fs::path file = programFolder / "recent-vault.dpapi";

    remoteVault load() {
        std::scoped_lock lock(vaultMu);
        auto vault = loadVault(folder);
        EXPECT_TRUE(vault) << vault.error().message();
        // A failed load has already recorded a test failure; returning defaults lets the test go
        // on.
        return vault ? *vault : remoteVault{};
    }
};

TEST_F(VaultTest, WithoutAFileReadsGiveDefaultsAndCreateNothing) {
    auto history = recentConnections(folder);
    ASSERT_TRUE(history) << history.error().message();
    EXPECT_TRUE(history->empty());
    auto password = savedPassword(folder, "123456789");
    ASSERT_TRUE(password);
    EXPECT_EQ(*password, "");
    auto settings = unattendedSetting(folder);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(*settings);
    auto trusted = trustedPeer(folder, "123456789", kFingerprintA);
    ASSERT_TRUE(trusted);
    EXPECT_FALSE(*trusted);
    // Reading with no file must equal a default-constructed vault.
    EXPECT_EQ(load(), remoteVault{});
    // Reads alone must not create base or any folder below it.
    EXPECT_FALSE(fs::exists(base));
}

TEST_F(VaultTest, WithoutABaseEveryOperationFails) {
    DataFolder nowhere;
    auto path = vaultPath(nowhere);
    ASSERT_FALSE(path);
    // A baseless folder gives this message for the path and for every operation.
    EXPECT_EQ(path.error().message(), "LOCALAPPDATA indisponível");
    // With a base, the path is the fixture's program folder plus recent-vault.dpapi.
    EXPECT_EQ(*vaultPath(folder), file);
    for (const auto& operation : everyOperation()) {
        auto result = operation.run(nowhere);
        ASSERT_FALSE(result) << operation.name;
        EXPECT_EQ(result.error().message(), "LOCALAPPDATA indisponível") << operation.name;
    }
}

TEST_F(VaultTest, FileThatCannotBeReadIsNeverOverwritten) {
    // Sealed under a different key folder, so this folder's key cannot open it.
    auto foreign = dpapi(folder.withKeyFolder(temp.path() / "outro-usuario"), asBytes(R"({"version":1})"), true);
    ASSERT_TRUE(foreign);
    // Seals text with this folder's key; a failure is recorded and gives empty bytes.
    auto sealed = [&](std::string_view json) {
        auto bytes = dpapi(folder, asBytes(json), true);
        EXPECT_TRUE(bytes);
        return bytes ? *bytes : Bytes{};
    };
    struct Case {
        const char* name;
        Bytes contents;
        const char* message;
    } cases[] = {
        {"bytes sem proteção", toBytes(R"({"version":1})"), kUnreadable},
        {"arquivo vazio", {}, kUnreadable},
        {"de outro usuário", *foreign, kUnreadable},
        {"não é JSON", sealed("{\"version\":1,"), kInvalid},
        {"versão 2", sealed(R"({"version":2})"), kInvalid},
        {"versão 0", sealed(R"({"version":0})"), kInvalid},
        {"versão em texto", sealed(R"({"version":"1"})"), kInvalid},
        {"histórico de tipo errado", sealed(R"({"history":{}})"), kInvalid},
        {"pin de tipo errado", sealed(R"({"pins":{"123456789":7}})"), kInvalid},
        {"configuração de tipo errado", sealed(R"({"unattended":{"enabled":"sim"}})"), kInvalid},
    };
    // For each bad file, every operation, including those that save, fails with that case's
    // message; the first three cases cannot be opened, the rest open but hold an unacceptable
    // document.
    for (const auto& c : cases) {
        writeBytes(file, c.contents);
        for (const auto& operation : everyOperation()) {
            auto result = operation.run(folder);
            ASSERT_FALSE(result) << c.name << ", " << operation.name;
            EXPECT_EQ(result.error().message(), c.message) << c.name << ", " << operation.name;
        }
        // Nothing was rewritten, and no temporary was left next to the file.
        EXPECT_EQ(readBytes(file), c.contents) << c.name;
        EXPECT_EQ(entries(programFolder), std::set<std::string>{"recent-vault.dpapi"}) << c.name;
    }
}

TEST_F(VaultTest, OtherReadAndSaveErrorsPassUnchanged) {
    // Something that is not a file where the vault should be: the read's own error.
    fs::create_directories(file / "dentro");
    for (const auto& operation : everyOperation()) {
        auto result = operation.run(folder);
        ASSERT_FALSE(result) << operation.name;
        EXPECT_TRUE(result.error().message().starts_with("não foi possível ler o arquivo " + file.string() + ": "))
            << operation.name << ": " << result.error().message();
    }
    fs::remove_all(file);

    // A file where the protection keeps its key: the load finds no vault, the save's
    // protection fails and nothing is written.
    writeBytes(base / "Marrowbeckton" / "Protect", asBytes("não é uma pasta"));
    // With no vault file the load gives defaults; the pin then fails while sealing, because the
    // key folder path is a file.
    auto pinned = pinPeer(folder, "123456789", kFingerprintA);
    ASSERT_FALSE(pinned);
    EXPECT_TRUE(pinned.error().message().starts_with("proteção do Windows indisponível: ")) << pinned.error().message();
    // Nothing at all is written, not even a temporary.
    EXPECT_TRUE(entries(programFolder).empty());
}

TEST_F(VaultTest, AbsentAndNullMembersKeepTheDefaults) {
    struct Case {
        const char* stored;
        remoteVault want;
    } cases[] = {
        {"{}", remoteVault{}},
        {"null", remoteVault{}},
        {R"({"version":null,"history":null,"pins":null,"saved_passwords":null,"unattended":null,"novo":[1]})",
         remoteVault{}},
        {R"({"version":1,"history":[],"pins":{"123456789":""}})",
         vaultWith([](remoteVault& v) {
             // An empty but present history, which differs from an absent one that stays null.
             v.History.emplace();
             // An empty stored pin is loaded as stored, not dropped.
             v.Pins = {{"123456789", ""}};
         })},
        {R"({"unattended":{"enabled":false,"iterations":600000}})",
         vaultWith([](remoteVault& v) { v.Unattended.emplace().Iterations = 600000; })},
    };
    for (const auto& c : cases) {
        // writeSealed seals the given text into the file, as a save would.
        writeSealed(file, c.stored);
        EXPECT_EQ(load(), c.want) << c.stored;
    }

    // Null maps and a never-filled history are written back as {} and null.
    writeSealed(file, R"({"history":null,"pins":null,"saved_passwords":null})");
    ASSERT_TRUE(clearRemotePassword(folder, "123456789"));
    // The maps come back as {}, the never-filled history stays null and the absent unattended key
    // is left out.
    EXPECT_EQ(unsealed(file), R"({"version":1,"history":null,"pins":{},"saved_passwords":{}})");
}

TEST_F(VaultTest, SavedTextIsCompactWithKeysInOrderAndMapsInByteOrder) {
    // Inserted out of order; the text must list keys in byte order, "055..." before "555..." and
    // "100..." before "900...".
    ASSERT_TRUE(pinPeer(folder, "900000000", kFingerprintB));
    ASSERT_TRUE(pinPeer(folder, "100000000", kFingerprintA));
    ASSERT_TRUE(saveRemotePassword(folder, "555555555", "Frase \"secreta\" ç 1"));
    ASSERT_TRUE(saveRemotePassword(folder, "055555555", "Outra-Senha-Longa-2"));
    // Quotes are escaped and the accented character is written as is.
    EXPECT_EQ(unsealed(file), R"({"version":1,"history":null,"pins":{"100000000":")" + kFingerprintA +
                                  R"(","900000000":")" + kFingerprintB +
                                  R"("},"saved_passwords":{"055555555":"Outra-Senha-Longa-2",)"
                                  R"("555555555":"Frase \"secreta\" ç 1"}})");

    // Empty name: the saved entry carries no "name" key, as want shows.
    ASSERT_TRUE(rememberConnection(folder, "123456789", "", times({"2025-03-04T10:20:30-03:00"})));
    ASSERT_TRUE(rememberConnection(folder, "987654321", "Notebook", times({"2025-03-04T10:20:31-03:00"})));
    {
        // Edits the vault directly under the lock to empty the maps and add full unattended
        // settings, then saves it.
        std::scoped_lock lock(vaultMu);
        auto vault = loadVault(folder);
        ASSERT_TRUE(vault);
        vault->Pins.clear();
        vault->SavedPasswords.clear();
        vault->Unattended = unattendedSettings{.Enabled = true,
                                               .Salt = std::string(32, '5'),
                                               .Verifier = std::string(64, 'f'),
                                               .Iterations = 600000,
                                               .AllowControl = false};
        ASSERT_TRUE(saveVault(folder, *vault));
    }
    // Newest time first; members are written in the order version, history, pins, saved_passwords,
    // unattended.
    std::string want =
        R"({"version":1,"history":[{"id":"987654321","name":"Notebook","last_connect":"2025-03-04T10:20:31-03:00",)"
        R"("successful":1},{"id":"123456789","last_connect":"2025-03-04T10:20:30-03:00","successful":1}],)"
        R"("pins":{},"saved_passwords":{},"unattended":{"enabled":true,"salt":")" +
        std::string(32, '5') + R"(","verifier":")" + std::string(64, 'f') +
        R"(","iterations":600000,"allow_control":false}})";
    EXPECT_EQ(unsealed(file), want);
    auto decoded = decodeVault(want);
    ASSERT_TRUE(decoded);
    // Decoding the exact text and encoding it again gives it back unchanged.
    EXPECT_EQ(encodeVault(*decoded), want);
    EXPECT_EQ(entries(programFolder), std::set<std::string>{"recent-vault.dpapi"});
}

TEST_F(VaultTest, RememberingAKnownIDRefreshesItsEntry) {
    // Four texts, used in order by the four remember calls below.
    auto clock = times({"2025-03-04T10:00:00-03:00", "2025-03-04T11:00:00-03:00", "2025-03-04T12:00:00-03:00",
                        "2025-03-04T13:00:00-03:00"});
    ASSERT_TRUE(rememberConnection(folder, "111111111", "Notebook", clock));
    ASSERT_TRUE(rememberConnection(folder, "222222222", "", clock));
    // An empty name keeps "Notebook"; the entry moves to the front with the third time and count
    // 2.
    ASSERT_TRUE(rememberConnection(folder, "111111111", "", clock));
    auto history = recentConnections(folder);
    ASSERT_TRUE(history);
    EXPECT_EQ(*history, (std::vector<recentConnection>{{"111111111", "Notebook", "2025-03-04T12:00:00-03:00", 2},
                                                       {"222222222", "", "2025-03-04T11:00:00-03:00", 1}}));

    // A non-empty name replaces the old one and the count rises to 3.
    ASSERT_TRUE(rememberConnection(folder, "111111111", "Desktop", clock));
    history = recentConnections(folder);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->front(), (recentConnection{"111111111", "Desktop", "2025-03-04T13:00:00-03:00", 3}));

    // Eight digits, ten digits, a letter, empty and nine non-ASCII digits are all refused, so only
    // nine ASCII digits pass.
    for (const char* id : {"12345678", "1234567890", "12345678a", "", "١٢٣٤٥٦٧٨٩"}) {
        auto remembered = rememberConnection(folder, id, "x", clock);
        ASSERT_FALSE(remembered) << id;
        EXPECT_EQ(remembered.error().message(), "ID inválido") << id;
    }
    // Refused IDs leave the history at two entries.
    EXPECT_EQ(recentConnections(folder)->size(), 2u);
}

TEST_F(VaultTest, TheFortyFirstDistinctIDDropsTheSmallestTimeText) {
    std::vector<std::string> texts;
    // Seconds 00 to 40 are zero-padded, so text order matches time order.
    for (int i = 0; i <= 40; ++i)
        texts.push_back("2025-01-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "-03:00");
    auto clock = times(texts);
    for (int i = 0; i <= 40; ++i) ASSERT_TRUE(rememberConnection(folder, std::to_string(100000000 + i), "", clock));
    auto history = recentConnections(folder);
    ASSERT_TRUE(history);
    // Forty-one distinct IDs leave the cap of 40.
    ASSERT_EQ(history->size(), 40u);
    for (std::size_t k = 0; k < 40; ++k) {
        // k = 0 is 100000040 with texts[40]; k = 39 is 100000001, so 100000000, the one with the
        // smallest text, was dropped.
        EXPECT_EQ((*history)[k].ID, std::to_string(100000040 - k)) << k;
        EXPECT_EQ((*history)[k].LastConnect, texts[40 - k]) << k;
    }
}

TEST(HistoryRule, OrdersByTimeTextAndKeepsTheFortyGreatest) {
    // Entries with an empty name and a count of 1.
    auto entry = [](std::string id, std::string time) { return recentConnection{std::move(id), "", std::move(time), 1}; };
    auto ids = [](const remoteVault& vault) {
        std::vector<std::string> out;
        for (const auto& c : *vault.History) out.push_back(c.ID);
        return out;
    };

    // Compared as text, not as instants: 10:00-03:00 is later than 12:00Z but sorts after it.
    remoteVault vault = withHistory({entry("111111111", "2025-03-04T12:00:00Z")});
    addToHistory(vault, "222222222", "", "2025-03-04T10:00:00-03:00");
    EXPECT_EQ(ids(vault), (std::vector<std::string>{"111111111", "222222222"}));

    // Equal texts keep their previous order; the new entry comes after.
    addToHistory(vault, "333333333", "", "2025-03-04T12:00:00Z");
    EXPECT_EQ(ids(vault), (std::vector<std::string>{"111111111", "333333333", "222222222"}));

    // A full history: a new entry with the smallest text is itself the one dropped.
    remoteVault full = withHistory({});
    for (int i = 0; i < 40; ++i) full.History->push_back(entry(std::to_string(500000000 + i), "2025-06-01T00:00:00Z"));
    // The new entry sorts last and is cut at 40, so the old forty stay, 500000039 at the back.
    addToHistory(full, "999999999", "", "2025-01-01T00:00:00Z");
    EXPECT_EQ(full.History->size(), 40u);
    EXPECT_EQ(full.History->back().ID, "500000039");
    // The earlier 999999999 was dropped, so this is a new entry: it goes first and pushes out
    // 500000039.
    addToHistory(full, "999999999", "", "2025-07-01T00:00:00Z");
    EXPECT_EQ(full.History->size(), 40u);
    EXPECT_EQ(full.History->front(), entry("999999999", "2025-07-01T00:00:00Z"));
    EXPECT_EQ(full.History->back().ID, "500000038");

    // A count read from a file at its largest value stays there instead of overflowing.
    remoteVault top = withHistory({{"111111111", "A", "2025", std::numeric_limits<std::int64_t>::max()}});
    // Refreshing the same ID with a later text would add one to the count.
    addToHistory(top, "111111111", "", "2026");
    EXPECT_EQ(top.History->front().Successful, std::numeric_limits<std::int64_t>::max());
}

TEST_F(VaultTest, PinsAreSetOnFirstUseAndNeverReplaced) {
    // Bad IDs and fingerprints of 63, 65 and 0 characters all give the same fingerprint message.
    for (const auto& [id, fingerprint] : std::vector<std::pair<std::string, std::string>>{
             {"12345678", kFingerprintA},
             {"12345678a", kFingerprintA},
             {"123456789", std::string(63, 'a')},
             {"123456789", std::string(65, 'a')},
             {"123456789", ""}}) {
        auto pinned = pinPeer(folder, id, fingerprint);
        ASSERT_FALSE(pinned) << id << " " << fingerprint.size();
        EXPECT_EQ(pinned.error().message(), "Fingerprint inválido");
    }
    // Refused pins create no folder.
    EXPECT_FALSE(fs::exists(base));

    // The characters are not examined, only the length.
    std::string odd(64, 'Z');
    ASSERT_TRUE(pinPeer(folder, "123456789", odd));
    EXPECT_TRUE(*trustedPeer(folder, "123456789", odd));

    ASSERT_TRUE(pinPeer(folder, "111111111", kFingerprintA));
    auto before = readBytes(file);
    ASSERT_TRUE(pinPeer(folder, "111111111", kFingerprintA));
    EXPECT_NE(readBytes(file), before);  // rewritten: every seal has a fresh nonce
    before = readBytes(file);

    // A second fingerprint for a pinned ID is refused and leaves the file byte-identical.
    auto changed = pinPeer(folder, "111111111", kFingerprintB);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "identidade do ID 111111111 foi alterada. Pinning bloqueou o acesso");
    EXPECT_EQ(readBytes(file), before);

    struct Case {
        const char* id;
        const std::string& fingerprint;
        std::optional<bool> trusted;  // nullopt: the alert
    } cases[] = {
        {"111111111", kFingerprintA, true},
        {"111111111", kFingerprintB, std::nullopt},
        {"222222222", kFingerprintA, false},
        {"nem um ID", kFingerprintA, false},
    };
    // A wrong fingerprint for a pinned ID gives the alert; an unpinned or malformed ID gives
    // false, not an error.
    for (const auto& c : cases) {
        auto trusted = trustedPeer(folder, c.id, c.fingerprint);
        if (c.trusted) {
            ASSERT_TRUE(trusted) << c.id << ": " << trusted.error().message();
            EXPECT_EQ(*trusted, *c.trusted) << c.id;
        } else {
            ASSERT_FALSE(trusted) << c.id;
            EXPECT_EQ(trusted.error().message(), kAlert);
        }
    }
}

TEST_F(VaultTest, AnEmptyStoredPinCountsAsNone) {
    // A stored empty pin.
    writeSealed(file, R"({"pins":{"111111111":""}})");
    auto trusted = trustedPeer(folder, "111111111", kFingerprintB);
    ASSERT_TRUE(trusted);
    // An empty pin is not compared, so trustedPeer gives false.
    EXPECT_FALSE(*trusted);
    // pinPeer replaces the empty pin instead of reporting a changed identity.
    ASSERT_TRUE(pinPeer(folder, "111111111", kFingerprintB));
    EXPECT_EQ(load().Pins, (std::map<std::string, std::string>{{"111111111", kFingerprintB}}));
}

TEST_F(VaultTest, SavedPasswordsAreCheckedInBytesAndKeptAsTyped) {
    const std::string accented8 = "áéíóúãõç";  // 8 letters, 16 bytes
    struct Case {
        const char* id;
        std::string password;
        const char* message;  // nullptr: saved
    } cases[] = {
        {"123456789", std::string(15, 'x'), "a senha de acesso deve ter entre 16 e 128 caracteres"},
        {"123456789", std::string(16, 'x'), nullptr},
        {"123456789", std::string(128, 'x'), nullptr},
        {"123456789", std::string(129, 'x'), "a senha de acesso deve ter entre 16 e 128 caracteres"},
        {"123456789", accented8, nullptr},
        {"123456789", "áéíóúãõ", "a senha de acesso deve ter entre 16 e 128 caracteres"},
        {"12345678", std::string(16, 'x'), "ID Quillmora inválido"},
        {"12345678", std::string(3, 'x'), "ID Quillmora inválido"},  // the ID is checked first
    };
    // Last accepted password; a refused save must leave it in place.
    std::string last;
    for (const auto& c : cases) {
        auto saved = saveRemotePassword(folder, c.id, c.password);
        if (c.message == nullptr) {
            ASSERT_TRUE(saved) << c.password << ": " << saved.error().message();
            last = c.password;
        } else {
            ASSERT_FALSE(saved) << c.password;
            EXPECT_EQ(saved.error().message(), c.message) << c.password;
        }
        // After every case the stored password is the last one accepted.
        EXPECT_EQ(*savedPassword(folder, "123456789"), last) << c.password;
    }
    // Leading and trailing spaces are kept, not trimmed.
    ASSERT_TRUE(saveRemotePassword(folder, "987654321", " Outra senha, com espaços "));
    EXPECT_EQ(*savedPassword(folder, "987654321"), " Outra senha, com espaços ");
    // An ID with nothing saved gives an empty text.
    EXPECT_EQ(*savedPassword(folder, "000000000"), "");

    ASSERT_TRUE(clearRemotePassword(folder, "123456789"));
    EXPECT_EQ(*savedPassword(folder, "123456789"), "");
    EXPECT_EQ(*savedPassword(folder, "987654321"), " Outra senha, com espaços ");

    // Clearing what is not there still rewrites the file.
    auto before = readBytes(file);
    ASSERT_TRUE(clearRemotePassword(folder, "123456789"));
    EXPECT_NE(readBytes(file), before);
    // Clearing removes the ID's key instead of storing an empty one.
    EXPECT_EQ(load().SavedPasswords, (std::map<std::string, std::string>{{"987654321", " Outra senha, com espaços "}}));
}

TEST_F(VaultTest, OnlyEnabledSettingsCountAsConfigured) {
    // The full settings the third case stores and expects back.
    unattendedSettings stored{.Enabled = true,
                              .Salt = std::string(32, '0'),
                              .Verifier = std::string(64, '1'),
                              .Iterations = 600000,
                              .AllowControl = true};
    struct Case {
        std::string json;
        std::optional<unattendedSettings> want;
    } cases[] = {
        {R"({"version":1})", std::nullopt},
        {R"({"unattended":{"enabled":false,"salt":"00000000000000000000000000000000","iterations":600000}})",
         std::nullopt},
        {R"({"unattended":{"enabled":true,"salt":")" + stored.Salt + R"(","verifier":")" + stored.Verifier +
             R"(","iterations":600000,"allow_control":true}})",
         stored},
    };
    for (const auto& c : cases) {
        // A missing block or one with enabled false gives nullopt; only enabled true gives the
        // stored settings.
        writeSealed(file, c.json);
        auto settings = unattendedSetting(folder);
        ASSERT_TRUE(settings) << c.json;
        EXPECT_EQ(*settings, c.want) << c.json;
    }
}

}  // namespace
}  // namespace quillmora
