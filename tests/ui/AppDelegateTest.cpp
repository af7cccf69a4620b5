#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <utility>

#include "index/IndexKeeper.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/IndexBuilder.h"
#include "support/StepThreads.h"
#include "support/WindowTest.h"
#include "ui/shell/AboutBox.h"
#include "ui/common/Brand.h"
#include "ui/shell/AppDelegate.h"
#include "ui/common/IconCache.h"
#include "languages/LanguageStore.h"
#include "languages/Translator.h"
#include "ui/shell/Snapshot.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// The delegate over a model of the test's own, with onboarding, settings and result actions as
// small stand-ins that record what the delegate asks of them.
class Delegate : public ::testing::Test, protected test::WindowModel {
protected:
    // Both switches are unset for the test's whole life, so that a value in the developer's own
    // shell cannot change what launch() does. A test that wants one sets a second ScopedEnv in its
    // body, which on leaving falls back to this unset state.
    test::ScopedEnv noOnboarding{"TOVRICK_ONBOARDING", std::nullopt};
    test::ScopedEnv noSnapshot{"TOVRICK_SNAPSHOT", std::nullopt};
    IconCache icons;
    // The loader answers no picture for whatever path and size it is given, so thumbnails play no
    // part in these tests.
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    int quits = 0;
    std::vector<std::string> addresses;

    // Stands in for the onboarding side: `needed` is the answer the delegate gets, `asked` counts
    // how often it wanted one.
    struct Onboarding {
        bool needed = false;
        int asked = 0;
        // Two layers tell two facts apart: the outer one is empty until the window is made, the
        // inner one is the page handed to it. A window made without a page leaves the outer set
        // and the inner empty.
        std::optional<std::optional<int>> page;  // set once made
    } onboarding;
    // Read by parts() during launch(), as withQuickBar is: changing either afterwards has no
    // effect on the delegate already made.
    bool withOnboarding = true;
    int settingsMade = 0;
    QString shortcut;
    std::function<void()> shortcutPressed;
    // The file manager's folder as the delegate finds it, and how often it asked.
    std::optional<std::string> fileManagerFolder;
    // Lets a test tell "asked and got no folder" from "did not ask", which the scope alone would
    // not show.
    int folderAsks = 0;
    // A quick bar stand-in: whether it is up, and the scope of each showing.
    bool withQuickBar = false;
    bool barUp = false;
    std::vector<std::optional<std::string>> barScopes;

    // Model steps read the fixture's model: none may outlive the test.
    test::StepThreads steps;
    std::unique_ptr<AppDelegate> delegate;

    // Runs before the members and the WindowModel base are destroyed. The delegate goes first,
    // while what its callbacks reach still exists; then the running steps are waited for, and a
    // step that does not finish fails the test.
    void TearDown() override {
        delegate.reset();
        EXPECT_TRUE(steps.waitIdle());
    }

    // Builds the callbacks the delegate is given. A part whose flag is off stays an empty
    // function, which is how the delegate learns that there is no onboarding or no quick bar. The
    // lambdas hold `this` and read the fields when called, so `shortcut`, for one, may change
    // after launch.
    AppDelegate::Parts parts() {
        AppDelegate::Parts parts;
        if (withOnboarding) {
            parts.onboardingNeeded = [this] {
                ++onboarding.asked;
                return onboarding.needed;
            };
            parts.makeOnboarding = [this](std::optional<int> page) {
                // Noted before the controller is made, so a test sees exactly the page the
                // delegate passed. The controller itself is the real one, with its last three
                // services left empty.
                onboarding.page = page;
                return std::make_unique<OnboardingController>(OnboardingController::Services{model, center, {}, {}, {}},
                                                              page);
            };
        }
        parts.makeSettings = [this] {
            ++settingsMade;
            return std::make_unique<SettingsWindowController>(SettingsWindowController::Services{
                model, center, timers, LanguageStore::shared(), Translator::shared(), [] {}});
        };
        parts.shortcutTitle = [this] { return shortcut; };
        // No key is grabbed from the system: the callback is kept, and a test calls
        // shortcutPressed() where a user would press the keys.
        parts.registerShortcut = [this](std::function<void()> pressed) { shortcutPressed = std::move(pressed); };
        if (withQuickBar) {
            // std::exchange lowers the bar and answers whether it was up. True means this press is
            // used up by hiding; false lets the delegate go on to show something.
            parts.hideQuickBar = [this] { return std::exchange(barUp, false); };
            parts.showQuickBar = [this](const std::optional<std::string>& scope) {
                barUp = true;
                barScopes.push_back(scope);
            };
        }
        return parts;
    }

