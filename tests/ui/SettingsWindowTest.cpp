/*
 * Drives the settings window through its own widgets and slots, then checks what ends up in the
 * stored settings, what the window shows, how many settingsChanged notices were posted and how
 * often the runner's stop was called. The window is built on the first call to window() and not
 * before, so a test stores settings, writes files and sets the environment first. Resetting the
 * controller makes the next call build a new window from whatever is stored by then. Writes and
 * readings that finish later are awaited with waitUntil; the rest is checked straight after the
 * action.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

#include <filesystem>

#include "languages/LanguageStore.h"
#include "languages/Translator.h"
#include "models/AIModelChoice.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/FakeTranslationService.h"
#include "support/WindowTest.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/settings/ShortcutRecorder.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A small language file for the summary test. It gives only the code nl and no English name, yet
// the summary is expected to call it Dutch.
const char* const dutch = R"({"code": "nl", "functionWords": ["de", "het", "een", "van", "mijn"],
                              "words": {"foto": "photo"}, "wordPairs": {"factuur": ["invoice", "bill"]}})";

// The settings window on a test model, a languages folder and a translator of its own; the model
// runner's stop is counted.
class SettingsWindow : public ::testing::Test, protected test::WindowModel {
protected:
    // The body runs after the members are initialised, so languagesVar_ already names this folder
    // when it is created.
    SettingsWindow() { std::filesystem::create_directories(languagesDir()); }

    // Called while the members are still being initialised, which works because home belongs to
    // the WindowModel base and bases are constructed first.
    std::filesystem::path languagesDir() const { return home.dir() / "languages"; }

    // Builds the controller on first use and returns the same one until controller_ is reset. The
    // stop callback only adds to runnerStops_, so no real runner is needed.
    SettingsWindowController& window() {
        if (!controller_)
            controller_ = std::make_unique<SettingsWindowController>(SettingsWindowController::Services{
                model, center, timers, languages_, translator_, [this] { ++runnerStops_; }});
        return *controller_;
    }

    int settingsNotices() const { return notices_; }

    // Lists the popup's rows by index. A row without text, such as the one just before Add Your
    // Own Model…, comes out as an empty string and still takes up an index: with one model file
    // listed, the rows are 0 on-device, 1 the file, 2 blank, 3 add.
    std::vector<std::string> popupItems() {
        std::vector<std::string> items;
        for (int i = 0; i < window().modelPopup()->count(); ++i)
            items.push_back(window().modelPopup()->itemText(i).toStdString());
        return items;
    }

    // The environment members come before languages_ and translator_ because members are
    // initialised in the order of declaration: the variables are in place when those two are
    // built, and stay so until after they are destroyed.
    test::ScopedEnv languagesVar_{"TOVRICK_LANGUAGES", languagesDir().string()};
    test::ScopedEnv myWordsVar_{"TOVRICK_MY_WORDS", std::nullopt};
    test::ScopedEnv modelFileVar_{"TOVRICK_MODEL_FILE", std::nullopt};
    test::ScopedEnv modelAppleVar_{"TOVRICK_MODEL_APPLE", std::nullopt};
    test::ScopedEnv tabVar_{"TOVRICK_SETTINGS_TAB", std::nullopt};
    test::ScopedEnv tryVar_{"TOVRICK_SETTINGS_TRY", std::nullopt};
    // A search path without programs, so that llama-server and xdg-open are not found even where
    // the machine running the tests has them installed. A test that needs a runner overrides it
    // with a path of its own.
    test::ScopedEnv path_{"PATH", "/nonexistent"};
    LanguageStore languages_{clock};
    Translator translator_{std::make_shared<test::FakeTranslationService>()};
    int runnerStops_ = 0;
    int notices_ = 0;
    // Declared after notices_, which its callback increments, so the observer is gone before the
    // counter is.
    NotificationCenter::Token observer_ =
        center.addObserver(NotificationName::settingsChanged, [this](const std::any&) { ++notices_; });
    // Declared last and so destroyed first, while the stores, counters and environment that the
    // window was built on still exist.
    std::unique_ptr<SettingsWindowController> controller_;
};

TEST_F(SettingsWindow, AnyCheckboxWritesEveryFlagButTheIndexModeOnlyWhenItChanged) {
    Settings& settings = Settings::d();
    // Two flags start as true, so a click on another box that wrote them wrongly would show up
    // below.
    settings.setBool(SettingsKey::aiSearch, true);
    settings.setBool(SettingsKey::noFinderScope, true);
    settings.setBool(SettingsKey::shortcutOpensWindow, false);
    ASSERT_TRUE(startReady());

    window().quickBarBox()->click();

    EXPECT_EQ(settings.boolValue(SettingsKey::shortcutOpensWindow), true);
    EXPECT_EQ(settings.boolValue(SettingsKey::aiSearch), true);
    EXPECT_EQ(settings.boolValue(SettingsKey::noFinderScope), true);
    // nullopt means that the key was never written, which differs from a stored false. The index
    // mode's box has not been touched yet, so the first click must leave its key absent.
    EXPECT_EQ(settings.boolValue(SettingsKey::indexSystem), std::nullopt);
    EXPECT_EQ(settingsNotices(), 1);
    EXPECT_EQ(runnerStops_, 0);

    window().includeSystemBox()->click();
    EXPECT_EQ(settings.boolValue(SettingsKey::indexSystem), true);
    EXPECT_EQ(settingsNotices(), 2);

    QCheckBox* finderScope = window().finderScopeBox();
    ASSERT_TRUE(finderScope->isVisibleTo(window().window()));
    EXPECT_EQ(finderScope->text(), QStringLiteral("Offer to search the open file manager folder when the shortcut is "
                                                  "pressed in the file manager"));
    // The key says no while the box says yes: a stored true leaves the box unchecked, and checking
    // it stores false.
    EXPECT_FALSE(finderScope->isChecked());
    finderScope->click();
    EXPECT_EQ(settings.boolValue(SettingsKey::noFinderScope), false);
    EXPECT_EQ(settingsNotices(), 3);
}

TEST_F(SettingsWindow, EveryEndOfARecordingIsToldEvenWithoutANewShortcut) {
    window().recorder()->begin();
    EXPECT_EQ(settingsNotices(), 0);
    // No key is pressed between begin and finish, so the single notice comes from the recording's
    // end and not from a changed shortcut.
    window().recorder()->finish();
    EXPECT_EQ(settingsNotices(), 1);
}

TEST_F(SettingsWindow, TurningAISearchOffStopsTheRunnerAndHidesTheModelRows) {
    Settings::d().setBool(SettingsKey::aiSearch, true);
    EXPECT_TRUE(window().modelPopup()->isEnabled());
    // This window is never shown, so isVisible() would be false for all its widgets. isHidden()
    // tells whether a widget itself was hidden, which is what the test needs.
    EXPECT_FALSE(window().modelNote()->isHidden());
    EXPECT_FALSE(window().downloadButton()->isHidden()) << "no model file and no usable on-device model";

    window().aiSearchBox()->click();

    EXPECT_EQ(Settings::d().boolValue(SettingsKey::aiSearch), false);
    EXPECT_EQ(runnerStops_, 1);
    EXPECT_FALSE(window().modelPopup()->isEnabled());
    EXPECT_TRUE(window().modelNote()->isHidden());
    EXPECT_TRUE(window().downloadButton()->isHidden());
}

TEST_F(SettingsWindow, TheModelMenuOffersTheListedFilesAndTellsWhatIsMissing) {
    Settings& settings = Settings::d();
    settings.setBool(SettingsKey::aiSearch, true);
    const std::string onDevice = AIModelChoice::onDevice().title;
    // The reason is read without first asking whether the model is available, so this test relies
    // on the on-device model being unavailable. The note below must begin with that reason.
    const std::string onDeviceReason = AIModelChoice::onDevice().availability().error();

    // Nothing listed: the on-device model alone, and the offer of a model to download, once the
    // runner that it needs is installed.
    EXPECT_THAT(popupItems(), ElementsAre(onDevice, "", "Add Your Own Model…"));
    EXPECT_EQ(window().modelPopup()->currentIndex(), 0);
    EXPECT_EQ(window().modelNote()->text().toStdString(),
              onDeviceReason +
                  " A small open model can stand in, but it runs in llama.cpp's model runner, llama-server, which "
                  "wasn't found in llama/ beside Zarvo or on PATH. Install it first, then download the suggested "
                  "model, choose Add Your Own Model… above and pick the file in your Downloads folder.");

    // A file added through the dialog is listed once, chosen, and its own missing piece is told.
    const std::string modelFile = (home.dir() / "small.gguf").string();
    // Four letters are enough content: the model is only listed and chosen here, never run.
    test::writeFile(modelFile, "GGUF");
    // The same path is added twice on purpose. The list keeps one entry, but each call posts its
    // own notice, hence the count of 2 below.
    window().useModelFile(modelFile);
    window().useModelFile(modelFile);
    EXPECT_THAT(settings.getStringList(SettingsKey::customModels), ElementsAre(modelFile));
    EXPECT_EQ(settings.stringValue(SettingsKey::aiModel), modelFile);
    EXPECT_THAT(popupItems(), ElementsAre(onDevice, "small.gguf", "", "Add Your Own Model…"));
    EXPECT_EQ(window().modelPopup()->currentIndex(), 1);
    EXPECT_EQ(window().modelNote()->text().toStdString(), ModelSentence::runnerMissing);
    EXPECT_TRUE(window().downloadButton()->isHidden());
    EXPECT_EQ(settingsNotices(), 2);

    // A cancelled dialog changes nothing and keeps the chosen file selected.
    window().modelPopup()->setCurrentIndex(3);
    // Row 3 is Add Your Own Model…, where the popup stands when the dialog opens, and nullopt
    // stands for a dialog closed without a file. The selection has to go back to row 1, or the
    // popup would show an action as the chosen model.
    window().useModelFile(std::nullopt);
    EXPECT_EQ(settings.stringValue(SettingsKey::aiModel), modelFile);
    EXPECT_EQ(window().modelPopup()->currentIndex(), 1);

    // Choosing the other model stores it and stops the runner.
    window().modelPopup()->setCurrentIndex(0);
    // Qt emits a combo box's activated signal only for a user's choice, not for setCurrentIndex,
    // so the handler is called by hand.
    window().modelChosen();
    EXPECT_EQ(settings.stringValue(SettingsKey::aiModel), "apple");
    EXPECT_EQ(runnerStops_, 1);
    // Both counters run from the start of the test. Notices stood at 2 after the file was added
    // twice; the cancelled dialog and this choice together bring them to 4.
    EXPECT_EQ(settingsNotices(), 4);
}

// The on-device model never runs on Linux: a window opened with AI search on, or AI search turned
// on, starts on a listed model file and uses it.
TEST_F(SettingsWindow, TheModelMenuStartsOnAModelFileWhenTheOnDeviceModelCannotRun) {
    Settings& settings = Settings::d();
    const std::string modelFile = (home.dir() / "small.gguf").string();
    test::writeFile(modelFile, "GGUF");
    // The first listed file does not exist, so the window has to pass over it and settle on the
    // second.
    settings.setStringList(SettingsKey::customModels, {(home.dir() / "gone.gguf").string(), modelFile});
    const struct {
        const char* what;
        std::optional<std::string> stored;
        bool aiSearchOn;
    } cases[] = {
        {"nothing chosen yet", std::nullopt, true},
        {"the on-device model chosen", "apple", true},
        {"AI search turned on in the window", "apple", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the last case's window before its settings are replaced, so that the next window()
        // call starts from the values stored here.
        controller_.reset();
        if (c.stored) settings.setString(SettingsKey::aiModel, *c.stored);
        else settings.remove(SettingsKey::aiModel);
        settings.setBool(SettingsKey::aiSearch, c.aiSearchOn);
        window().showWindow();
        if (!c.aiSearchOn) {
            EXPECT_EQ(settings.stringValue(SettingsKey::aiModel), c.stored) << "nothing chosen while AI search is off";
            // A check box reacts only over its indicator and label, and a stretched box can be
            // much wider than both. Clicking 8 pixels from the left hits the indicator, where the
            // default click in the centre could miss.
            QTest::mouseClick(window().aiSearchBox(), Qt::LeftButton, {}, QPoint(8, window().aiSearchBox()->height() / 2));
            ASSERT_TRUE(window().aiSearchBox()->isChecked());
        }
        EXPECT_EQ(window().modelPopup()->currentText(), QStringLiteral("small.gguf"));
        EXPECT_EQ(settings.stringValue(SettingsKey::aiModel), modelFile);
        EXPECT_EQ(AIModelChoice::current().key(), modelFile);
    }

    // Chosen on purpose, the on-device model stays chosen while the window is open.
    window().modelPopup()->setCurrentIndex(0);
    window().modelChosen();
    EXPECT_EQ(settings.stringValue(SettingsKey::aiModel), "apple");
}

// Without the model runner a downloaded model would not run: the note says so above the download.
TEST_F(SettingsWindow, TheModelNoteSaysTheRunnerIsMissingBeforeOfferingTheDownload) {
    Settings::d().setBool(SettingsKey::aiSearch, true);
    const std::filesystem::path bin = home.dir() / "bin";
    std::filesystem::create_directories(bin);
    // An empty script is enough, since it only has to be found. The execute permission set next is
    // what makes it count as a program.
    test::writeFile(bin / "llama-server", "#!/bin/sh\n");
    ::chmod((bin / "llama-server").c_str(), 0755);
    const struct {
        const char* what;
        std::string path;
        bool toldOfTheRunner;
    } cases[] = {{"no runner", "/nonexistent", true}, {"a runner on PATH", bin.string(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes the place of the fixture's PATH for one round, and is set before the window is
        // rebuilt so that the new window sees it.
        const test::ScopedEnv path("PATH", c.path);
        controller_.reset();
        window().showWindow();
        const QString note = window().modelNote()->text();
        EXPECT_EQ(note.contains(QStringLiteral("llama-server")), c.toldOfTheRunner) << note.toStdString();
        EXPECT_TRUE(note.contains(QStringLiteral("download the suggested"))) << note.toStdString();
        EXPECT_FALSE(window().downloadButton()->isHidden());
        // The note's geometry is relative to its parent, so the button's top is mapped into that
        // same parent before the two are compared.
        EXPECT_LT(window().modelNote()->geometry().bottom(),
                  window().downloadButton()->mapTo(window().modelNote()->parentWidget(), QPoint(0, 0)).y());
    }
}

// With AI search off the rows of the model's note and download leave no room behind.
TEST_F(SettingsWindow, HiddenModelRowsLeaveNoGap) {
    Settings::d().setBool(SettingsKey::aiSearch, false);
    // The window has to be shown, because positions are settled only once the layout has run.
    window().showWindow();
    ASSERT_TRUE(window().modelNote()->isHidden());
    const QWidget* modelRow = window().modelPopup()->parentWidget();
    const QWidget* column = modelRow->parentWidget();
    const QLabel* results = nullptr;
    // The heading is found by its text and marks where the next section starts. Its top may lie at
    // most 8 + 10 + 8 + 2 = 28 pixels below the bottom of the model row.
    for (const QLabel* label : column->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Results")) results = label;
    ASSERT_NE(results, nullptr);
    // The space of a row and a section's gap, as between the other sections.
    EXPECT_LE(results->geometry().top() - modelRow->geometry().bottom(), 8 + 10 + 8 + 2);
}

TEST_F(SettingsWindow, TheLanguagesFolderThatCannotBeOpenedIsToldInAnAlert) {
    window().showWindow();
    window().tabs()->setCurrentIndex(1);
    QPushButton* open = nullptr;
    for (QPushButton* button : window().window()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Open Languages Folder")) open = button;
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    QMessageBox* alert = nullptr;
    // The lambda stores the alert it finds and returns whether there was one, so alert is set once
    // the wait succeeds. The fixture's PATH has no xdg-open, which makes the opening fail.
    ASSERT_TRUE(test::waitUntil([&] { return (alert = window().window()->findChild<QMessageBox*>()); }));
    EXPECT_EQ(alert->text(), QStringLiteral("The languages folder could not be opened."));
    EXPECT_TRUE(alert->informativeText().startsWith(QString::fromStdString(languagesDir().string())));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("xdg-open"))) << alert->informativeText().toStdString();
}

TEST_F(SettingsWindow, FoldersAreStoredSortedOnceEachByTheirResolvedPaths) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(startReady());
    const fs::path real = home.dir() / "real" / "Music";
    fs::create_directories(real);
    fs::create_directories(home.dir() / "Archive");
    fs::create_symlink(real, home.dir() / "music-link");
    const std::string archive = (home.dir() / "Archive").string();

    // The link resolves to real/Music, so the second call names the same two folders again and the
    // list stays at two entries.
    window().addFolders({(home.dir() / "music-link").string(), archive});
    window().addFolders({real.string(), archive});

    const std::vector<std::string> expected{archive, real.string()};
    EXPECT_EQ(window().folders(), expected);
    EXPECT_EQ(Settings::d().getStringList(SettingsKey::excludedFolders), expected);
    ASSERT_EQ(window().folderList()->count(), 2);
    EXPECT_EQ(window().folderList()->item(1)->text().toStdString(), "~/real/Music");
    EXPECT_FALSE(window().removeButton()->isEnabled());

    window().folderList()->item(0)->setSelected(true);
    EXPECT_TRUE(window().removeButton()->isEnabled());
    window().removeSelectedFolders();
    EXPECT_EQ(Settings::d().getStringList(SettingsKey::excludedFolders), std::vector<std::string>{real.string()});
    EXPECT_FALSE(window().removeButton()->isEnabled());
    // Adding and removing folders stores the list without posting settingsChanged.
    EXPECT_EQ(settingsNotices(), 0);
}

// Entries of an edited settings file that name no folder leave nothing out; the window lists them
// as problems until they are removed.
TEST_F(SettingsWindow, FolderEntriesThatAreNotAbsolutePathsAreShownAsIgnored) {
    Settings::d().setStringList(SettingsKey::excludedFolders, {"", "/archive", "docs"});
    ASSERT_TRUE(startReady());
    EXPECT_EQ(window().folderList()->count(), 3);
    EXPECT_TRUE(window().folderProblemsNote()->isVisibleTo(window().window()));
    // One line for each bad entry, in list order. /archive is not reported although the test never
    // creates it: the complaint is about the form of the path.
    EXPECT_EQ(window().folderProblemsNote()->text().toStdString(),
              "“” is ignored: it is not a full path, one that begins with /.\n"
              "“docs” is ignored: it is not a full path, one that begins with /.");

    // Rows 0 and 2 are the empty entry and docs. Both must stay selected together, so the list has
    // to allow more than one selection.
    window().folderList()->item(0)->setSelected(true);
    window().folderList()->item(2)->setSelected(true);
    window().removeSelectedFolders();
    EXPECT_EQ(Settings::d().getStringList(SettingsKey::excludedFolders), std::vector<std::string>{"/archive"});
    EXPECT_FALSE(window().folderProblemsNote()->isVisibleTo(window().window()));
}

TEST_F(SettingsWindow, MyWordsAreWrittenOnceTypingPausesNotOnEveryKey) {
    QPlainTextEdit* editor = window().myWordsEditor();
    for (const char* typed : {"r", "re", "rego", "rego =", "rego = registration\nnonsense"})
        editor->setPlainText(typed);
    // Lets the event loop run for 50 ms of real time, so that a write made on each key would have
    // shown up. The typing pause itself passes only with advance() below.
    test::spin(50ms);
    EXPECT_EQ(Settings::d().stringValue(SettingsKey::myWords), std::nullopt) << "written before typing paused";
    EXPECT_TRUE(window().problemsNote()->isHidden());

    advance(DeferredSettings::delay);
    ASSERT_TRUE(test::waitUntil([] { return Settings::d().stringValue(SettingsKey::myWords).has_value(); }));
    // The text is stored exactly as typed, including the line that is then reported as a problem.
    EXPECT_EQ(Settings::d().stringValue(SettingsKey::myWords), "rego = registration\nnonsense");
    // The rebuilt snapshot's problem with the second line shows once it is written.
    EXPECT_TRUE(test::waitUntil([&] { return !window().problemsNote()->isHidden(); }));
    EXPECT_EQ(settingsNotices(), 0);
}

TEST_F(SettingsWindow, HidingTheWindowWritesMyWordsAtOnce) {
    window().showWindow();
    window().myWordsEditor()->setPlainText("nonna = grandma, nana");
    // The clock is not advanced in this test, so the write must come from hiding the window and
    // not from the typing delay.
    window().window()->hide();
    EXPECT_TRUE(test::waitUntil([] { return Settings::d().stringValue(SettingsKey::myWords).has_value(); }));
    EXPECT_EQ(Settings::d().stringValue(SettingsKey::myWords), "nonna = grandma, nana");
}

TEST_F(SettingsWindow, EscapeClosesTheWindow) {
    window().showWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == window().window(); }));
    // The key goes to the focused widget, as it would for a user, so Escape must still reach the
    // window from there. Without a focused widget the window gets it directly.
    QWidget* focus = window().window()->focusWidget();
    QTest::keyClick(focus ? focus : window().window(), Qt::Key_Escape);
    EXPECT_FALSE(window().window()->isVisible());
}

TEST_F(SettingsWindow, AddFolderOpensAtTheHomeFolder) {
    window().showWindow();
    QPushButton* add = nullptr;
    for (auto* button : window().window()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Add Folder…")) add = button;
    ASSERT_NE(add, nullptr);
    add->click();
    // The dialog is looked up right after click() returns, so it must open without blocking; one
    // run with exec() would hold the test here.
    auto* dialog = window().window()->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QDir::homePath()).absolutePath());
    dialog->reject();
}

TEST_F(SettingsWindow, TheSummaryNamesTheBuiltInLanguagesAndTheUsersFiles) {
    // A lone brace is not valid JSON. The file is left out of the summary and named in the
    // problems note instead, where only the start of the message is compared.
    test::writeFile(languagesDir() / "nederlands.json", dutch);
    test::writeFile(languagesDir() / "broken.json", "{");

    const std::string summary = window().languagesNote()->text().toStdString();

    EXPECT_EQ(summary,
              "Built in: English, Spanish, French, Portuguese, Italian and German.\n"
              "From your files: Dutch (nederlands.json).\n"
              "Other languages need a language file: there is no system translation on Linux.");
    EXPECT_FALSE(window().problemsNote()->isHidden());
    EXPECT_THAT(window().problemsNote()->text().toStdString(), ::testing::StartsWith("broken.json can’t be read: "));
}

TEST_F(SettingsWindow, TheTryBoxSaysHowADescriptionIsReadAndHidesWhenBlank) {
    ASSERT_TRUE(startReady());
    QLineEdit* field = window().tryField();
    QLabel* result = window().tryResult();

    // Spaces and tabs alone count as blank, and the result is hidden at once. A real description
    // is read later, which is why the checks below wait.
    field->setText(" \t ");
    EXPECT_TRUE(result->isHidden());

    field->setText("  facturas de ayer\t");
    EXPECT_FALSE(result->isHidden());
    ASSERT_TRUE(test::waitUntil([&] { return result->text().startsWith("Read as Spanish. "); }))
        << result->text().toStdString();

    field->setText("photos from last week");
    ASSERT_TRUE(test::waitUntil([&] { return result->text().startsWith("Read as English. "); }))
        << result->text().toStdString();

    field->clear();
    EXPECT_TRUE(result->isHidden());
    EXPECT_TRUE(result->text().isEmpty());
}

TEST_F(SettingsWindow, TheLanguagesTabOpensFirstOnlyWhenAskedForByItsExactName) {
    struct Case {
        const char* value;
        int tab;
    };
    for (const Case c : {Case{"languages", 1}, Case{"Languages", 0}, Case{"", 0}}) {
        test::ScopedEnv tab("TOVRICK_SETTINGS_TAB", c.value);
        // The tab is picked when the window is built, so each value needs a new one. The
        // comparison is case-sensitive: languages opens tab 1, while Languages and an empty value
        // open tab 0.
        controller_.reset();
        EXPECT_EQ(window().tabs()->currentIndex(), c.tab) << c.value;
    }
}

}  // namespace
}  // namespace zarvo
