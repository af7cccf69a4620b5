// The quick bar in AI mode on a real X server once the model has judged the top files: the best
// guesses first with their mark, the selected one drawn white. The picture goes to the build
// folder's screenshots/.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/IndexBuilder.h"
#include "support/QuickBarFiles.h"
#include "support/SharedRunner.h"
#include "support/StepThreads.h"
#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/common/IconCache.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/quickbar/QuickPanel.h"
#include "ui/quickbar/QuickRows.h"
#include "ui/common/Thumbnails.h"
#include "ui/common/WindowPicture.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

class QuickBarPicksScreenshot : public ::testing::Test, protected test::WindowModel {
protected:
    // These members come before the runner and the bar, so the environment is already set when
    // those are built, and it is put back after they are gone.
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv region{"TOVRICK_REGION", "US"};
    test::ScopedEnv fakeHome{"HOME", "/home/ann"};
    // The plan as the rules read it: no refinement, the judging follows the pause at once.
    test::ScopedEnv plan{"TOVRICK_AI_PLAN", R"({"names": [["invoice"]]})"};
    test::SharedRunner runner;
    IconCache icons;
    // The lookup finds nothing for any path, so no thumbnail in the picture depends on files of
    // the machine.
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    test::StepThreads steps;
    std::unique_ptr<QuickBarController> bar;

    void SetUp() override {
        if (!test::haveX11()) GTEST_SKIP() << "no X server (xvfb-run is missing): no screenshot";
    }
    void TearDown() override {
        // The bar goes before the wait, so it can start no further steps while the running ones
        // finish. This also runs after a skip, when the pointer is null and reset does nothing.
        bar.reset();
        EXPECT_TRUE(steps.waitIdle());
    }

    // Both added names hold "invoice" and "pdf", so they count among the four results the test
    // waits for, but neither is scripted as a yes.
    void fill() {
        test::IndexBuilder files = test::taxInvoices();
        files.add({.name = "home/ann/Downloads/invoice template.pdf", .size = 48'000, .mtime = 1765800000});
        files.add({.name = "home/ann/Downloads/invoice scan 2019.pdf", .size = 3'000'000, .mtime = 1765800000});
        files.installIn(model);
    }
};

TEST_F(QuickBarPicksScreenshot, TwoBestGuessesFirstWithTheirMark) {
    // Two files are answered yes and the general answer is no, which is why the footer counts 2
    // best guesses while four files are listed.
    nlohmann::json replies = nlohmann::json::array();
    replies.push_back({{"when", "Choose the one they most likely mean"}, {"content", "none"}});
    replies.push_back({{"when", "File: Invoice 1043 Northwind.pdf"}, {"content", "yes"}});
    replies.push_back({{"when", "File: invoice-march-2025.pdf"}, {"content", "yes"}});
    runner.script({{"content", "no"}, {"replies", replies}});
    ASSERT_TRUE(startReady());
    fill();
    // Both settings are switched on before the bar is built, so it is in AI mode from its first
    // show.
    Settings::d().setBool(SettingsKey::aiSearch, true);
    Settings::d().setBool(SettingsKey::describeMode, true);
    QuickBarController::Services services{model, center, timers, icons, thumbnails};
    services.startStep = steps.starter();
    bar = std::make_unique<QuickBarController>(services);
    bar->show(std::nullopt);
    bar->field()->setText(QStringLiteral("invoice pdf"));
    // In Qt, setText emits textChanged but not textEdited, which is kept for edits by the user.
    // The signal is sent by hand so that the text counts as typed.
    Q_EMIT bar->field()->textEdited(bar->field()->text());
    ASSERT_TRUE(test::waitUntil([&] { return bar->results().size() == 4; }));
    advance(QuickBarController::aiPause);
    const QString done =
        QStringLiteral("2 best guesses first   \u00B7   Return opens   \u00B7   Tab shows all in the window");
    // The footer's final text is the sign that the judging is over, so the marks are checked only
    // after it. On a timeout the text reached so far is printed.
    ASSERT_TRUE(test::waitUntil([&] { return bar->footer()->text() == done; }, 20s))
        << bar->footer()->text().toStdString();
    EXPECT_TRUE(bar->rows()->isPick(0));
    EXPECT_TRUE(bar->rows()->isPick(1));
    test::spin(300ms);
    // The height is that of four rows: the two picks are among the four results, not added to
    // them.
    EXPECT_EQ(bar->panel()->size(), QSize(720, QuickBarController::heightFor(4, true)));
    EXPECT_TRUE(test::saveScreenshot(windowPicture(bar->panel()), QStringLiteral("quick-bar-picks")));
}

}  // namespace
}  // namespace zarvo