    // Call it once the flags, settings and environment of the test are in place, and before
    // main(), action() or anything else that goes through `delegate`, which is null until then.
    void launch() {
        AppDelegate::Services services{
            model,
            center,
            {model, center, timers, icons, thumbnails},
            {model.changes(), model.buildRoot(), center, timers, [](const std::string&) {}, [](const std::string&) {}},
            [this] { ++quits; },
            [this](const std::string& address) { addresses.push_back(address); },
            [this] {
                ++folderAsks;
                return fileManagerFolder;
            }};
        // Steps run on the fixture's own threads, because those are the ones TearDown() can wait
        // for.
        services.main.startStep = steps.starter();
        delegate = std::make_unique<AppDelegate>(services, parts());
        delegate->launch();
    }

    // Hides the MainQueue of the same name in WindowModel: within the fixture and its tests,
    // main() is the window's controller, not the queue.
    MainWindowController& main() { return *delegate->main(); }
    QAction* action(Command command) { return delegate->router()->action(command); }

    // The main window in front with results for "report", the first row selected.
    void searchInFront() {
        launch();
        // The model's first build walks the empty folder. It has to be over before the test's own
        // index goes in, or its result could still arrive afterwards and take that index's place.
        ASSERT_TRUE(test::waitUntil([&] { return model.state().isReady() && !model.keeper().isBuilding(); }));
        test::IndexBuilder index;
        // Makes "report 0.txt" to "report 2.txt" with sizes 0, 10 and 20 and times 100 to 102, so
        // the rows differ in each of these columns and all three match the query.
        for (int i = 0; i < 3; ++i)
            index.add({.name = "report " + std::to_string(i) + ".txt",
                       .size = 10 * i,
                       .mtime = static_cast<uint32_t>(100 + i)});
        index.installIn(model);
        main().window()->activateWindow();
        // Activation arrives through the window system, so it is waited for with the loop running;
        // the commands under test depend on which window is active.
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == main().window(); }));
        main().searchField()->setText(QStringLiteral("report"));
        // Started by hand, since the model's timers hang on a manual clock that nothing here moves
        // on. The results come later, hence the wait for three of them.
        main().runSearch(false);
        ASSERT_TRUE(test::waitUntil([&] { return !main().searching() && main().results().size() == 3; }));
    }
};

// One row of the launch table: what the delegate finds, then what it must do.
struct LaunchCase {
    const char* name;
    bool needed;
    std::optional<std::string> forced;  // TOVRICK_ONBOARDING
    std::optional<int64_t> storedPage;
    bool onboardingShown;
    // The page handed to the onboarding window. It is set just for a forced page: a stored page is
    // not passed on, so the rows with stored page 1 or 2 expect none here.
    std::optional<int> page;
    // False where onboarding is needed and the stored page is missing or 1; the index then waits
    // until the access page is left.
    bool indexAtLaunch;
};

// Adds the table's row to the fixture; the flags keep their defaults, so there is an onboarding
// window and no quick bar.
class LaunchOrder : public Delegate, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchOrder, ChoosesBetweenOnboardingAndTheMainWindowAndWhenTheIndexStarts) {
    const LaunchCase& c = GetParam();
    // Takes the place of the fixture's unset variable until the body ends. Without a value it
    // stays unset, which is a different case from the variable set to an empty text.
    test::ScopedEnv forced{"TOVRICK_ONBOARDING", c.forced};
    if (c.storedPage) Settings::d().setInt(SettingsKey::onboardingPage, *c.storedPage);
    onboarding.needed = c.needed;
    launch();

    EXPECT_EQ(onboarding.asked, 1) << "evaluated on every launch";
    EXPECT_EQ(delegate->onboardingWindow() != nullptr, c.onboardingShown);
    if (c.onboardingShown) {
        EXPECT_TRUE(delegate->onboardingWindow()->isVisible());
        ASSERT_TRUE(onboarding.page.has_value());
        // Takes off the outer layer, just asserted to be set, and compares the inner page, which
        // may rightly be empty.
        EXPECT_EQ(*onboarding.page, c.page);
    }
    EXPECT_EQ(main().window()->isVisible(), !c.onboardingShown);
    EXPECT_EQ(delegate->indexStarted(), c.indexAtLaunch);
    EXPECT_EQ(model.keeper().isStarted(), c.indexAtLaunch);

