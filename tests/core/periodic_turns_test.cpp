/*
 * Tests the periodic loop helper and the turns it runs. runPeriodically must not queue up missed
 * ticks after a slow turn and must leave its wait as soon as StopSignal is raised. The background
 * loops must end on the same signal, and presenceTurn must stay quiet with no identity or while
 * operationMu is held, yet warn after a failed heartbeat.
 */
#include "core/periodic_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/background_loops.h"
#include "storage/device_identity.h"
#include "tests/core/core_fixture.h"
#include "tests/support/https_fixture.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;

TEST(RunPeriodically, AnOverrunLeavesOnePendingTurnNotACatchUp) {
    StopSignal stop;
    std::atomic<int> turns{0};
    std::atomic<std::chrono::steady_clock::time_point> firstEnded{};
    std::thread loop([&] {
        runPeriodically(stop, 200ms, [&] {
            if (++turns == 1) {
                std::this_thread::sleep_for(700ms);  // three ticks come and go meanwhile
                firstEnded = std::chrono::steady_clock::now();
            }
        });
    });
    while (firstEnded.load() == std::chrono::steady_clock::time_point{}) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    int soonAfter = turns.load();
    stop.raiseStop();
    loop.join();
    // The pending tick runs at once; the two other missed ticks are dropped.
    EXPECT_EQ(soonAfter, 2);
}

TEST(RunPeriodically, TheStopSignalEndsTheWaitAtOnce) {
    StopSignal stop;
    std::atomic<int> turns{0};
    std::thread loop([&] { runPeriodically(stop, 3600s, [&] { ++turns; }); });
    stop.raiseStop();
    loop.join();  // would hang for an hour if the wait ignored the signal
    EXPECT_EQ(turns.load(), 0);
}

TEST(BackgroundLoops, EndWithTheStopSignal) {
    testing::CoreFixture f;
    // With hour-long periods no turn fires, so waitIdle succeeds only if both loops noticed the
    // stop.
    startLoops(*f.app, 3600s, 3600s);
    f.app->state.stopSignal.raiseStop();
    EXPECT_TRUE(f.app->tasks.waitIdle(10s));
}

TEST(PresenceTurn, WarnsOnAFailedHeartbeatAndSkipsWhileAnOperationRuns) {
    testing::ClosedPort closed;
    Settings settings = builtInSettings();
    settings.serverHost = "127.0.0.1:" + std::to_string(closed.port());
    testing::CoreFixture f(settings);
    presenceTurn(*f.app);  // no identity: nothing to renew
    EXPECT_TRUE(f.ui.posted().empty());

    deviceState registered;
    registered.QuillmoraID = "123456789";
    registered.PresenceToken = std::string(64, 'p');
    publishIdentity(f.app->state, registered);
    {
        // Holds the mutex as an operation would; neither the presence turn nor the poll turn posts
        // anything.
        std::lock_guard running(f.app->state.operationMu);
        presenceTurn(*f.app);
        pollTurn(*f.app);
    }
    EXPECT_TRUE(f.ui.posted().empty());

    // With the mutex free, the heartbeat goes to the closed port, fails, and the warning is
    // reported.
    presenceTurn(*f.app);
    EXPECT_EQ(f.app->reports.reportSlot(), (TextPair{"Aviso: presença automática não confirmada.",
                                                     "Use Atualizar presença para verificar a conexão com o servidor."}));
    EXPECT_TRUE(f.app->state.operationMu.try_lock());  // released after the heartbeat
    f.app->state.operationMu.unlock();
}

}  // namespace
}  // namespace quillmora
