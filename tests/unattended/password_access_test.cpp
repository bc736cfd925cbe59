/*
 * Tests the unattended-access password rules and the vault operations that store, report and
 * remove its settings. The table test checks the length and strength messages, including how
 * accented letters, digits from other scripts, titlecase letters, superscripts and invalid bytes
 * are counted. The fixture tests work on a sealed vault file in the storage fixture's folder. They
 * check the stored salt and verifier, that pins and saved passwords survive, and that refused
 * passwords or unreadable vaults leave files untouched.
 */
#include "unattended/password_access.h"

#include <gtest/gtest.h>

#include <string>

#include "common/crypto.h"
#include "storage/remote_vault.h"
#include "tests/storage/storage_fixture.h"
#include "unattended/verifier.h"

namespace quillmora {
namespace {

namespace fs = std::filesystem;

// Expected error texts, compared exactly with the messages that are returned.
constexpr char kLength[] = "senha deve ter 16 a 128 caracteres";
constexpr char kWeak[] = "use 16+ caracteres misturando letras, números e símbolos, ou uma frase longa de 24+ caracteres";

// Turns pairs of hex digits into bytes, e.g. "0aff" gives {10, 255}; a trailing odd digit is
// dropped.
Bytes unhex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// An empty string also passes, which is why the tests check the size first.
bool lowercaseHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// As the case names show, length is counted in bytes from 16 to 128. Three character classes pass,
// two do not, and an all-lowercase phrase passes only at 24 bytes with at least two spaces. E.g.
// "Ááááááá1" has 8 characters but 7 × 2 + 1 = 15 bytes.
TEST(CheckUnattendedPassword, LengthAndStrengthRules) {
    struct Case {
        const char* name;
        std::string password;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"15 bytes, quatro classes", "Abcdefghijk12!x", kLength},
        {"16 bytes: maiúsculas, minúsculas e dígitos", "Abcdefghijklmn12", nullptr},
        {"as mesmas letras sem dígitos", "Abcdefghijklmnop", kWeak},
        {"só minúsculas", "abcdefghijklmnop", kWeak},
        {"minúsculas, dígitos e símbolo", "abcdefghijklm12!", nullptr},
        {"128 bytes", "Aa1" + std::string(125, 'x'), nullptr},
        {"129 bytes", "Aa1" + std::string(126, 'x'), kLength},
        {"frase minúscula de 24 com dois espaços", "correto cavalo bateriaaa", nullptr},
        {"frase minúscula de 24 com um espaço", "corretocavalo bateriaaaa", kWeak},
        {"frase minúscula de 23 com três espaços", "um dois tres quatrocinc", kWeak},
        // Accented letters count in their case, and as two bytes each.
        {"acentos: 8 caracteres, 15 bytes", "Ááááááá1", kLength},
        {"acentos: 9 caracteres, 17 bytes", "Áááááááá1", nullptr},
        {"acentos sem dígitos", "Ááááááááááá", kWeak},
        {"dígitos árabes contam como dígitos", "Abcdefghijklmn٣٣", nullptr},
        {"titlecase não é maiúscula", "ǅabcdefghijklmn1", nullptr},  // Lt is other: other + lower + digit
        {"titlecase sem dígitos", "ǅǅabcdefghijklmn", kWeak},
        {"superescrito não é dígito", "Abcdefghijklmno²", nullptr},  // No is other: upper + lower + other
        {"byte inválido conta como outro", "abcdefghijklmn1\xff", nullptr},
        {"byte inválido sem dígitos", "abcdefghijklmno\xff", kWeak},
    };
    for (const auto& c : cases) {
        auto checked = checkUnattendedPassword(c.password);
        if (c.message == nullptr) {
            EXPECT_TRUE(checked) << c.name << ": " << checked.error().message();
        } else {
            // ASSERT stops the loop here, so error() is read only from a refused result.
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().message(), c.message) << c.name;
        }
    }
}

struct PasswordAccessTest : testing::StorageTest {
    fs::path file = programFolder / "recent-vault.dpapi";

    remoteVault load() {
        std::scoped_lock lock(vaultMu);
        auto vault = loadVault(folder);
        EXPECT_TRUE(vault) << vault.error().message();
        return vault ? *vault : remoteVault{};
    }
};

