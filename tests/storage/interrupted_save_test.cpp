#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "storage/account_session.h"
#include "storage/device_identity.h"
#include "tests/storage/child_process.h"
#include "tests/storage/storage_fixture.h"

namespace quillmora {
namespace {

struct InterruptedSaveTest : testing::StorageTest {
    std::filesystem::path marker = temp.path() / "saving";

    // A forked child pays for copying the parent's pages at first; wait until it is
    // really saving, so the kill falls among saves and not before the first one.
    bool childIsSaving() {
        for (int i = 0; i < 10000 && !std::filesystem::exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::filesystem::exists(marker);
    }
};

// A save killed at any moment leaves the previous or the new file, whole.
TEST_F(InterruptedSaveTest, KilledSaveLeavesAWholeFile) {
    auto unregistered = createIdentity(folder);
    ASSERT_TRUE(unregistered) << unregistered.error().message();
    deviceState registered = *unregistered;
    registered.DeviceUUID = "123e4567-e89b-12d3-a456-426614174000";
    registered.QuillmoraID = "987654321";
    registered.PresenceToken = std::string(64, 'r');

    accountSession shortToken{1, std::string(40, 'a'), std::string(36, 'u'), "Ana", "ana@example.com", false};
    accountSession longToken{1, std::string(256, 'b'), std::string(36, 'u'), "", "ana@example.com", true};
    ASSERT_TRUE(saveAccount(folder, shortToken));

    for (int round = 0; round < 20; ++round) {
        testing::ChildProcess child([&] {
            // Bounded, so a child is never left running for long even if the kill is missed.
            for (int i = 0; i < 5000; ++i) {
                bool odd = i % 2 != 0;
                if (!saveIdentity(folder, odd ? registered : *unregistered)) return;
                if (!saveAccount(folder, odd ? longToken : shortToken)) return;
                if (i == 0) std::ofstream(marker).put('1');
            }
        });
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(childIsSaving()) << "round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(300 + (round * 1733) % 12000));
        child.kill();
        std::filesystem::remove(marker);

        auto identity = loadIdentity(folder);
        ASSERT_TRUE(identity) << "round " << round << ": " << identity.error().message();
        ASSERT_TRUE(*identity);
        EXPECT_TRUE(**identity == *unregistered || **identity == registered) << "round " << round;
        auto account = loadAccount(folder);
        ASSERT_TRUE(account) << "round " << round << ": " << account.error().message();
        ASSERT_TRUE(*account);
        EXPECT_TRUE(**account == shortToken || **account == longToken) << "round " << round;
    }
}

}  // namespace
}  // namespace quillmora
