/*
 * Walks through onboarding's five pages on a test model and checks what is shown, what is stored
 * and what is called back. The fixture counts installs, finishes and permissions to scan and
 * collects the alerts, so a test reads the effects there and the looks off the controller. open
 * builds a new controller, either at the page kept in the settings or at a forced one; the
 * settings outlive it, which is how resuming is tested. Page texts are looked at right after open,
 * so the environment and the stored values are set before it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QStyleOptionButton>
#include <QTest>
#include <sys/stat.h>

#include <filesystem>

#include "models/ModelDownload.h"
#include "platform/FormatCount.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/EditIndex.h"
#include "support/IndexBuilder.h"
#include "support/WindowTest.h"
#include "ui/quickbar/HotKey.h"
#include "ui/settings/OnboardingController.h"
#include "ui/settings/ShortcutRecorder.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Onboarding on a test model, with the command's install, the alert and the callbacks counted.
class Onboarding : public ::testing::Test, protected test::WindowModel {
protected:
    // With no page given, the stored one is used. The new controller is built before the old one
    // is destroyed, and a reference from an earlier call is no good after the next.
    OnboardingController& open(std::optional<int> page) {
        OnboardingController::Services services{
            model, center,
            [this] {
                ++installs_;
                // Read when the install runs, so a test may change the answer up to that point.
                return installAnswer_;
            },
            [this](const std::string&, const std::string& message) { alerts_.push_back(message); },
            [this](const std::string&) { return std::make_unique<ModelDownload>(downloadUrl_, main); },
            [this] { return trayAvailable_; }};
        controller_ = std::make_unique<OnboardingController>(services, page);
        // Hooked up after the constructor has run, so the counts cover what happens from here on.
        controller_->onReadyToScan = [this] { ++readyToScan_; };
        controller_->onFinish = [this] { ++finishes_; };
        return *controller_;
    }

    // A runner on PATH, which the AI page asks for before it offers the download.
    void installRunner() {
        const std::filesystem::path bin = home.dir() / "bin";
        std::filesystem::create_directories(bin);
        // Nothing runs this script; it has to exist under this name and, by the mode set below, be
        // executable.
        test::writeFile(bin / "llama-server", "#!/bin/sh\n");
        ::chmod((bin / "llama-server").c_str(), 0755);
        // Replaces the empty PATH of the fixture. emplace ends the old override before it makes
        // the new one, so the value restored at the end is the real one.
        path_.emplace("PATH", bin.string());
    }

    std::optional<int64_t> storedPage() { return Settings::d().intValue(SettingsKey::onboardingPage); }

    // Cleared for the length of a test, so that a variable set on the machine does not change the
    // pages.
    test::ScopedEnv noAccess_{"TOVRICK_ONBOARDING_NO_ACCESS", std::nullopt};
    test::ScopedEnv noModelFile_{"TOVRICK_MODEL_FILE", std::nullopt};
    // Points at no folder, so that a runner installed on the machine is not found. installRunner
    // puts its own folder here instead.
    std::optional<test::ScopedEnv> path_{std::in_place, "PATH", "/nonexistent"};
    OnboardingController::Installed installAnswer_{std::string("Installed.")};
    // The test of a failed download counts on nothing answering here.
    std::string downloadUrl_ = "http://127.0.0.1:9/model.gguf";
    bool trayAvailable_ = true;
    int installs_ = 0, readyToScan_ = 0, finishes_ = 0;
    std::vector<std::string> alerts_;
    // Declared last and so destroyed first, while the counters and answers its callbacks use still
    // exist.
    std::unique_ptr<OnboardingController> controller_;
};

TEST_F(Onboarding, ItIsNeededOnlyBeforeTheFirstIndexAndRecordsAnOlderOne) {
    EXPECT_TRUE(OnboardingController::needed());
    // Asking on a fresh system writes nothing; the setting stays unset, which is not the same as
    // false.
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::onboarded), std::nullopt);

    ASSERT_TRUE(Paths::createSupportDir());
    // The content is no real index, so it is the file's presence that counts.
    test::writeFile(AppModel::indexURL(), "an index");
    // The question has an effect here: finding an index, it also stores that onboarding is done,
    // which the next line checks.
    EXPECT_FALSE(OnboardingController::needed());
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::onboarded), true);
}

TEST_F(Onboarding, ItResumesAtTheStoredPageClampedAndAForcedPageIsNotRemembered) {
    struct Case {
        std::optional<int64_t> stored;
        int page;
    };
    // Pages run from 0 to 4. A stored 7 comes back as 4, a stored -3 as 0, and nothing stored
    // means the first page.
    for (const Case c : {Case{std::nullopt, 0}, Case{2, 2}, Case{7, 4}, Case{-3, 0}}) {
        if (c.stored) Settings::d().setInt(SettingsKey::onboardingPage, *c.stored);
        else Settings::d().remove(SettingsKey::onboardingPage);
        EXPECT_EQ(open(std::nullopt).page(), c.page) << (c.stored ? *c.stored : -100);
        // The corrected page is written back, so after a stored 7 the setting holds 4.
        EXPECT_EQ(storedPage(), c.page) << "the page shown is remembered";
    }

    Settings::d().setInt(SettingsKey::onboardingPage, 1);
    OnboardingController& forced = open(3);
    EXPECT_EQ(forced.page(), 3);
    // Moving about from a forced start leaves the setting alone too: the page goes from 3 to 2
    // while the stored 1 stays.
    forced.goBack();
    EXPECT_EQ(forced.page(), 2);
    EXPECT_EQ(storedPage(), 1);
}

TEST_F(Onboarding, TheAccessPageLetsTheIndexStartWhenLeftForward) {
    OnboardingController& onboarding = open(std::nullopt);
    EXPECT_TRUE(onboarding.backButton()->isHidden());
    onboarding.goNext();
    ASSERT_EQ(onboarding.page(), 1);
    EXPECT_EQ(onboarding.nextButton()->text(), "Continue");
    // The back button doubles as Skip on this page, so with access it is hidden.
    EXPECT_TRUE(onboarding.backButton()->isHidden()) << "no Skip with access";
    EXPECT_EQ(onboarding.accessStatus()->text(), "✓  Zarvo can see all your files.");
    // Reaching the page is not enough; the scan may start when the page is left forward, as the
    // next step does.
    EXPECT_EQ(readyToScan_, 0);

    onboarding.goNext();
    EXPECT_EQ(onboarding.page(), 2);
    EXPECT_EQ(readyToScan_, 1);
    EXPECT_EQ(storedPage(), 2);
    onboarding.goBack();
    EXPECT_EQ(onboarding.page(), 1);
}

TEST_F(Onboarding, WithoutAccessThePageWaitsAndOnlySkipGoesOn) {
    // Lies over the fixture's cleared variable until the end of this test.
    test::ScopedEnv noAccess("TOVRICK_ONBOARDING_NO_ACCESS", "");
    OnboardingController& onboarding = open(1);
    EXPECT_TRUE(onboarding.nextButton()->isHidden());
    EXPECT_FALSE(onboarding.backButton()->isHidden());
    EXPECT_EQ(onboarding.backButton()->text(), "Skip");

    // Without access the way forward does nothing, even when called directly and not through the
    // hidden button.
    onboarding.goNext();
    EXPECT_EQ(onboarding.page(), 1);
    EXPECT_EQ(readyToScan_, 0);
    // On this page, without access, goBack acts as Skip: it goes on from 1 to 2 and lets the scan
    // start as well.
    onboarding.goBack();
    EXPECT_EQ(onboarding.page(), 2);
    EXPECT_EQ(readyToScan_, 1);
}

TEST_F(Onboarding, FinishingRunsOnceWhicheverWayComesFirst) {
    // Stored and not forced, because a forced page leaves the stored one alone, and this test
    // checks that finishing removes it.
    Settings::d().setInt(SettingsKey::onboardingPage, 4);
    OnboardingController& onboarding = open(std::nullopt);
    ASSERT_NE(onboarding.installCommandBox(), nullptr);
    EXPECT_TRUE(onboarding.installCommandBox()->isChecked());
    EXPECT_EQ(onboarding.nextButton()->text(), "Start Searching");

    onboarding.goNext();
    // The close and the second goNext come after the end and must add neither a finish nor an
    // install.
    onboarding.window()->close();
    onboarding.goNext();

    EXPECT_TRUE(onboarding.finished());
    EXPECT_EQ(finishes_, 1);
    EXPECT_EQ(installs_, 1);
    // Just a lower bound: the permission to scan may be given more than once on the way.
    EXPECT_GE(readyToScan_, 1);
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::onboarded), true);
    EXPECT_EQ(storedPage(), std::nullopt);
    EXPECT_TRUE(alerts_.empty()) << "a plain success needs no word";
}

TEST_F(Onboarding, ClosingTheWindowFinishesWithoutTheCommand) {
    OnboardingController& onboarding = open(4);
    onboarding.showWindow();
    onboarding.window()->close();
    onboarding.goNext();

    EXPECT_TRUE(onboarding.finished());
    // The box is ticked by default, yet closing the window is no consent to the install.
    EXPECT_EQ(installs_, 0);
    EXPECT_EQ(finishes_, 1);
    EXPECT_EQ(readyToScan_, 1);
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::onboarded), true);
}

// Clicked where a user clicks it: on its box.
void clickCheckBox(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    // The style says where the box lies inside the widget, so the click lands on it whatever the
    // style and font. The centre of the whole widget could miss both box and text.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

TEST_F(Onboarding, TheCommandStaysUntickedWhenTheUserGoesBackAndOn) {
    OnboardingController& onboarding = open(4);
    onboarding.showWindow();
    ASSERT_NE(onboarding.installCommandBox(), nullptr);
    clickCheckBox(onboarding.installCommandBox());
    ASSERT_FALSE(onboarding.installCommandBox()->isChecked());

    QTest::mouseClick(onboarding.backButton(), Qt::LeftButton);
    ASSERT_EQ(onboarding.page(), 3);
    QTest::mouseClick(onboarding.nextButton(), Qt::LeftButton);
    ASSERT_EQ(onboarding.page(), 4);
    // Asked for again and not kept from before, as the page may have been built anew on the
    // return.
    ASSERT_NE(onboarding.installCommandBox(), nullptr);
    // A rebuilt page would show the default tick; the user's choice has to win over it.
    EXPECT_FALSE(onboarding.installCommandBox()->isChecked());

    QTest::mouseClick(onboarding.nextButton(), Qt::LeftButton);
    EXPECT_TRUE(onboarding.finished());
    EXPECT_EQ(installs_, 0);
}

// Return where the focus is, on every page: a checkbox just clicked keeps the focus and leaves
// Return to the page's main button.
TEST_F(Onboarding, ReturnPressesThePagesMainButtonOnEveryPageAfterAClickedCheckboxToo) {
    OnboardingController& onboarding = open(0);
    onboarding.showWindow();
    // Focus and key presses depend on the window being active, which the window system grants in
    // its own time.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == onboarding.window(); }));
    const auto pressReturn = [&] {
        // Return goes where the user's would go, and to the window itself when no widget has the
        // focus.
        QWidget* focus = onboarding.window()->focusWidget();
        QTest::keyClick(focus ? focus : onboarding.window(), Qt::Key_Return);
    };
    // Pages 0 to 3; the last one is handled apart, since its Return finishes onboarding.
    for (int page = 0; page < OnboardingController::pageCount - 1; ++page) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        ASSERT_EQ(onboarding.page(), page);
        // Null on pages without the switch. Where it exists, the click gives it the focus, so the
        // Return that follows starts from a checkbox.
        if (onboarding.aiSwitch()) clickCheckBox(onboarding.aiSwitch());
        pressReturn();
    }
    ASSERT_EQ(onboarding.page(), 4);
    ASSERT_NE(onboarding.installCommandBox(), nullptr);
    clickCheckBox(onboarding.installCommandBox());
    ASSERT_TRUE(onboarding.installCommandBox()->hasFocus());
    QTest::keyClick(onboarding.installCommandBox(), Qt::Key_Return);
    EXPECT_TRUE(onboarding.finished());
    EXPECT_EQ(installs_, 0) << "the box was unticked by the click";
}

// Each text of each page shown whole, with the buttons below, in a larger font too.
TEST_F(Onboarding, EveryPageHoldsItsTextsWholeInALargerFont) {
    for (const qreal font : {1.0, 1.6}) {
        const test::ScaledFont larger(font);
        for (int page = 0; page < OnboardingController::pageCount; ++page) {
            SCOPED_TRACE(testing::Message() << "font " << font << ", page " << page);
            OnboardingController& onboarding = open(page);
            onboarding.showWindow();
            ASSERT_TRUE(test::waitUntil([&] { return onboarding.window()->isVisible(); }));
            // Applies the layout at once, so that the sizes measured below are settled ones.
            onboarding.window()->layout()->activate();
            // In the window's coordinates, as the labels' places below are, so that the two can be
            // compared.
            const int buttonsTop = onboarding.nextButton()->mapTo(onboarding.window(), QPoint(0, 0)).y();
            for (QLabel* label : onboarding.pageView()->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty()) continue;
                SCOPED_TRACE(label->text().toStdString());
                if (label->wordWrap()) {
                    // A label that wraps is cut off when it is too low for its width; one that
                    // does not wrap, when it is too narrow for its line.
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                } else {
                    EXPECT_GE(label->width(), label->sizeHint().width());
                }
                const QRect placed(label->mapTo(onboarding.window(), QPoint(0, 0)), label->size());
                EXPECT_TRUE(onboarding.window()->rect().contains(placed));
                EXPECT_LE(placed.bottom(), buttonsTop);
            }
            if (font == 1.0) {
                // Just in the plain font: a larger one may need a larger window.
                EXPECT_EQ(onboarding.window()->size(), QSize(560, 440));
            }
            // The window goes before the next page's is built and before the larger font ends.
            controller_.reset();
        }
    }
}

// Without a tray on the desktop the page says where Zarvo is instead.
TEST_F(Onboarding, TheShortcutPageSaysWhereZarvoStays) {
    const struct {
        bool tray;
        const char* says;
    } cases[] = {
        {true, "Zarvo also sits in the panel’s tray, under the magnifying glass."},
        {false, "Zarvo lives in its own window, and the shortcut reaches it from any app, even with the window closed."},
    };
    for (const auto& c : cases) {
        // Set before open, since the page writes its note while it is being built.
        trayAvailable_ = c.tray;
        OnboardingController& onboarding = open(2);
        QStringList notes;
        for (const QLabel* label : onboarding.pageView()->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("To change it"))) notes << label->text();
        // Guards the lookup by first words: no note or two of them would make the next line
        // meaningless.
        ASSERT_EQ(notes.size(), 1) << c.tray;
        EXPECT_TRUE(notes[0].endsWith(QString::fromUtf8(c.says))) << notes[0].toStdString();
        EXPECT_EQ(notes[0].contains(QStringLiteral("tray")), c.tray) << notes[0].toStdString();
    }
}

// The caps and the recorder's button name the same keys in the same words.
TEST_F(Onboarding, TheKeyCapsSpellTheShortcutAsItsButtonDoes) {
    const struct {
        // Nothing stored means the default shortcut. That case has to come first, because a
        // combination once stored stays for the cases after it.
        std::optional<HotKey::Combo> stored;
        const char* spelled;
    } cases[] = {
        {std::nullopt, "Ctrl-Alt-Space"},
        {HotKey::Combo{122, HotKey::shiftMask, "F1"}, "Shift-F1"},
        {HotKey::Combo{40, HotKey::commandMask | HotKey::controlMask, "K"}, "Ctrl-Super-K"},
    };
    for (const auto& c : cases) {
        if (c.stored) HotKey::setCombo(*c.stored);
        OnboardingController& onboarding = open(2);
        QStringList caps;
        for (const QLabel* cap : onboarding.pageView()->findChildren<QLabel*>(QStringLiteral("keyCap")))
            caps << cap->text();
        const auto* recorder = onboarding.pageView()->findChild<ShortcutRecorder*>();
        ASSERT_NE(recorder, nullptr);
        // The caps are joined in the order they stand on the page, so Ctrl, Super and K give
        // "Ctrl-Super-K". The order is fixed by the spelling and not by how the masks are combined
        // in the case.
        EXPECT_EQ(caps.join(QLatin1Char('-')).toStdString(), c.spelled);
        EXPECT_EQ(recorder->text().toStdString(), c.spelled);
    }
}

TEST_F(Onboarding, AnInstallThatNeedsTheUserIsToldAfterTheWindowCloses) {
    struct Case {
        bool ok;
        std::string line;
        // Told for a failure and for a success that leaves the user something to do; a plain
        // success stays silent.
        bool told;
    };
    for (const Case& c : {Case{false, "No folder on PATH can be written.", true},
                          Case{true, "Added to ~/.local/bin, which is not on your PATH yet.", true},
                          Case{true, "Added to /usr/local/bin.", false}}) {
        installAnswer_ = c.ok ? OnboardingController::Installed(c.line) : Failure{c.line};
        alerts_.clear();
        // The box is ticked by default, so going on from the last page runs the install with the
        // answer set above.
        open(4).goNext();
        EXPECT_EQ(alerts_.size(), c.told ? 1u : 0u) << c.line;
        if (c.told && !alerts_.empty()) {
            EXPECT_EQ(alerts_[0], c.line);
        }
    }
}

TEST_F(Onboarding, TheReadyPageFollowsTheIndex) {
    // Opened before the model is started, to catch the page in its waiting state.
    OnboardingController& onboarding = open(4);
    EXPECT_EQ(onboarding.scanTitle()->text(), "Reading your files");
    EXPECT_EQ(onboarding.scanNote()->text(), "Starting…");
    EXPECT_FALSE(onboarding.scanBar()->isHidden());

    ASSERT_TRUE(startReady());
    ASSERT_TRUE(test::waitUntil([&] { return onboarding.scanTitle()->text() == "Ready to search"; }));
    EXPECT_TRUE(onboarding.scanBar()->isHidden());

    test::editIndex(model, [&](FileIndex& live) {
        FileIndex index;
        const int32_t root = test::addRoot(index);
        for (int i = 1; i < 1500; ++i) test::add(index, {.name = "file " + std::to_string(i), .in = root, .size = 1});
        // Swaps the whole index at once, for the root and the 1,499 entries numbered from 1.
        live = std::move(index);
    });
    // The page follows this notification, not the edit itself.
    center.post(NotificationName::indexStateChanged);
    // The files and folders under the root, as the main window counts and names them.
    EXPECT_EQ(onboarding.scanNote()->text().toStdString(), formatCount(1499) + " files and folders");
}

TEST_F(Onboarding, TheAIPageOffersTheDownloadOnlyWithARunnerAndNoModelYet) {
    // No parent means that the button was not placed on the page at all, which is more than being
    // hidden.
    EXPECT_EQ(open(3).downloadButton()->parent(), nullptr) << "no runner: nothing to download for";

    installRunner();
    // A new controller is needed to see the runner, as the page is built from what is found at
    // that time.
    OnboardingController& offered = open(3);
    EXPECT_FALSE(offered.downloadButton()->isHidden());
    EXPECT_TRUE(offered.downloadBar()->isHidden());
    EXPECT_EQ(offered.downloadNote()->text(), "You can do this later in Settings.");

    const std::string modelFile = (home.dir() / "small.gguf").string();
    // Four bytes are enough here for the page to take the listed file as a model that is present.
    test::writeFile(modelFile, "GGUF");
    Settings::d().setStringList(SettingsKey::customModels, {modelFile});
    OnboardingController& ready = open(3);
    EXPECT_TRUE(ready.downloadButton()->isHidden());
    EXPECT_TRUE(ready.downloadBar()->isHidden());
    EXPECT_EQ(ready.downloadNote()->text(), "✓  The model is ready.");
}

TEST_F(Onboarding, AFailedDownloadOffersToTryAgainAndChangesNoSetting) {
    installRunner();
    OnboardingController& onboarding = open(3);
    onboarding.startDownload();
    EXPECT_TRUE(onboarding.downloadButton()->isHidden());

    // The button's return is the sign of the failure; until then the download is running and
    // offers nothing to press.
    ASSERT_TRUE(test::waitUntil([&] { return !onboarding.downloadButton()->isHidden(); }));
    EXPECT_EQ(onboarding.downloadButton()->text(), "Try Again");
    EXPECT_TRUE(onboarding.downloadBar()->isHidden());
    EXPECT_EQ(onboarding.downloadNote()->text(),
              "The download didn’t finish. Check the internet connection and try again.");
    // Unset and not false: the failed download must not have written either setting.
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::aiSearch), std::nullopt);
    EXPECT_EQ(Settings::d().stringListValue(SettingsKey::customModels), std::nullopt);
}

}  // namespace
}  // namespace zarvo