TEST_F(PasswordAccessTest, ConfiguringStoresASaltedVerifierAndKeepsTheRest) {
    ASSERT_TRUE(pinPeer(folder, "111111111", std::string(64, 'a')));
    ASSERT_TRUE(saveRemotePassword(folder, "222222222", "Senha-Salva-Aqui-1"));
    const std::string password = "Abcdefghijklmn12";

    ASSERT_TRUE(configureUnattended(folder, password, true));
    auto first = load();
    ASSERT_TRUE(first.Unattended);
    const auto& settings = *first.Unattended;
    EXPECT_TRUE(settings.Enabled);
    EXPECT_TRUE(settings.AllowControl);
    // 600000 iterations, a 16-byte salt and a 32-byte key, each stored as lowercase hex of 32 and
    // 64 characters.
    EXPECT_EQ(settings.Iterations, 600000);
    ASSERT_EQ(settings.Salt.size(), 32u);
    ASSERT_EQ(settings.Verifier.size(), 64u);
    EXPECT_TRUE(lowercaseHex(settings.Salt)) << settings.Salt;
    EXPECT_TRUE(lowercaseHex(settings.Verifier)) << settings.Verifier;
    // The key of the password under the raw salt bytes, not under their hexadecimal text.
    auto key = derivePBKDF2(asBytes(password), unhex(settings.Salt), 600000);
    ASSERT_TRUE(key);
    EXPECT_EQ(settings.Verifier, crypto::hexLower(*key));
    EXPECT_EQ(first.Pins.size(), 1u);
    EXPECT_EQ(first.SavedPasswords.size(), 1u);
    // The password's plain text must not appear anywhere in the unsealed vault.
    EXPECT_EQ(unsealed(file).find(password), std::string::npos);

    auto reported = unattendedSetting(folder);
    ASSERT_TRUE(reported && *reported);
    // The setting that is reported must equal the one stored in the vault.
    EXPECT_EQ(**reported, settings);

    // The same password again: a fresh salt, so another verifier.
    ASSERT_TRUE(configureUnattended(folder, password, false));
    auto second = load();
    ASSERT_TRUE(second.Unattended);
    EXPECT_NE(second.Unattended->Salt, settings.Salt);
    EXPECT_NE(second.Unattended->Verifier, settings.Verifier);
    // The second call's false replaces the earlier true, while pins and saved passwords carry
    // over.
    EXPECT_FALSE(second.Unattended->AllowControl);
    EXPECT_EQ(second.Pins, first.Pins);
    EXPECT_EQ(second.SavedPasswords, first.SavedPasswords);
}

TEST_F(PasswordAccessTest, RefusedPasswordsWriteNothing) {
    // One password too short, and one 17-character lowercase word with no spaces.
    for (const auto& [password, message] : {std::pair{"Curta-1", kLength}, std::pair{"abcdefghijklmnopq", kWeak}}) {
        auto configured = configureUnattended(folder, password, false);
        ASSERT_FALSE(configured) << password;
        EXPECT_EQ(configured.error().message(), message);
    }
    // Refused passwords must not create storage at all.
    EXPECT_FALSE(fs::exists(base));
}

TEST_F(PasswordAccessTest, DisablingRemovesTheSettingsAndRewritesWhenAlreadyOff) {
    ASSERT_TRUE(disableUnattended(folder));  // off, no file: writes the defaults
    EXPECT_EQ(unsealed(file), R"({"version":1,"history":null,"pins":{},"saved_passwords":{}})");
    auto before = testing::readBytes(file);
    ASSERT_TRUE(disableUnattended(folder));
    // A second disable with nothing to change still rewrites the file, as its changed bytes show.
    EXPECT_NE(testing::readBytes(file), before);

    ASSERT_TRUE(pinPeer(folder, "111111111", std::string(64, 'a')));
    // A 29-byte lowercase phrase with three spaces, accepted under the long-phrase rule.
    ASSERT_TRUE(configureUnattended(folder, "correto cavalo bateria grampo", false));
    ASSERT_TRUE(load().Unattended);
    ASSERT_TRUE(disableUnattended(folder));
    auto vault = load();
    EXPECT_FALSE(vault.Unattended);
    EXPECT_EQ(vault.Pins.size(), 1u);
    auto reported = unattendedSetting(folder);
    ASSERT_TRUE(reported);
    EXPECT_FALSE(*reported);
}

// Two unreadable vaults: bytes that were never sealed, and a sealed document that holds only
// version 2.
TEST_F(PasswordAccessTest, AVaultThatCannotBeReadIsKept) {
    struct Case {
        Bytes contents;
        const char* message;
    } cases[] = {
        {toBytes("não protegido"), "Histórico DPAPI não pôde ser aberto. O arquivo não será sobrescrito"},
        {*dpapi(folder, asBytes(R"({"version":2})"), true), "Histórico protegido está inválido"},
    };
    for (const auto& c : cases) {
        testing::writeBytes(file, c.contents);
        auto configured = configureUnattended(folder, "Abcdefghijklmn12", true);
        ASSERT_FALSE(configured);
        EXPECT_EQ(configured.error().message(), c.message);
        auto disabled = disableUnattended(folder);
        ASSERT_FALSE(disabled);
        EXPECT_EQ(disabled.error().message(), c.message);
        // Both operations must fail with the same message and leave the file byte for byte as it
        // was written.
        EXPECT_EQ(testing::readBytes(file), c.contents);
    }
}

}  // namespace
}  // namespace quillmora
