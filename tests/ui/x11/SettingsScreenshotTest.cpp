/*
 * Grabs the General and Languages tabs of the settings window into two pictures. The environment
 * is set while the fixture is built and the stored settings in SetUp(), both before the test
 * creates the controller that shows them. The second picture waits for the answer to the sample
 * sentence.
 */
#include <gtest/gtest.h>

#include <QTabWidget>
#include <filesystem>

#include "languages/LanguageStore.h"
#include "languages/Translator.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/FakeTranslationService.h"
#include "support/WindowTest.h"
#include "ui/settings/SettingsWindowController.h"

namespace zarvo {
namespace {

// Both tabs of the settings window on a real X server, as a first run with AI search on and two
// folders left out would show them.
class SettingsScreenshot : public ::testing::Test, protected test::WindowModel {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server (xvfb-run is missing): no screenshot";
        // The two folders are made on disk before they are listed as left out, so the list names
        // folders that exist.
        std::filesystem::create_directories(home.dir() / "Videos");
        std::filesystem::create_directories(home.dir() / "Projects/old builds");
        Settings::d().setBool(SettingsKey::aiSearch, true);
        Settings::d().setStringList(SettingsKey::excludedFolders,
                                    {(home.dir() / "Projects/old builds").string(), (home.dir() / "Videos").string()});
        // Two entries, one per line; the second gives two meanings for one word.
        Settings::d().setString(SettingsKey::myWords, "rego = registration\nnonna = grandma, nana");
    }

    // Can use home because the base class is constructed before these members.
    test::ScopedEnv languagesVar_{"TOVRICK_LANGUAGES", (home.dir() / "languages").string()};
    test::ScopedEnv myWordsVar_{"TOVRICK_MY_WORDS", std::nullopt};
    // A Spanish sentence, which the wait for "Read as Spanish." in the test depends on.
    test::ScopedEnv tryVar_{"TOVRICK_SETTINGS_TRY", "facturas de la semana pasada"};
    LanguageStore languages_{clock};
    Translator translator_{std::make_shared<test::FakeTranslationService>()};
};

TEST_F(SettingsScreenshot, GeneralAndLanguagesTabs) {
    ASSERT_TRUE(startReady());
    SettingsWindowController controller({model, center, timers, languages_, translator_, [] {}});
    EXPECT_FALSE(test::screenshot(controller.window(), QStringLiteral("settings-general")).isNull());

    controller.tabs()->setCurrentIndex(1);
    // The answer comes some time after the tab is shown; a grab before it would picture the tab
    // without it.
    ASSERT_TRUE(test::waitUntil([&] { return controller.tryResult()->text().startsWith("Read as Spanish."); }));
    EXPECT_FALSE(test::screenshot(controller.window(), QStringLiteral("settings-languages")).isNull());
}

}  // namespace
}  // namespace zarvo
