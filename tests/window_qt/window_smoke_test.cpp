// The real program with the Qt toolkit on a private X server: the window's size, the
// painted colours seen in a screenshot, a click on "Verificar servidor", which
// disables the button until the check's report arrives, and the close button, which
// ends the program.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/temp_folder.h"
#include "tests/window_qt/holding_server.h"
#include "tests/window_qt/x_display.h"

namespace quillmora::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t sidebar = 0x10233F, accent = 0x0D8F9D, white = 0xFFFFFF, background = 0xF4F7FC,
                        nav = 0x204B7C, buttonGrey = 0xEDF4F9;

// Client-area points and the colour each must have.
struct Probe {
    const char* what;
    int x, y;
};
constexpr Probe sidebarPoint{"sidebar", 150, 720};
constexpr Probe stripePoint{"accent stripe", 2, 400};
constexpr Probe cardPoint{"card of this computer", 245, 200};
constexpr Probe backgroundPoint{"background between sidebar and cards", 225, 400};
constexpr Probe connectPoint{"disabled \"Conectar\"", 996, 220};    // primary button, not ready
constexpr Probe checkServerPoint{"\"Verificar servidor\"", 32, 282};  // sidebar button
constexpr int checkServerCentreX = 27 + 162 / 2, checkServerCentreY = 264 + 37 / 2;

class WindowSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto started = XDisplay::start(work.path())) display.emplace(std::move(*started));
        if (!display) GTEST_SKIP() << "Xvfb could not start on this machine; the Qt window was not tried";
        ASSERT_TRUE(server.listening());
        auto child = ChildProcess::start({"/usr/bin/env", "DISPLAY=" + display->name(), QUILLMORA_SMOKE_PROGRAM,
                                            "127.0.0.1:" + std::to_string(server.port()), data.path().string()},
                                           work.path() / "program.log");
        ASSERT_TRUE(child.has_value());
        program.emplace(std::move(*child));
    }

    // Takes screenshots until `holds` is true of one; the last one either way.
    std::optional<Screenshot> screenshotWhen(const std::function<bool(const Screenshot&)>& holds) {
        std::optional<Screenshot> shot;
        auto until = std::chrono::steady_clock::now() + 30s;
        do {
            shot = display->screenshot();
            if (shot && holds(*shot)) break;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < until);
        return shot;
    }

    std::uint32_t at(const Screenshot& shot, const Probe& probe) const {
        return shot.pixel(window.x + probe.x, window.y + probe.y);
    }

    TempFolder work, data;
    HoldingServer server;
    std::optional<XDisplay> display;
    std::optional<ChildProcess> program;
    WindowPlace window;
};

TEST_F(WindowSmoke, DashboardColoursServerCheckButtonAndClose) {
    auto found = display->findWindow("Quillmora Beta 0.7.8 | Marrowbeckton");
    ASSERT_TRUE(found.has_value()) << "the window did not appear";
    window = *found;
    EXPECT_EQ(window.width, 1180);
    EXPECT_EQ(window.height, 737);

    auto shot = screenshotWhen([&](const Screenshot& s) { return at(s, sidebarPoint) == sidebar; });
    ASSERT_TRUE(shot.has_value());
    for (auto [probe, colour] : {std::pair{sidebarPoint, sidebar}, {stripePoint, accent}, {cardPoint, white},
                                 {backgroundPoint, background}, {connectPoint, buttonGrey},
                                 {checkServerPoint, nav}}) {
        EXPECT_EQ(at(*shot, probe), colour) << probe.what << std::hex << " got #" << at(*shot, probe);
    }

    ASSERT_TRUE(display->click(window.x + checkServerCentreX, window.y + checkServerCentreY));
    // The check reached the server, which holds it: the button must show disabled.
    auto until = std::chrono::steady_clock::now() + 30s;
    while (server.accepted() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_GT(server.accepted(), 0) << "the click started no server check";
    shot = screenshotWhen([&](const Screenshot& s) { return at(s, checkServerPoint) == buttonGrey; });
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(at(*shot, checkServerPoint), buttonGrey) << "not disabled while the check runs";

    // The server lets go, the check fails and its report enables the button again.
    server.release();
    shot = screenshotWhen([&](const Screenshot& s) { return at(s, checkServerPoint) == nav; });
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(at(*shot, checkServerPoint), nav) << "not enabled again after the report";

    // Closing the window ends the program at once, its loops still running.
    ASSERT_TRUE(display->requestClose(window.id));
    EXPECT_EQ(program->wait(20s), std::optional<int>(0));
}

}  // namespace
}  // namespace quillmora::testing
