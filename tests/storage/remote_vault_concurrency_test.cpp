/*
 * Runs six threads against one vault file at once: four remember connections, one pins peers and
 * one saves passwords. Each operation loads the whole vault, changes it and saves it back, so an
 * interleaving without a shared lock would drop another thread's entry. Afterwards the test checks
 * that every history entry, pin and password written is present and that only the vault file
 * remains.
 */
#include "storage/remote_vault.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/storage/storage_fixture.h"

namespace quillmora {
namespace {

struct VaultConcurrencyTest : testing::StorageTest {};

// Writers of every kind at once: each load-modify-save must see the previous one's
// result, or an entry written in between would be lost.
TEST_F(VaultConcurrencyTest, WritersOnSeveralThreadsLoseNothing) {
    constexpr int kRememberThreads = 4;
    constexpr int kIDsPerThread = 8;  // 32 entries: under the history's cap
    constexpr int kPins = 8;
    // One failure list per thread, so no two threads push to the same vector: indexes 0 to 3 for
    // remembering, 4 for pins, 5 for passwords.
    std::vector<std::string> failures[kRememberThreads + 2];
    {
        // Each jthread joins when this vector is destroyed at the end of the block, so every
        // thread has finished before the checks.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kRememberThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kIDsPerThread; ++i) {
                    // Nine-digit IDs distinct across threads; t = 2, i = 3 gives 100002003.
                    auto id = std::to_string(100000000 + t * 1000 + i);
                    if (auto done = rememberConnection(folder, id, "PC " + id); !done)
                        failures[t].push_back(done.error().message());
                }
            });
        threads.emplace_back([&] {
            for (int i = 0; i < kPins; ++i)
                if (auto done = pinPeer(folder, std::to_string(200000000 + i), std::string(64, 'a' + i)); !done)
                    failures[kRememberThreads].push_back(done.error().message());
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kPins; ++i)
                if (auto done = saveRemotePassword(folder, std::to_string(300000000 + i), "Senha-de-acesso-" + std::to_string(i));
                    !done)
                    failures[kRememberThreads + 1].push_back(done.error().message());
        });
    }
    // gtest evaluates the streamed message only when the expectation fails, so front() is read
    // only from a non-empty list.
    for (const auto& list : failures) EXPECT_TRUE(list.empty()) << list.front();

    auto history = recentConnections(folder);
    ASSERT_TRUE(history) << history.error().message();
    std::set<std::string> remembered;
    for (const auto& entry : *history) {
        // Every ID is remembered once, so each count must be 1.
        EXPECT_EQ(entry.Successful, 1) << entry.ID;
        EXPECT_EQ(entry.Name, "PC " + entry.ID);
        remembered.insert(entry.ID);
    }
    std::set<std::string> want;
    for (int t = 0; t < kRememberThreads; ++t)
        for (int i = 0; i < kIDsPerThread; ++i) want.insert(std::to_string(100000000 + t * 1000 + i));
    EXPECT_EQ(remembered, want);
    // Equal sizes mean the history holds no duplicate entry for an ID.
    EXPECT_EQ(history->size(), want.size());

    for (int i = 0; i < kPins; ++i) {
        auto trusted = trustedPeer(folder, std::to_string(200000000 + i), std::string(64, 'a' + i));
        ASSERT_TRUE(trusted) << trusted.error().message();
        EXPECT_TRUE(*trusted) << i;
        EXPECT_EQ(*savedPassword(folder, std::to_string(300000000 + i)), "Senha-de-acesso-" + std::to_string(i));
    }
    // No temporary file is left by any of the concurrent saves.
    EXPECT_EQ(testing::entries(programFolder), std::set<std::string>{"recent-vault.dpapi"});
}

}  // namespace
}  // namespace quillmora
