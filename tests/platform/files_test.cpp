/*
 * Tests of the file helpers on a real temporary folder: folder creation, exclusive temp-file
 * creation, reading, replacing, removing and folder sync. Each test builds its own TempFolder and
 * checks both the results and the resulting permission bits, read through modeOf. Failures are
 * expected as errors whose message starts with a fixed text naming the path involved. Several
 * calls are repeated to show that they succeed again once the work is already done.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "tests/support/temp_folder.h"

namespace quillmora {
namespace {

namespace fs = std::filesystem;
using fs::perms;

// Keeps only the bits in perms::mask, so the result compares directly with the octal modes below.
perms modeOf(const fs::path& path) { return fs::status(path).permissions() & perms::mask; }

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(CreateFolders, MakesMissingParentsOwnerOnlyAndLeavesExistingOnesAlone) {
    testing::TempFolder temp;
    auto existing = temp.path() / "existente";
    fs::create_directory(existing);
    // The existing folder is set to 0755, so the test can show that createFolders leaves it at
    // that mode while making the new ones owner-only.
    fs::permissions(existing, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                  perms::others_exec);

    ASSERT_TRUE(platform::createFolders(existing / "a" / "b" / "c"));
    EXPECT_EQ(modeOf(existing), perms(0755));
    for (auto path : {existing / "a", existing / "a" / "b", existing / "a" / "b" / "c"}) {
        EXPECT_TRUE(fs::is_directory(path)) << path;
        EXPECT_EQ(modeOf(path), perms::owner_all) << path;
    }
    // A second call on a path that already exists still succeeds.
    EXPECT_TRUE(platform::createFolders(existing / "a" / "b" / "c"));  // already there
}

TEST(CreateFolders, FailsWhereAFileStandsInTheWay) {
    testing::TempFolder temp;
    writeText(temp.path() / "arquivo", "x");
    // A regular file blocks the path, so the error names that file as the folder that could not be
    // created.
    auto made = platform::createFolders(temp.path() / "arquivo" / "pasta");
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().message().starts_with("não foi possível criar a pasta " +
                                                   (temp.path() / "arquivo").string() + ": "))
        << made.error().message();
}

TEST(CreateExclusive, MakesNewOwnerOnlyFilesNamedByThePattern) {
    testing::TempFolder temp;
    std::set<fs::path> names;
    for (int i = 0; i < 5; ++i) {
        auto file = platform::createExclusive(temp.path(), "identity-*.tmp");
        ASSERT_TRUE(file) << file.error().message();
        EXPECT_EQ(file->path().parent_path(), temp.path());
        // The asterisk in the pattern becomes digits only. Five calls give five distinct names,
        // which the set confirms.
        EXPECT_TRUE(std::regex_match(file->path().filename().string(), std::regex("identity-[0-9]+\\.tmp")))
            << file->path();
        EXPECT_EQ(modeOf(file->path()), perms::owner_read | perms::owner_write);
        ASSERT_TRUE(file->writeAll(asBytes("conteúdo " + std::to_string(i))));
        ASSERT_TRUE(file->sync());
        ASSERT_TRUE(file->close());
        EXPECT_TRUE(file->close());  // a second close does nothing
        names.insert(file->path());
    }
    EXPECT_EQ(names.size(), 5u);
    auto contents = platform::readFile(*names.begin());
    ASSERT_TRUE(contents && *contents);
    EXPECT_TRUE(asText(**contents).starts_with("conteúdo "));

    // A pattern with no asterisk is refused, and so is a parent folder that does not exist.
    EXPECT_FALSE(platform::createExclusive(temp.path(), "sem-estrela.tmp"));
    EXPECT_FALSE(platform::createExclusive(temp.path() / "ausente", "x-*.tmp"));
}

TEST(ReadFile, TellsAMissingFileFromAnUnreadableOne) {
    testing::TempFolder temp;
    writeText(temp.path() / "cheio", std::string(40000, 'z'));
    writeText(temp.path() / "vazio", "");

    auto full = platform::readFile(temp.path() / "cheio");
    ASSERT_TRUE(full && *full);
    EXPECT_EQ(asText(**full), std::string(40000, 'z'));
    auto empty = platform::readFile(temp.path() / "vazio");
    ASSERT_TRUE(empty && *empty);
    EXPECT_TRUE((*empty)->empty());

    // A missing file, even under a missing folder, is success with no content. An empty file, by
    // contrast, is success with empty bytes.
    for (auto missing : {temp.path() / "ausente", temp.path() / "pasta-ausente" / "arquivo"}) {
        auto none = platform::readFile(missing);
        ASSERT_TRUE(none) << none.error().message();
        EXPECT_FALSE(*none) << missing;
    }
    // Reading a folder is the only case here that fails, and the message names the path.
    auto folder = platform::readFile(temp.path());
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().message().starts_with("não foi possível ler o arquivo " + temp.path().string() + ": "))
        << folder.error().message();
}

TEST(ReplaceAndRemove, ReplaceTheTargetOrFailNamingBothPaths) {
    testing::TempFolder temp;
    auto from = temp.path() / "novo";
    auto to = temp.path() / "alvo";
    writeText(from, "novo");
    writeText(to, "velho");
    ASSERT_TRUE(platform::replaceFile(from, to));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(asText(**platform::readFile(to)), "novo");
    EXPECT_TRUE(platform::syncFolder(temp.path()));

    auto busy = temp.path() / "pasta";
    fs::create_directories(busy / "dentro");
    writeText(from, "outro");
    // Moving onto a non-empty folder fails, and the message names both source and target.
    auto moved = platform::replaceFile(from, busy);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().message().starts_with("não foi possível mover " + from.string() + " para " +
                                                    busy.string() + ": "))
        << moved.error().message();

    ASSERT_TRUE(platform::removeFile(from));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_TRUE(platform::removeFile(from));  // already gone counts as removed
    // Removing a folder fails where removing a missing file did not. Syncing a missing folder also
    // fails.
    auto folder = platform::removeFile(busy);
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().message().starts_with("não foi possível apagar o arquivo " + busy.string() + ": "));
    EXPECT_FALSE(platform::syncFolder(temp.path() / "ausente"));
}

}  // namespace
}  // namespace quillmora
