#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <optional>

#include "languages/LanguageStore.h"
#include "languages/Translator.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/FakeTranslationService.h"
#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/settings/SettingsWindowController.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// The settings window on an 800 pixel high screen under a window manager, with a desktop panel
// taking a strip of it: the window takes the height of its content while that fits the rest of the
// screen, and scrolls only beyond.
class SettingsOnSmallScreens : public ::testing::Test, protected test::WindowModel {
protected:
    void SetUp() override {
        if (!test::haveX11()) GTEST_SKIP() << "no X server (xvfb-run is missing)";
        manager.emplace();
        if (!manager->running()) GTEST_SKIP() << "needs openbox";
        Settings::d().setBool(SettingsKey::aiSearch, true);
    }

    test::ScopedEnv languagesVar_{"TOVRICK_LANGUAGES", (home.dir() / "languages").string()};
    test::ScopedEnv path_{"PATH", "/usr/bin:/bin"};
    std::optional<test::WindowManager> manager;
    LanguageStore languages_{clock};
    Translator translator_{std::make_shared<test::FakeTranslationService>()};
};

TEST_F(SettingsOnSmallScreens, TheWindowFitsWhatIsLeftOfTheScreenAndScrollsOnlyBeyond) {
    ASSERT_TRUE(startReady());
    QScreen* screen = test::application().primaryScreen();
    const int screenHeight = screen->geometry().height();
    const struct {
        const char* what;
        int panel;
        bool scrolls;
    } cases[] = {
        {"a panel as desktops have", 32, false},
        {"a panel that leaves less than the content", screenHeight - 420, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A window manager that has only just started may not take in the first panel: it is put up
        // again until the screen's available area shows it.
        std::optional<test::TopPanel> panel;
        bool taken = false;
        for (int attempt = 0; attempt < 4 && !taken; ++attempt) {
            panel.reset();
            panel.emplace(screen->geometry().width(), c.panel);
            taken = test::waitUntil(
                [&] { return screen->availableGeometry().height() == screenHeight - c.panel; }, 10s);
        }
        ASSERT_TRUE(taken) << screen->availableGeometry().height();
        SettingsWindowController controller({model, center, timers, languages_, translator_, [] {}});
        controller.showWindow();
        QWidget* window = controller.window();
        ASSERT_TRUE(
            test::waitUntil([&] { return window->isVisible() && window->frameGeometry().top() > 0; }, 30s));
        test::spin(500ms);

        const QRect area = screen->availableGeometry();
        EXPECT_TRUE(area.contains(window->frameGeometry())) << "frame " << window->frameGeometry().top() << "+"
                                                            << window->frameGeometry().height();
        const auto* general = qobject_cast<QScrollArea*>(controller.tabs()->widget(0));
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(general->verticalScrollBar()->isVisible(), c.scrolls);
        if (c.scrolls) continue;
        // Everything down to the last row is in view.
        const QLabel* privacy = nullptr;
        for (const QLabel* label : general->widget()->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Privacy")) privacy = label;
        ASSERT_NE(privacy, nullptr);
        EXPECT_TRUE(general->viewport()->rect().contains(
            QRect(privacy->mapTo(general->viewport(), QPoint(0, 0)), privacy->size())));
    }
}

}  // namespace
}  // namespace zarvo