    if (c.onboardingShown) {
        // Leaving the access page starts the index, once, however often it is asked.
        delegate->onboarding()->onReadyToScan();
        delegate->onboarding()->onReadyToScan();
        EXPECT_TRUE(model.keeper().isStarted());
        delegate->onboarding()->onFinish();
        EXPECT_TRUE(main().window()->isVisible());
        // Focus moves while Qt's loop runs, so it cannot be checked directly after onFinish() as
        // the window's visibility is.
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == main().searchField(); }));
    }
}

// Two questions are decided apart. The window shows when onboarding is needed or a valid page is
// forced; the index starts at once unless onboarding is needed and its access page is not yet
// passed. So "+1" after onboarding was done shows page 1 with the index running, while "x" with
// stored page 1 is ignored as a page and leaves the window shown and the index waiting.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchOrder,
    ::testing::Values(LaunchCase{"done before", false, std::nullopt, std::nullopt, false, std::nullopt, true},
                      LaunchCase{"needed, no page stored", true, std::nullopt, std::nullopt, true, std::nullopt, false},
                      LaunchCase{"needed, on the access page", true, std::nullopt, 1, true, std::nullopt, false},
                      LaunchCase{"needed, past the access page", true, std::nullopt, 2, true, std::nullopt, true},
                      LaunchCase{"page 3 forced after it was done", false, "3", std::nullopt, true, 3, true},
                      LaunchCase{"a signed page forced", false, "+1", std::nullopt, true, 1, true},
                      LaunchCase{"a word is no page", false, "three", std::nullopt, false, std::nullopt, true},
                      LaunchCase{"the empty text is no page", false, "", std::nullopt, false, std::nullopt, true},
                      LaunchCase{"a word while needed", true, "x", 1, true, std::nullopt, false}));

