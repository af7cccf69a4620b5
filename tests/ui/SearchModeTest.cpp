// The main window and the quick bar show one search mode: switched in either, or by AI search
// being switched on in the settings, both show it.

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/QuickBarFiles.h"
#include "support/WindowTest.h"
#include "ui/common/IconCache.h"
#include "ui/common/PillButton.h"
#include "ui/common/Thumbnails.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/quickbar/QuickPanel.h"

namespace zarvo {
namespace {

class SearchModes : public ::testing::Test, protected test::WindowModel {
protected:
    test::ScopedEnv home{"HOME", "/home/ann"};
    IconCache icons;
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    std::unique_ptr<MainWindowController> main;
    std::unique_ptr<QuickBarController> bar;

    void TearDown() override {
        bar.reset();
        main.reset();
    }

    void open() {
        ASSERT_TRUE(startReady());
        test::putInvoicesAndNotes(model);
        main = std::make_unique<MainWindowController>(
            MainWindowController::Services{model, center, timers, icons, thumbnails});
        main->window()->show();
        bar = std::make_unique<QuickBarController>(QuickBarController::Services{model, center, timers, icons, thumbnails});
        bar->show(std::nullopt);
    }

    // What each window shows of its mode.
    bool mainShowsAI() const {
        return main->modeControl()->selectedSegment() == 1 && main->modeControl()->overlay()->isVisibleTo(main->window());
    }
    bool barShowsAI() const { return bar->aiButton()->isVisibleTo(bar->panel()) && bar->aiButton()->isChecked(); }
};

TEST_F(SearchModes, BothWindowsShowTheOneModeWhereverItIsSwitched) {
    // AI mode chosen earlier, with AI search off since.
    Settings::d().setBool(SettingsKey::describeMode, true);
    open();
    EXPECT_FALSE(main->aiMode());
    EXPECT_FALSE(mainShowsAI());
    EXPECT_FALSE(barShowsAI());

    // AI search switched on in the settings: the mode chosen before is back, in both.
    Settings::d().setBool(SettingsKey::aiSearch, true);
    center.post(NotificationName::settingsChanged);
    ASSERT_TRUE(test::waitUntil([&] { return barShowsAI(); }));
    EXPECT_TRUE(test::waitUntil([&] { return main->aiMode() && mainShowsAI(); }));

    // Ctrl-D in the quick bar switches the main window too.
    QTest::keyClick(bar->field(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(barShowsAI());
    EXPECT_FALSE(main->aiMode());
    EXPECT_FALSE(mainShowsAI());
    EXPECT_EQ(main->searchField()->placeholderText(),
              QStringLiteral("Search every file and folder, or describe the one you want"));

    // A click on the main window's AI segment switches the quick bar.
    QTest::mouseClick(main->modeControl()->segment(1), Qt::LeftButton);
    EXPECT_TRUE(mainShowsAI());
    EXPECT_TRUE(barShowsAI());
    EXPECT_EQ(bar->field()->placeholderText(), QStringLiteral("Describe the file, or type its name"));
}

}  // namespace
}  // namespace zarvo
