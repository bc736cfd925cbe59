/*
 * Checks that ReportChannel keeps one slot per kind of text pair and posts one message per call to
 * the window given to setMainWindow. report fills the report slot, showInformationalDialog fills
 * the dialog slot, and sendConnectionUpdate only posts a refresh. A newer pair replaces an unread
 * one, and a concurrent reader must always get a title and text from the same call.
 */
#include "core/report_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_ui.h"

namespace quillmora {
namespace {

TEST(ReportChannel, PostsOneMessageKindPerFunctionToTheMainWindow) {
    platform::HeadlessUI ui;
    ReportChannel channel(ui);
    // Any handle works; every posted message must carry it.
    channel.setMainWindow(42);
    channel.report("título", "detalhe");
    channel.showInformationalDialog("Quillmora — Dispositivos da conta", "lista");
    channel.sendConnectionUpdate();

    auto posted = ui.posted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].message, msgReport);
    EXPECT_EQ(posted[1].message, msgInfoDialog);
    EXPECT_EQ(posted[2].message, msgRefreshConnection);
    for (const auto& p : posted) EXPECT_EQ(p.window, 42u);
    EXPECT_EQ(channel.reportSlot(), (TextPair{"título", "detalhe"}));
    EXPECT_EQ(channel.dialogSlot(), (TextPair{"Quillmora — Dispositivos da conta", "lista"}));
}

TEST(ReportChannel, ALaterPairOverwritesOneTheWindowHasNotShown) {
    platform::HeadlessUI ui;
    ReportChannel channel(ui);
    channel.report("primeiro", "a");
    channel.report("segundo", "b");
    // Both messages arrive; each reads the slot as it is then, so the first pair is lost.
    EXPECT_EQ(ui.posted().size(), 2u);
    EXPECT_EQ(channel.reportSlot(), (TextPair{"segundo", "b"}));
    EXPECT_EQ(channel.dialogSlot(), (TextPair{}));  // the other slot is untouched
}

// Three writers race one reader on the report slot, to show that title and text are written and
// read together.
TEST(ReportChannel, AReaderNeverSeesHalfOfOnePairAndHalfOfAnother) {
    platform::HeadlessUI ui;
    ReportChannel channel(ui);
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i) {
                auto n = std::to_string(w * 10000 + i);
                channel.report("t" + n, "d" + n);
            }
        });
    }
    std::thread reader([&] {
        while (!done) {
            auto pair = channel.reportSlot();
            if (pair.title.empty()) continue;
            // Each writer puts the same number after 't' and 'd', so a torn read would show two
            // different numbers here.
            ASSERT_EQ(pair.title.substr(1), pair.text.substr(1));
        }
    });
    for (auto& t : writers) t.join();
    done = true;
    reader.join();
    // Three writers times 2000 reports gives 6000 posts; none are merged, even though the slot
    // keeps only the last pair.
    EXPECT_EQ(ui.posted().size(), 6000u);
}

}  // namespace
}  // namespace quillmora