// The whole text has to be the number: spaces, trailing letters and a lone sign give no page.
// Leading zeros are plain decimal, so "007" is 7, and a negative number is accepted here as a
// page. Eleven nines do not fit an int and give none instead of a cut-off value.
TEST(OnboardingPage, IsAnOptionalSignAndDigitsOnly) {
    const struct {
        const char* text;
        std::optional<int> page;
    } cases[] = {{"3", 3},
                 {"+2", 2},
                 {"-1", -1},
                 {"007", 7},
                 {"", std::nullopt},
                 {"+", std::nullopt},
                 {" 3", std::nullopt},
                 {"3 ", std::nullopt},
                 {"3a", std::nullopt},
                 {"0x3", std::nullopt},
                 {"99999999999", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(AppDelegate::forcedOnboardingPage(c.text), c.page) << c.text;
    // What getenv answers for an unset variable, so the parser can take that pointer unchecked.
    EXPECT_EQ(AppDelegate::forcedOnboardingPage(nullptr), std::nullopt);
}

// A forced page has nowhere to go when the parts hold no way to make the window. The launch then
// has to fall through to the main window and start the index, or the user would face no window at
// all.
TEST_F(Delegate, WithoutAnOnboardingWindowTheMainWindowShowsAndTheIndexStarts) {
    withOnboarding = false;
    test::ScopedEnv forced{"TOVRICK_ONBOARDING", "2"};
    launch();
    EXPECT_TRUE(main().window()->isVisible());
    EXPECT_TRUE(model.keeper().isStarted());
}

TEST_F(Delegate, TheResultCommandsFollowTheSelection) {
    searchInFront();
    const Command results[] = {Command::open, Command::reveal, Command::moveToTrash, Command::copyPath};
    // The search leaves no row selected, so the four commands have nothing to act on yet.
    for (Command command : results) EXPECT_FALSE(action(command)->isEnabled()) << int(command);
    main().table()->selectRow(1);
    for (Command command : results) EXPECT_TRUE(action(command)->isEnabled()) << int(command);
    EXPECT_FALSE(action(Command::quickLook)->isEnabled()) << "no preview window yet";
    // Emptied first, so that the path found below can only come from this copy and not from an
    // earlier test.
    QApplication::clipboard()->clear();
    action(Command::copyPath)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("/report 1.txt"));

    // Another window in front takes none of them.
    delegate->showChanges();
    // The selection in the main window is still there; what turns the commands off is the other
    // window being active. showMain stays on, being the way back.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == delegate->changes()->window(); }));
    for (Command command : results) EXPECT_FALSE(action(command)->isEnabled()) << int(command);
    EXPECT_FALSE(action(Command::find)->isEnabled());
    EXPECT_TRUE(action(Command::showMain)->isEnabled());
}

TEST_F(Delegate, SortByBestMatchIsOfferedOnlyWhileAColumnSorts) {
    searchInFront();
    EXPECT_FALSE(action(Command::sortByBestMatch)->isEnabled());
    // Sends the signal a click on the third column's header would send, without depending on the
    // header's geometry.
    Q_EMIT main().table()->horizontalHeader()->sectionClicked(2);
    ASSERT_TRUE(main().sortDescriptor().has_value());
    EXPECT_TRUE(action(Command::sortByBestMatch)->isEnabled());
    action(Command::sortByBestMatch)->trigger();
    EXPECT_FALSE(main().sortDescriptor().has_value());
    EXPECT_FALSE(action(Command::sortByBestMatch)->isEnabled());
}

// Keys typed as a user types them, through the application's shortcuts.
TEST_F(Delegate, TheFieldKeepsItsEditingKeysAndDeleteTrashesOnlyFromTheResults) {
    searchInFront();
    int trashed = 0;
    QObject::connect(action(Command::moveToTrash), &QAction::triggered, [&] { ++trashed; });
    QTableView* table = main().table();
    QLineEdit* field = main().searchField();
    // Sends a mouse press and release to the widget, so focus and selection change the way they do
    // for a user instead of through setFocus() or selectRow().
    const auto clickOn = [](QWidget* widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); };
    // visualRect() answers in the viewport's coordinates, so the viewport gets the click, not the
    // table around it.
    clickOn(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
    // A file is selected before the field takes the keys: with nothing selected, the Delete keys
    // below would have nothing to trash and would prove little.
    ASSERT_EQ(main().selection().items.size(), 1u);
    clickOn(field, field->rect().center());
    ASSERT_EQ(QApplication::focusWidget(), field);

    // The text goes from "report" to empty, then from "report two" to "two" and on to "wo". Each
    // key also has a meaning for the menus or the results, so the field has to get it before an
    // application shortcut does.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString()) << "Ctrl+Backspace deletes the word before the caret";
    QTest::keyClicks(field, QStringLiteral("report two"));
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("two")) << "Ctrl+Delete deletes the word after it";
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), QStringLiteral("wo")) << "Delete deletes the character after it";
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("wo")) << "Ctrl+A selects the field's text";
    EXPECT_EQ(trashed, 0) << "nothing goes to the Trash while the field has the keys";

    // The typing above changed the query, so the three results are searched for again before a row
    // is clicked.
    field->setText(QStringLiteral("report"));
    main().runSearch(false);
    ASSERT_TRUE(test::waitUntil([&] { return !main().searching() && main().results().size() == 3; }));
    clickOn(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_EQ(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(trashed, 0);
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(trashed, 1) << "Delete in the results moves the selected files to the Trash";
    EXPECT_EQ(action(Command::moveToTrash)->shortcut(), QKeySequence(Qt::Key_Delete)) << "as the menu shows it";
}

TEST_F(Delegate, AiSearchIsOfferedWithTheSettingAndCheckedInAiMode) {
    searchInFront();
    QAction* ai = action(Command::toggleDescribe);
    EXPECT_FALSE(ai->isEnabled());
    Settings::d().setBool(SettingsKey::aiSearch, true);
    // The checks follow without running Qt's loop, so the delegate must have taken up the new
    // setting by the time post() returns.
    center.post(NotificationName::settingsChanged);
    EXPECT_TRUE(ai->isEnabled());
    EXPECT_FALSE(ai->isChecked());
    ai->trigger();
    EXPECT_TRUE(main().aiMode());
    EXPECT_TRUE(ai->isChecked());
    ai->trigger();
    EXPECT_FALSE(main().aiMode());
    EXPECT_FALSE(ai->isChecked());
}

TEST_F(Delegate, CopyGoesToTheFocusedFieldElseCopiesTheSelectedFiles) {
    searchInFront();
    main().searchField()->setFocus();
    main().searchField()->selectAll();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == main().searchField(); }));
    QApplication::clipboard()->clear();
    action(Command::copy)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("report"));

    main().table()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == main().table(); }));
    // With focus in the table the command no longer means the field's text, and without a selected
    // row there is no file to copy.
    EXPECT_FALSE(action(Command::copy)->isEnabled()) << "nothing selected";
    main().table()->selectRow(0);
    action(Command::copy)->trigger();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied && copied->hasUrls());
    // value(0) answers an empty URL for an empty list, so a missing file fails the comparison
    // instead of crashing the test.
    EXPECT_EQ(copied->urls().value(0).toLocalFile(), QStringLiteral("/report 0.txt"));
    // Select All in the table selects its rows.
    action(Command::selectAll)->trigger();
    EXPECT_EQ(main().selectedIds().size(), 3u);
}

