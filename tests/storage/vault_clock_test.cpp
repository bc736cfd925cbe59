// The time texts that the vault's history keeps.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "tests/support/storage_environment.h"

namespace quillmora {
namespace {

TEST(LocalTimeRFC3339, GivesWholeSecondsAndTheZonesOffset) {
    testing::ScopedEnvironment environment;
    // 2025-03-04T13:20:30Z and a little more than half a second.
    auto instant = std::chrono::system_clock::from_time_t(1741094430) + std::chrono::milliseconds(750);
    struct Case {
        const char* zone;  // POSIX zone text: no zone database needed
        const char* want;
    } cases[] = {
        {"UTC0", "2025-03-04T13:20:30Z"},
        {"<-03>3", "2025-03-04T10:20:30-03:00"},
        {"<+0530>-5:30", "2025-03-04T18:50:30+05:30"},
        {"<-0330>3:30", "2025-03-04T09:50:30-03:30"},
        {"<+14>-14", "2025-03-05T03:20:30+14:00"},
    };
    for (const auto& c : cases) {
        environment.set("TZ", c.zone);
        EXPECT_EQ(platform::localTimeRFC3339(instant), c.want) << c.zone;
    }
    environment.set("TZ", "<-03>3");
    EXPECT_TRUE(std::regex_match(platform::localTimeRFC3339(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}-03:00)")));
}

}  // namespace
}  // namespace quillmora
