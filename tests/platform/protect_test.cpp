/*
 * Tests of data sealing bound to a key folder and to a binding made of a number and a name. The
 * fixture scope uses a binding made up in the test, and sealed wraps protectData, reporting
 * failures as non-fatal. The cases cover round trips, creation of the single owner-only master key
 * file, concurrent first use, and refusal of any altered, shortened or extended blob. They also
 * cover refusal under another binding or master key, refusal when the key folder or file is
 * reachable by others, and reading the machine identifier from candidate files.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quillmora {
namespace {

namespace fs = std::filesystem;
using fs::perms;

// The same message is expected for damaged blobs and for foreign bindings or keys, so the error
// does not tell these causes apart.
constexpr char kRefused[] = "dados protegidos por outro usuário, em outro computador ou danificados";

struct ProtectTest : ::testing::Test {
    testing::TempFolder temp;
    fs::path keyFolder = temp.path() / "chaves";
    platform::ProtectionScope scope{keyFolder, platform::ProtectionBinding{1000, "maquina-a"}};

    // Returns empty bytes after flagging a failure, so the test continues and the later checks
    // fail as well.
    Bytes sealed(std::string_view text) {
        auto out = platform::protectData(scope, asBytes(text));
        EXPECT_TRUE(out) << out.error().message();
        return out ? *out : Bytes();
    }
};

// True when the needle's bytes appear anywhere in the haystack. Used to check that the plaintext
// is not visible in a sealed blob.
bool contains(ByteView haystack, std::string_view needle) {
    auto n = asBytes(needle);
    return std::search(haystack.begin(), haystack.end(), n.begin(), n.end()) != haystack.end();
}

TEST_F(ProtectTest, RoundTripsAnyDataWithAFreshNonceEachTime) {
    for (std::string text : {std::string(), std::string("x"), std::string("{\"token\":\"segredo\"}"),
                             std::string(100000, 'q')}) {
        auto first = sealed(text);
        auto second = sealed(text);
        // Each blob is exactly 32 bytes longer than its text: 32 bytes for the empty string and
        // 100032 for the 100000-byte one. Sealing the same text twice gives different blobs.
        EXPECT_EQ(first.size(), text.size() + 32);
        EXPECT_NE(first, second);
        if (text.size() >= 8) {  // a short text shows up in random bytes by chance
            EXPECT_FALSE(contains(first, text));
        }
        for (const auto& blob : {first, second}) {
            auto opened = platform::unprotectData(scope, blob);
            ASSERT_TRUE(opened) << opened.error().message();
            EXPECT_EQ(asText(*opened), text);
        }
    }
}

// The first seal leaves the folder at 0700 and a 32-byte key at 0600. A second seal reuses that
// key untouched, with the same bytes, the same write time, and the key still the only file in the
// folder.
TEST_F(ProtectTest, MasterKeyIsMadeOnceOwnerOnly) {
    auto blob = sealed("dado");
    auto keyFile = keyFolder / "master.key";
    EXPECT_EQ(fs::status(keyFolder).permissions() & perms::mask, perms::owner_all);
    EXPECT_EQ(fs::status(keyFile).permissions() & perms::mask, perms::owner_read | perms::owner_write);
    EXPECT_EQ(fs::file_size(keyFile), 32u);
    auto before = fs::last_write_time(keyFile);
    std::ifstream in(keyFile, std::ios::binary);
    std::string key((std::istreambuf_iterator<char>(in)), {});

    sealed("outro dado");
    std::ifstream again(keyFile, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), key);
    EXPECT_EQ(fs::last_write_time(keyFile), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFolder), fs::directory_iterator()), 1);
}

// Four threads seal at once on a scope whose key does not exist yet. Every blob must open with the
// one key left on disk, and an empty blob from a failed seal would fail to open.
TEST_F(ProtectTest, ConcurrentFirstUsesShareOneMasterKey) {
    std::vector<Bytes> blobs(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < blobs.size(); ++i)
        threads.emplace_back([&, i] {
            auto out = platform::protectData(scope, asBytes("corrida " + std::to_string(i)));
            if (out) blobs[i] = *out;
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        auto opened = platform::unprotectData(scope, blobs[i]);
        ASSERT_TRUE(opened) << i << ": " << opened.error().message();
        EXPECT_EQ(asText(*opened), "corrida " + std::to_string(i));
    }
}

// Flipping the lowest or highest bit of any byte, cutting the blob to any shorter length down to
// zero, or adding one trailing byte must each be refused.
TEST_F(ProtectTest, EveryChangedOrMissingByteIsRefused) {
    auto blob = sealed("{\"version\":1,\"token\":\"abc\"}");
    for (std::size_t i = 0; i < blob.size(); ++i) {
        for (std::uint8_t flip : {0x01, 0x80}) {
            Bytes damaged = blob;
            damaged[i] ^= flip;
            EXPECT_FALSE(platform::unprotectData(scope, damaged)) << "byte " << i;
        }
        Bytes truncated(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(i));
        EXPECT_FALSE(platform::unprotectData(scope, truncated)) << "length " << i;
    }
    Bytes extended = blob;
    extended.push_back(0);
    auto refused = platform::unprotectData(scope, extended);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), kRefused);
}

TEST_F(ProtectTest, AnotherUserMachineOrMasterKeyCannotOpen) {
    auto blob = sealed("segredo");
    auto current = platform::currentBinding();
    ASSERT_TRUE(current) << current.error().message();
    ASSERT_TRUE(platform::unprotectData(scope, blob));  // the key now exists for the other scopes

    struct Case {
        const char* name;
        platform::ProtectionScope other;
    } cases[] = {
        {"outro usuário", {keyFolder, platform::ProtectionBinding{1001, "maquina-a"}}},
        {"outro computador", {keyFolder, platform::ProtectionBinding{1000, "maquina-b"}}},
        {"usuário e computador atuais", {keyFolder, std::nullopt}},
        {"outra chave mestra", {temp.path() / "outras-chaves", scope.binding}},
    };
    // The foreign master key must exist, or the refusal would only say it is missing.
    ASSERT_TRUE(platform::protectData(cases[3].other, asBytes("y")));
    // Every case, including a scope with no binding, gets the same refusal message as a damaged
    // blob.
    for (const auto& c : cases) {
        auto opened = platform::unprotectData(c.other, blob);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error().message(), kRefused) << c.name;
    }
}

// Loosening the folder to 0755 or 0701, or the key to 0644 or 0620, makes both opening and sealing
// fail with a message naming that path. Restoring the owner-only mode makes the blob open again,
// so each case starts from a good state.
TEST_F(ProtectTest, MasterKeyReachableByOthersIsRefused) {
    auto blob = sealed("dado");
    auto keyFile = keyFolder / "master.key";
    struct Case {
        fs::path path;
        perms mode;
        perms restore;
    } cases[] = {
        {keyFolder, perms(0755), perms(0700)},
        {keyFolder, perms(0701), perms(0700)},
        {keyFile, perms(0644), perms(0600)},
        {keyFile, perms(0620), perms(0600)},
    };
    for (const auto& c : cases) {
        fs::permissions(c.path, c.mode);
        auto opened = platform::unprotectData(scope, blob);
        auto protectedAgain = platform::protectData(scope, asBytes("novo"));
        ASSERT_FALSE(opened) << c.path << " " << static_cast<int>(c.mode);
        ASSERT_FALSE(protectedAgain);
        EXPECT_TRUE(opened.error().message().ends_with("está acessível a outros usuários")) << opened.error().message();
        EXPECT_NE(opened.error().message().find(c.path.string()), std::string::npos);
        fs::permissions(c.path, c.restore);
        EXPECT_TRUE(platform::unprotectData(scope, blob));
    }

    std::ofstream(keyFile, std::ios::binary | std::ios::app) << "x";  // 33 bytes
    auto damaged = platform::unprotectData(scope, blob);
    ASSERT_FALSE(damaged);
    // A key of the wrong length is reported as damaged, and the message names the key file.
    EXPECT_EQ(damaged.error().message(), "a chave de proteção " + keyFile.string() + " está danificada");
}

// A scope whose key folder does not exist refuses to open and does not create the folder. With an
// empty owner-only folder in place, opening still fails and writes no key.
TEST_F(ProtectTest, UnprotectWithoutMasterKeyFailsAndCreatesNothing) {
    platform::ProtectionScope elsewhere{temp.path() / "outra", scope.binding};
    auto blob = platform::protectData(elsewhere, asBytes("dado"));
    ASSERT_TRUE(blob);

    auto opened = platform::unprotectData(scope, *blob);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "chave de proteção do usuário não encontrada");
    EXPECT_FALSE(fs::exists(keyFolder));

    // The folder copies the attributes of the temp folder, so it is narrowed to owner-only next.
    fs::create_directory(keyFolder, temp.path());
    fs::permissions(keyFolder, perms::owner_all);
    EXPECT_FALSE(platform::unprotectData(scope, *blob));
    EXPECT_TRUE(fs::is_empty(keyFolder));
}

// readMachineID takes the first candidate that exists and has non-blank content, trimming
// surrounding spaces and CR/LF. It fails with a fixed message when no candidate qualifies,
// including when the list is empty.
TEST(MachineID, TakesTheFirstFileWithContentTrimmed) {
    testing::TempFolder temp;
    auto write = [&](const char* name, const char* text) {
        std::ofstream(temp.path() / name, std::ios::binary) << text;
        return temp.path() / name;
    };
    auto primary = write("primaria", "3d1219c7\n");
    auto secondary = write("secundaria", "  abcdef01 \r\n");
    auto blank = write("branco", " \n");
    auto missing = temp.path() / "ausente";

    struct Case {
        std::vector<fs::path> candidates;
        std::optional<std::string> expected;
    } cases[] = {
        {{primary, secondary}, "3d1219c7"},
        {{missing, secondary}, "abcdef01"},
        {{blank, secondary}, "abcdef01"},
        {{missing, blank}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto id = platform::readMachineID(c.candidates);
        if (c.expected) {
            ASSERT_TRUE(id) << id.error().message();
            EXPECT_EQ(*id, *c.expected);
        } else {
            ASSERT_FALSE(id);
            EXPECT_EQ(id.error().message(), "identificador da máquina não encontrado");
        }
    }
}

}  // namespace
}  // namespace quillmora