TEST_F(Delegate, WindowsAreMadeOnceAndKept) {
    launch();
    delegate->showChanges();
    QWidget* changes = delegate->changes()->window();
    // Closing just hides the window. The same pointer and a visible window after the next
    // showChanges() prove that it was neither destroyed nor made a second time.
    changes->close();
    delegate->showChanges();
    EXPECT_EQ(delegate->changes()->window(), changes);
    EXPECT_TRUE(changes->isVisible());

    EXPECT_TRUE(action(Command::settings)->isEnabled());
    action(Command::settings)->trigger();
    action(Command::settings)->trigger();
    EXPECT_EQ(settingsMade, 1);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());

    // The status bar's button opens the same window.
    main().window()->close();
    Q_EMIT main().showChangesRequested();
    EXPECT_EQ(delegate->changes()->window(), changes);
}

TEST_F(Delegate, TheStatusMenuFollowsTheShortcutAndReachesTheApplication) {
    shortcut = QStringLiteral("Ctrl+Alt+Space");
    launch();
    QStringList titles;
    // Separators have no text to compare and are written as "-", so the list checks the groups as
    // well as the order.
    for (const QAction* item : delegate->statusMenu()->actions()) titles << (item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(titles, (QStringList{"Search Files  (Ctrl+Alt+Space)", "Recent Changes", "-", "Rebuild Index", "-",
                                   "Quit Zarvo"}));
    shortcut = QStringLiteral("Meta+K");
    // The new shortcut title is read when this notification arrives; changing the field alone
    // would leave the menu as it was.
    center.post(NotificationName::settingsChanged);
    EXPECT_EQ(delegate->statusMenu()->actions().first()->text(), QStringLiteral("Search Files  (Meta+K)"));

    main().window()->close();
    delegate->statusMenu()->actions().first()->trigger();
    EXPECT_TRUE(main().window()->isVisible());
    delegate->statusMenu()->actions().last()->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(Delegate, ALeftClickOnTheTrayIconOpensTheMainWindow) {
    launch();
    main().window()->close();
    ASSERT_NE(delegate->statusItem(), nullptr);
    EXPECT_EQ(delegate->statusItem()->contextMenu(), delegate->statusMenu()) << "the right click's menu";
    // Sent by hand, as a desktop's tray does for a left click, so the test needs no tray to click
    // on.
    Q_EMIT delegate->statusItem()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(main().window()->isVisible());
    EXPECT_FALSE(delegate->statusMenu()->isVisible());
}

// The share of the symbol's area that stands out from the panel by at least 3:1, the contrast
// asked of graphics.
double standingOut(const QImage& symbol, const QColor& panel) {
    const QImage drawn = symbol.convertToFormat(QImage::Format_ARGB32);
    int painted = 0, standing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            // Pixels less than half opaque are taken as the soft edge or the empty ground, not as
            // part of the symbol.
            if (pixel.alphaF() < 0.5) continue;
            ++painted;
            const double a = pixel.alphaF();
            // What the eye sees is the pixel mixed with the panel behind it. At an alpha of 0.5 a
            // white pixel on black becomes 0.5 in each channel, and the contrast is taken from
            // that mixed colour.
            const QColor shown = QColor::fromRgbF(float(pixel.redF() * a + panel.redF() * (1 - a)),
                                                  float(pixel.greenF() * a + panel.greenF() * (1 - a)),
                                                  float(pixel.blueF() * a + panel.blueF() * (1 - a)));
            standing += test::contrast(shown, panel) >= 3.0;
        }
    // The share is of the whole picture, not of the painted pixels, so a symbol of a few thin
    // strokes scores low. At 22 by 22 pixels the 0.1 asked below means 49 of 484. With nothing
    // painted the answer is 0, which also avoids dividing by zero for an empty image.
    return painted ? double(standing) / (drawn.width() * drawn.height()) : 0.0;
}

// Whether the image holds the brand's colours: violet and orange, not a grey.
bool inBrandColours(const QImage& image) {
    const QImage drawn = image.convertToFormat(QImage::Format_ARGB32);
    bool violet = false, orange = false;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            // Greys have a saturation of 0 and drop out here, as do pixels that are too
            // transparent for their hue to count.
            if (pixel.alpha() < 200 || pixel.hsvSaturation() < 80) continue;
            const int hue = pixel.hsvHue();
            // Hues are in degrees and the two ranges do not overlap, so one pixel cannot satisfy
            // both: the image needs at least one of each colour.
            violet = violet || (hue >= 250 && hue <= 300);
            orange = orange || (hue >= 10 && hue <= 40);
        }
    return violet && orange;
}

