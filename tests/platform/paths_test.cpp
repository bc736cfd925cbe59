/*
 * Tests of the platform path helpers, setting environment variables case by case and comparing
 * against the kernel's host name. localAppDataBase takes LOCALAPPDATA first, then XDG_DATA_HOME,
 * then HOME with .local/share appended. An empty variable counts as unset, a relative
 * XDG_DATA_HOME is skipped, and with nothing usable the result is empty.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/storage_environment.h"

namespace quillmora {
namespace {

using Variable = std::optional<std::string>;

TEST(LocalAppDataBase, FollowsLocalAppDataThenXdgThenHome) {
    struct Case {
        Variable localAppData, xdgDataHome, home;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"/l", "/x", "/h", "/l"},
        {"", "/x", "/h", "/x"},
        {std::nullopt, "/x", "/h", "/x"},
        {"", "", "/h", "/h/.local/share"},
        {std::nullopt, "relativo/x", "/h", "/h/.local/share"},
        {std::nullopt, std::nullopt, "/h", "/h/.local/share"},
        {"", "", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh ScopedEnvironment for each case keeps one case's variables from leaking into the
        // next.
        testing::ScopedEnvironment environment;
        environment.set("LOCALAPPDATA", c.localAppData);
        environment.set("XDG_DATA_HOME", c.xdgDataHome);
        environment.set("HOME", c.home);
        EXPECT_EQ(platform::localAppDataBase(), c.expected)
            << c.localAppData.value_or("(unset)") << " " << c.xdgDataHome.value_or("(unset)") << " "
            << c.home.value_or("(unset)");
    }
}

TEST(HostName, IsTheKernelsHostName) {
    std::ifstream kernel("/proc/sys/kernel/hostname");
    std::string expected;
    ASSERT_TRUE(std::getline(kernel, expected));
    EXPECT_FALSE(platform::hostName().empty());
    EXPECT_EQ(platform::hostName(), expected);
}

}  // namespace
}  // namespace quillmora
