/*
 * Checks StopSignal. waitFor returns false on timeout before a raise and true once raised, and one
 * raise wakes waiters blocked on long waits. Raising repeatedly from several threads fires a
 * stop_callback on its token once.
 */
#include "core/stop_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace quillmora {
namespace {

using namespace std::chrono_literals;

TEST(StopSignal, WaitTimesOutUntilRaisedThenWakesEveryWaiterAtOnce) {
    StopSignal stop;
    EXPECT_FALSE(stop.waitFor(20ms));
    EXPECT_FALSE(stop.raised());

    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.push_back(std::async(std::launch::async, [&] { return stop.waitFor(60s); }));
    // Gives the four async waiters time to block before the raise; a waiter that started later
    // would still return true at once.
    std::this_thread::sleep_for(50ms);
    stop.raiseStop();
    for (auto& w : waiters) {
        ASSERT_EQ(w.wait_for(10s), std::future_status::ready);  // not the 60 s period
        EXPECT_TRUE(w.get());
    }
    EXPECT_TRUE(stop.raised());
    EXPECT_TRUE(stop.token().stop_requested());
    EXPECT_TRUE(stop.waitFor(60s));  // already raised: returns at once
}

TEST(StopSignal, RaisingTwiceFromSeveralThreadsIsHarmless) {
    StopSignal stop;
    int callbacks = 0;
    std::stop_callback counter(stop.token(), [&] { ++callbacks; });
    std::thread a([&] { stop.raiseStop(); });
    std::thread b([&] { stop.raiseStop(); });
    a.join();
    b.join();
    stop.raiseStop();
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(stop.raised());
}

}  // namespace
}  // namespace quillmora