TEST_F(Delegate, EveryWindowCarriesTheBrandIconAndTheTraySymbolReadsOnAnyPanel) {
    // Needed so that the onboarding window exists too; settings and changes are made by the two
    // calls after launch().
    onboarding.needed = true;
    launch();
    delegate->showSettings();
    delegate->showChanges();
    for (QWidget* window : {static_cast<QWidget*>(main().window()), delegate->settingsWindow(),
                            delegate->changes()->window(), delegate->onboardingWindow()}) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->windowTitle().toStdString());
        const QIcon icon = window->windowIcon();
        ASSERT_FALSE(icon.isNull());
        for (const int side : {16, 32, 64}) EXPECT_TRUE(inBrandColours(icon.pixmap(side, side).toImage())) << side;
    }

    ASSERT_NE(delegate->statusItem(), nullptr);
    const QImage symbol = delegate->statusItem()->icon().pixmap(22, 22).toImage();
    ASSERT_FALSE(symbol.isNull());
    const struct {
        const char* panel;
        QColor colour;
    } panels[] = {{"white", Qt::white},
                  {"light grey", QColor(0xf0, 0xf0, 0xf0)},
                  {"dark grey", QColor(0x30, 0x30, 0x30)},
                  {"black", Qt::black}};
    for (const auto& p : panels) EXPECT_GE(standingOut(symbol, p.colour), 0.1) << p.panel;
}

// The first item opens the main window: it names the shortcut only while the shortcut does that too.
TEST_F(Delegate, TheStatusMenuNamesTheShortcutOnlyWhenItOpensTheSameWindow) {
    shortcut = QStringLiteral("Ctrl-Alt-Space");
    withQuickBar = true;
    launch();
    // The same item is checked under three settings, so the delegate has to change its text in
    // place; a menu built anew would leave this pointer dangling.
    QAction* searchFiles = delegate->statusMenu()->actions().first();
    EXPECT_EQ(searchFiles->text(), QStringLiteral("Search Files"));
    shortcutPressed();
    EXPECT_EQ(barScopes.size(), 1u) << "the shortcut opens the quick bar";

    Settings::d().setBool(SettingsKey::shortcutOpensWindow, true);
    center.post(NotificationName::settingsChanged);
    EXPECT_EQ(searchFiles->text(), QStringLiteral("Search Files  (Ctrl-Alt-Space)"));
    main().window()->close();
    shortcutPressed();
    EXPECT_TRUE(main().window()->isVisible());
    EXPECT_EQ(barScopes.size(), 1u);

    Settings::d().setBool(SettingsKey::shortcutOpensWindow, false);
    center.post(NotificationName::settingsChanged);
    EXPECT_EQ(searchFiles->text(), QStringLiteral("Search Files"));
}

TEST_F(Delegate, TheMenuBarHoldsTheSixMenusAndQuitEndsTheLoop) {
    launch();
    QStringList menus;
    for (const QAction* menu : main().window()->menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"Zarvo", "File", "Edit", "View", "Window", "Help"}));
    // The quit callback just counts here, so the test goes on and can still trigger another
    // command.
    action(Command::quit)->trigger();
    EXPECT_EQ(quits, 1);
    action(Command::installPage)->trigger();
    EXPECT_EQ(addresses, std::vector<std::string>{std::string(AppDelegate::website) + "/#install"});
}

TEST_F(Delegate, WithoutAQuickBarTheShortcutShowsAndHidesTheMainWindow) {
    launch();
    ASSERT_TRUE(shortcutPressed);
    main().window()->activateWindow();
    // The shortcut hides the main window only when it is in front, so the window has to be active
    // before the first press. Hidden, it no longer is, and the second press shows it again.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == main().window(); }));
    shortcutPressed();
    EXPECT_FALSE(main().window()->isVisible());
    shortcutPressed();
    EXPECT_TRUE(main().window()->isVisible());
}

TEST_F(Delegate, TheShortcutOffersTheFileManagersFolderUnlessTheSettingSaysNo) {
    const struct {
        const char* name;
        bool noFinderScope;
        std::optional<std::string> folder;
        std::optional<std::string> scope;
    } cases[] = {
        {"the file manager's window is active", false, "/home/ann/Documents", "/home/ann/Documents"},
        {"another window is active", false, std::nullopt, std::nullopt},
        {"the setting turns the offer off", true, "/home/ann/Documents", std::nullopt},
    };
    withQuickBar = true;
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No notification follows, so the delegate has to read this setting at the press itself.
        Settings::d().setBool(SettingsKey::noFinderScope, c.noFinderScope);
        fileManagerFolder = c.folder;
        // The delegate is shared by the cases, so both records start afresh for each; the bar is
        // already down, as the second press of the case before has hidden it.
        folderAsks = 0;
        barScopes.clear();
        shortcutPressed();
        // One entry holding no scope means the bar was shown without an offer. That differs from
        // an empty list, which would mean it was not shown.
        EXPECT_EQ(barScopes, std::vector<std::optional<std::string>>{c.scope});
        EXPECT_EQ(folderAsks, c.noFinderScope ? 0 : 1);
        // The second press hides the bar, and asks nothing.
        shortcutPressed();
        EXPECT_FALSE(barUp);
        EXPECT_EQ(barScopes.size(), 1u);
        EXPECT_EQ(folderAsks, c.noFinderScope ? 0 : 1);
    }
}

TEST_F(Delegate, TheShortcutOpeningTheMainWindowOffersTheFileManagersFolder) {
    withQuickBar = true;
    Settings::d().setBool(SettingsKey::shortcutOpensWindow, true);
    fileManagerFolder = "/home/ann/Tax Papers";
    launch();
    main().window()->hide();
    shortcutPressed();
    EXPECT_TRUE(barScopes.empty()) << "the setting opens the main window instead";
    EXPECT_TRUE(main().window()->isVisible());
    ASSERT_TRUE(main().scopeButton()->isVisibleTo(main().window()));
    // The button names just the last part of the path, between curly quotes: "/home/ann/Tax
    // Papers" becomes "Tax Papers".
    EXPECT_EQ(main().scopeButton()->text(), QStringLiteral("Search only in \u201CTax Papers\u201D"));

    main().window()->hide();
    Settings::d().setBool(SettingsKey::noFinderScope, true);
    // The offer from the first press is still on the window, so this press has to take it back,
    // not merely make no new one.
    shortcutPressed();
    EXPECT_FALSE(main().scopeButton()->isVisibleTo(main().window()));
}

TEST_F(Delegate, TheFileMenuNamesTheResultActionsAsTheContextMenuDoes) {
    launch();
    for (const Command command : {Command::open, Command::reveal, Command::quickLook, Command::moveToTrash}) {
        // Titles are compared as shown, so a wording changed in one menu and not in the other
        // fails here.
        const QString title = action(command)->text();
        bool inContextMenu = false;
        for (const QAction* item : main().contextMenu()->actions())
            inContextMenu = inContextMenu || item->text() == title;
        EXPECT_TRUE(inContextMenu) << title.toStdString();
    }
    EXPECT_EQ(action(Command::quickLook)->text(), QStringLiteral("Preview"));
    EXPECT_EQ(action(Command::quickLook)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
}

TEST_F(Delegate, TheAboutBoxShowsTheGlyphNameVersionAndALineWithoutCuttingAnyOff) {
    launch();
    action(Command::about)->trigger();
    auto* box = qobject_cast<AboutBox*>(delegate->aboutBox());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Zarvo"));
    EXPECT_FALSE(box->glyph()->image().isNull());
    EXPECT_EQ(box->nameLabel()->text(), QStringLiteral("Zarvo"));
    EXPECT_TRUE(box->versionLabel()->text().startsWith(QStringLiteral("Version ")))
        << box->versionLabel()->text().toStdString();
    // "Version " is 8 characters long, so more than 8 means that something follows it.
    EXPECT_GT(box->versionLabel()->text().size(), 8);
    EXPECT_EQ(box->summaryLabel()->text(), QString::fromUtf8(AboutBox::summary));
    // A label narrower than its size hint would cut its text off; the widths are final once the
    // box is visible, hence the wait above.
    for (const QLabel* label : {box->nameLabel(), box->versionLabel(), box->summaryLabel()})
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    EXPECT_GE(box->width(), 2 * QFontMetrics(box->font()).horizontalAdvance(box->windowTitle()))
        << "room for the whole title beside the title bar's buttons";

    box->close();
    action(Command::about)->trigger();
    EXPECT_EQ(delegate->aboutBox(), box) << "kept, like the other windows";
    EXPECT_TRUE(box->isVisible());
}

TEST_F(Delegate, TheQuickBarHandsItsTextOverToTheMainWindow) {
    launch();
    main().window()->close();
    // An offer left from an earlier press; the hand-over brings a scope of its own, and both
    // together would contradict each other.
    main().setOfferedScope("/home/ann/Documents");
    delegate->handOff("invoice", std::string("/home/ann"));
    EXPECT_TRUE(main().window()->isVisible());
    // The scope becomes part of the query, quoted and in front of the text, so the user can see
    // and edit it in the field.
    EXPECT_EQ(main().searchField()->text(), QStringLiteral("in:\"/home/ann\" invoice"));
    EXPECT_FALSE(main().scopeButton()->isVisibleTo(main().window())) << "the offer was withdrawn";
}

// Fractions count as well: "0.25" is a quarter of a second. The accepted range is 0 to 3600, both
// included, and the whole text must be the number. The rest, such as "3600.5", "nan" or "1s",
// falls back to 2.5 seconds, as does a null pointer. The values are exact in binary, so comparing
// doubles with EXPECT_EQ is sound.
TEST(SnapshotDelay, OnlyAWholeNumberOfSecondsUpToAnHourCounts) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {{"1", 1},       {"0", 0},     {"0.25", 0.25}, {"3600", 3600}, {"3600.5", 2.5},
                 {"1e308", 2.5}, {"inf", 2.5}, {"-inf", 2.5},  {"nan", 2.5},   {"infinity", 2.5},
                 {"-1", 2.5},    {" 1", 2.5},  {"1s", 2.5},    {"", 2.5},      {"1 ", 2.5}};
    for (const auto& c : cases) EXPECT_EQ(Snapshot::delay(c.text), c.seconds) << '"' << c.text << '"';
    EXPECT_EQ(Snapshot::delay(nullptr), 2.5);
}

TEST_F(Delegate, ScreenshotModeWritesTheWindowsOnceTheIndexIsReadyThenQuits) {
    test::TempDir pictures;
    // Overrides the fixture's unset variable. ScopedEnv has the developer switches read again for
    // each of these, so they have to be in place before launch().
    test::ScopedEnv folder{"TOVRICK_SNAPSHOT", pictures.str()};
    test::ScopedEnv query{"TOVRICK_QUERY", "report"};
    test::ScopedEnv changes{"TOVRICK_CHANGES", ""};
    test::ScopedEnv settings{"TOVRICK_SETTINGS", ""};
    test::ScopedEnv delay{"TOVRICK_DELAY", "0"};
    test::ScopedEnv exit{"TOVRICK_EXIT", ""};
    testing::internal::CaptureStdout();
    launch();
    const bool quit = test::waitUntil([&] { return quits > 0; });
    // Fetched before the assertion, so the capture of standard output ends even when the wait gave
    // up.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(quit);
    EXPECT_EQ(out, "snapshot written\n");
    EXPECT_EQ(main().searchField()->text(), QStringLiteral("report"));
    for (const char* name : {"main.png", "changes.png", "settings.png"}) {
        QImage picture(QString::fromStdString((pictures / name).string()));
        EXPECT_FALSE(picture.isNull()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(pictures / "quick.png"));
    // The wait stops at the first quit; the exact count shows that writing several pictures does
    // not ask to quit once per picture.
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace zarvo
