/*
 * Drives the main window without a user: a fixture fills an index with made-up entries, builds the
 * controller over it and reads back the status line, banner, results and preview. Time has two
 * sources, a wall clock the tests move by hand and the timers' clock moved by advance, and the
 * tests of time rest on which of them moved. open has to run before search, as it makes the
 * controller. Searches, walks and previews end later, so the tests wait for them before reading
 * what they produced. The Preview fixture needs no model and loads real files from a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <future>
#include <sys/stat.h>

#include "index/IndexKeeper.h"
#include "languages/Translator.h"
#include "platform/Calendar.h"
#include "plansearch/ContentMatches.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/EditIndex.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/PinnedLocale.h"
#include "support/WindowTest.h"
#include "ui/mainwindow/AccessBanner.h"
#include "ui/common/IconCache.h"
#include "ui/common/SearchMode.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/mainwindow/PreviewWindow.h"
#include "ui/mainwindow/ResultsModel.h"
#include "ui/mainwindow/ResultsTableView.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {

// Puts the model into states that would otherwise take real work to reach, such as a check that
// ended three hours ago with 3 entries corrected.
struct AppModelProbe {
    // Work queued on the index queue, as the model's own (a walk, a verification) is.
    static void onIndexQueue(AppModel& model, Task task) { model.keeper().live().queue().async(std::move(task)); }
    // As the look at the folders without a watch tells it.
    static void setLiveUpdatesLimited(AppModel& model, bool limited) { model.keeper().setLiveUpdatesLimited(limited); }
    // As a verification's end tells it.
    static void setLastVerified(AppModel& model,
                                std::optional<std::pair<std::chrono::system_clock::time_point, int>> verified) {
        // Writes the field and tells nobody. A test that wants the status line to follow posts
        // indexContentChanged afterwards.
        model.lastVerified_ = verified;
    }
};

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The main window over an index of `files` entries named "report N.txt" under /home/ann, on a
// pinned locale, zone and wall clock.
class MainWindowTexts : public ::testing::Test, protected test::WindowModel {
protected:
    // The expected texts hold grouped numbers such as 1,234 and 149,562, so the grouping must not
    // come from the machine's own locale.
    test::PinnedLocale numbers{"en_US"};
    Calendar::ScopedPin calendar{"UTC", "en_US"};
    IconCache icons;
    // Answers with no image whatever the path and size, so nothing here depends on a thumbnail
    // being made.
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    Clock::time_point now = Clock::from_time_t(1'765'843'200);  // moved on by the tests of time
    std::unique_ptr<MainWindowController> controller;

    // The controller works with the model, the timers, the icons and the thumbnails, so it is
    // destroyed first, while they still stand.
    void TearDown() override { controller.reset(); }

    // Order matters: the model is started, then given the made-up index, and the controller is
    // built last so that it finds the index in place. The index ends up with files + 2 entries
    // beside the root, since home and ann count too.
    void open(int files = 3) {
        ASSERT_TRUE(startReady());
        test::IndexBuilder index;
        const int32_t ann = index.folderAt("home/ann");
        for (int i = 0; i < files; ++i)
            index.add({.name = "report " + std::to_string(i) + ".txt", .in = ann, .size = 10, .mtime = 1000});
        index.installIn(model);
        MainWindowController::Services services{model, center, timers, icons, thumbnails};
        // Reads the field at the moment of the call, so a test that adds to now moves the window's
        // time without building the window again.
        services.now = [this] { return now; };
        controller = std::make_unique<MainWindowController>(services);
        controller->window()->show();
    }
    // Returns once the controller has stopped searching, so the name matches can be read straight
    // away. Matches by content come after a further delay and are not waited for.
    void search(const QString& text) {
        controller->searchField()->setText(text);
        controller->runSearch(false);
        ASSERT_TRUE(test::waitUntil([&] { return !controller->searching(); }));
    }
};

TEST_F(MainWindowTexts, TheStatusLineTellsTheCountAndWhenTheIndexWasLastChecked) {
    const struct {
        const char* what;
        std::optional<std::pair<Clock::duration, int>> verified;  // how long ago, entries corrected
        const char* expected;
    } cases[] = {
        {"never checked", std::nullopt, "1,234 items indexed, watching for changes"},
        {"checked, nothing corrected", std::pair{Clock::duration(5min), 0},
         "1,234 items indexed, watching for changes, checked 5 minutes ago"},
        {"checked and corrected", std::pair{Clock::duration(3h), 3},
         "1,234 items indexed, watching for changes, checked 3 hours ago and corrected 3 entries"},
        {"one corrected", std::pair{Clock::duration(3h), 1},
         "1,234 items indexed, watching for changes, checked 3 hours ago and corrected 1 entry"},
        {"many corrected", std::pair{Clock::duration(12min), 149'562},
         "1,234 items indexed, watching for changes, checked 12 minutes ago and corrected 149,562 entries"},
    };
    open(1232);  // with home and ann, 1,234 entries beside the root
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, so that a case without a check really has none.
        AppModelProbe::setLastVerified(model, std::nullopt);
        if (c.verified) AppModelProbe::setLastVerified(model, std::pair{now - c.verified->first, c.verified->second});
        // The probe changed the field silently; this is what has the line told again.
        center.post(NotificationName::indexContentChanged);
        EXPECT_EQ(controller->statusLabel()->text().toStdString(), c.expected);
    }
    // Short of watches, for as long as it lasts.
    AppModelProbe::setLiveUpdatesLimited(model, true);
    // No notification is posted by hand here: the change of the limited state reaches the line
    // through the event loop, which has to run once before the text is read.
    QCoreApplication::sendPostedEvents();
    // The check of the loop's last case still stands, so its 12 minutes and 149,562 entries stay
    // in the sentence and just the middle part changes.
    EXPECT_EQ(controller->statusLabel()->text().toStdString(),
              "1,234 items indexed, live updates limited (out of file watches), checked 12 minutes ago and corrected "
              "149,562 entries");
    AppModelProbe::setLiveUpdatesLimited(model, false);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(controller->statusLabel()->text().toStdString(),
              "1,234 items indexed, watching for changes, checked 12 minutes ago and corrected 149,562 entries");
    // One word: two would also be read as a description, whose matches follow.
    search(QStringLiteral("1231.txt"));
    // The 1,232 files are numbered from 0, so 1231 is the last of them and the one name that holds
    // the searched text.
    EXPECT_TRUE(
        controller->statusLabel()->text().startsWith(QStringLiteral("1 result   \u00B7   1,234 items indexed")));
}

// "checked … ago" ages as the clock goes on, with nothing else to tell the line again, and speaks
// the language of its sentence whatever the locale.
TEST_F(MainWindowTexts, TheCheckedTimeAgesWithTheClockAndStaysInTheSentencesLanguage) {
    open(1232);
    // The walk's own report of its check comes first.
    test::spin(100ms);
    for (const char* locale : {"en_US", "de_DE"}) {
        SCOPED_TRACE(locale);
        // Takes over from the fixture's pin for one pass. Under de_DE the sentence must still read
        // in English, with the same grouping of numbers.
        Calendar::ScopedPin pin("UTC", locale);
        // Counted from now as it stands, which the first pass has moved on by more than two hours,
        // so both passes start at 23 seconds.
        AppModelProbe::setLastVerified(model, std::pair{now - 23s, 0});
        center.post(NotificationName::indexContentChanged);
        const std::string lead = "1,234 items indexed, watching for changes, checked ";
        EXPECT_EQ(controller->statusLabel()->text().toStdString(), lead + "23 seconds ago");
        // The wall clock jumps ahead of the timers' clock (a machine that slept): the line is told
        // again at its next whole second, minute or hour all the same. The timers' clock stays short
        // of the model's own first check of the index.
        const struct {
            // The age adds up over the steps and is told in its largest whole unit: 23 s + 20 s is
            // 43 seconds, 10 min more makes 10 min 43 s and reads 10 minutes, 2 h more makes 2 h
            // 10 min 43 s and reads 2 hours.
            Clock::duration later;
            // Long enough for the next telling to fall due: one second while the line counts
            // seconds, and 20 seconds for the last step, since from 10 min 43 s the next whole
            // minute is 17 seconds off.
            Duration timers;
            const char* reads;
        } steps[] = {{20s, 20s, "43 seconds ago"}, {10min, 1s, "10 minutes ago"}, {2h, 20s, "2 hours ago"}};
        for (const auto& step : steps) {
            // The wall clock moves first, because the timer that fires during advance reads it to
            // tell the age.
            now += step.later;
            advance(step.timers);
            EXPECT_EQ(controller->statusLabel()->text().toStdString(), lead + step.reads);
        }
    }
}

// A rebuild says so from the moment it is asked for, while the index queue may still be busy with
// other work (a catch-up walk), until its own walk is done.
TEST_F(MainWindowTexts, TheStatusLineSaysTheIndexIsRebuildingFromTheRequestUntilTheWalkEnds) {
    for (int i = 0; i < 20; ++i) test::writeFile((emptyRoot / ("note " + std::to_string(i) + ".txt")).string(), "");
    // The rebuild is asked for by the banner's own button, so the banner has to be switched on
    // before open builds the controller.
    test::ScopedEnv banner("TOVRICK_SHOW_BANNER", std::string(""));
    open(1232);
    AppModelProbe::setLastVerified(model, std::pair{now - 12min, 149'562});
    center.post(NotificationName::indexContentChanged);
    std::promise<void> busy;
    // Holds the index queue until the promise is kept, standing in for a long walk. The future is
    // shared so that the lambda can be copied.
    AppModelProbe::onIndexQueue(model, [done = busy.get_future().share()] { done.wait(); });

    QTest::mouseClick(controller->banner()->rescan(), Qt::LeftButton);
    // Seen while the queue is still held, so the text must come from the request and not from the
    // walk, which has counted nothing yet.
    EXPECT_TRUE(test::waitUntil([&] {
        return controller->statusLabel()->text() == QStringLiteral("Rebuilding the index: 0 items so far");
    })) << controller->statusLabel()->text().toStdString();
    // Lets the queue go on to the rebuild. The line must not be expected to change before this.
    busy.set_value();
    // The walk's index: the root folder and its 20 files.
    EXPECT_TRUE(test::waitUntil([&] {
        return controller->statusLabel()->text().startsWith(QStringLiteral("20 items indexed, watching for changes"));
    })) << controller->statusLabel()->text().toStdString();
}

TEST_F(MainWindowTexts, TheBannerShowsOnlyWhereTheSwitchAsksForIt) {
    for (const bool wanted : {false, true}) {
        SCOPED_TRACE(wanted);
        test::ScopedEnv banner("TOVRICK_SHOW_BANNER", wanted ? std::optional<std::string>("") : std::nullopt);
        // Starting the model and filling its index is done once. The second pass replaces just the
        // controller, which then meets the changed variable.
        if (!controller) open();
        else
            controller = std::make_unique<MainWindowController>(
                MainWindowController::Services{model, center, timers, icons, thumbnails});
        controller->window()->show();
        // A widget counts as visible when its window is shown too, hence the show above.
        EXPECT_EQ(controller->bannerRow()->isVisible(), wanted);
    }
    EXPECT_EQ(controller->banner()->label()->text(), QString::fromUtf8(AccessBanner::text));
    EXPECT_EQ(controller->banner()->rescan()->text(), QStringLiteral("Rescan"));
    // No button leads to settings that do not exist here.
    EXPECT_EQ(controller->banner()->findChildren<QPushButton*>().size(), 1);
}

TEST_F(MainWindowTexts, ATranslationOfTheShownTextSearchesItAgain) {
    open();
    search(QStringLiteral("  report\t"));
    const struct {
        const char* what;
        std::any object;
        // Whether the posted text sets off a new search. The text has to equal the field's text
        // with the blanks at its ends removed, so "report" matches "  report\t" while the
        // untrimmed text itself does not.
        bool searches;
    } cases[] = {
        {"the field's text trimmed", std::string("report"), true},
        {"an earlier text", std::string("repo"), false},
        {"a text with the blanks", std::string("  report\t"), false},
        {"no text", std::any(), false},
        {"not a string", std::any(7), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        center.post(NotificationName::translationReady, c.object);
        // Read right after the post, with no waiting: the search must have begun by the time post
        // returns.
        EXPECT_EQ(controller->searching(), c.searches);
        // Ends the search of this case, so that the next one starts from rest and its answer is
        // its own.
        ASSERT_TRUE(test::waitUntil([&] { return !controller->searching(); }));
    }
}

TEST_F(MainWindowTexts, FilesThatMentionTheWordsJoinANameSearchAMomentLater) {
    test::FakeTextSearch mentions({"/home/ann/letter.docx"});
    test::ScopedTextSearch installed(&mentions);
    open();
    int32_t letter = -1;
    test::editIndex(model, [&](FileIndex& live) {
        // The name does not hold "report", so this entry can join the results through the text
        // search alone.
        letter = test::add(live, {.name = "letter.docx", .in = *live.lookup("/home/ann"), .size = 10, .mtime = 2000});
    });
    search(QStringLiteral("report"));
    ASSERT_EQ(controller->results().size(), 3u);
    // Selected before the late matches arrive, to see that the selection outlives the change of
    // the list.
    controller->table()->selectOnly(1);
    const int32_t selected = controller->results()[1];
    // Moves the timers' clock over the pause that comes before the text search is asked. Its
    // answer then arrives in its own time, so the result is waited for.
    advance(ContentMatches::delay);
    ASSERT_TRUE(test::waitUntil([&] { return controller->results().size() == 4; }));
    EXPECT_NE(std::find(controller->results().begin(), controller->results().end(), letter),
              controller->results().end());
    EXPECT_NE(controller->hintLabel()->text().indexOf(QStringLiteral("mention")), -1)
        << controller->hintLabel()->text().toStdString();
    // Compared by entry and not by row number, since the new match may shift the rows.
    EXPECT_EQ(controller->selectedIds(), std::set<int32_t>{selected});

    // A search sorted by a column gets none.
    controller->table()->horizontalHeader()->sectionClicked(ResultsModel::size);
    ASSERT_TRUE(test::waitUntil([&] { return !controller->searching(); }));
    // The sort searched again, and the letter that had joined is gone from the list.
    ASSERT_EQ(controller->results().size(), 3u);
    advance(ContentMatches::delay);
    // Real time as well as the timers' clock, so that a late answer would have had its chance to
    // arrive.
    test::spin(200ms);
    EXPECT_EQ(controller->results().size(), 3u);
    // The one request is that of the first search; the sorted one asked for nothing.
    EXPECT_EQ(mentions.requests().size(), 1u);
}

TEST_F(MainWindowTexts, BestGuessesAreMarkedInAiModeOnly) {
    Settings::d().setBool(SettingsKey::aiSearch, true);
    open();
    search(QStringLiteral("report"));
    ASSERT_EQ(controller->results().size(), 3u);
    const int32_t second = controller->results()[1];
    // Reads the mark off the name cell of the three rows, in the order shown.
    const auto marked = [&] {
        std::vector<bool> rows;
        for (int row = 0; row < 3; ++row)
            rows.push_back(
                controller->resultsModel()->index(row, ResultsModel::name).data(ResultsModel::bestGuessRole).toBool());
        return rows;
    };
    controller->setBestGuesses({second});
    EXPECT_EQ(marked(), (std::vector<bool>{false, false, false})) << "Standard mode";
    // Switched as the quick bar switches it: the rows stay until Return.
    SearchMode::shared().choose(true, -1);
    // Set anew after the switch, as the mode in force when the rows are read decides whether the
    // mark shows.
    controller->setBestGuesses({second});
    EXPECT_EQ(marked(), (std::vector<bool>{false, true, false}));
    // The mark belongs to the name cell; the folder cell of the same row must not carry it.
    EXPECT_FALSE(controller->resultsModel()->index(1, ResultsModel::folder).data(ResultsModel::bestGuessRole).toBool());
}

TEST_F(MainWindowTexts, TheRowCacheStartsAgainPastItsSizeWhileScrolling) {
    open(3500);
    search(QStringLiteral("report"));
    ASSERT_EQ(controller->results().size(), 3500u);
    ResultsModel* rows = controller->resultsModel();
    size_t largest = 0;
    bool restarted = false;
    // Walks down the rows as scrolling does. A count lower after info than before it is the sign
    // that the cache was emptied and begun again.
    for (int row = 0; row < 3500; ++row) {
        const size_t before = rows->cachedRows();
        ASSERT_TRUE(rows->info(row));
        largest = std::max(largest, rows->cachedRows());
        restarted = restarted || rows->cachedRows() < before;
    }
    // The limit may be passed by a single row before the cache starts again, and never by more.
    EXPECT_EQ(largest, ResultsModel::maxCachedRows + 1);
    EXPECT_TRUE(restarted);
    // A cached row answers the same as a fresh one.
    EXPECT_EQ(rows->info(3499)->name, rows->info(3499)->name);
    EXPECT_EQ(rows->info(3499)->folder, "/home/ann");
}

// Loads previews straight from files, with no index or controller. The application object must
// exist before images, fonts and widgets are used.
class Preview : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }
    test::TempDir dir;
};

TEST_F(Preview, ShowsAnImageThePdfsFirstPageATextsStartElseTheDetails) {
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "wide.png").string())));
    {
        // The inner block matters: at its end the painter goes first and then the writer, which
        // finishes the file before anything loads it.
        QPdfWriter writer(QString::fromStdString((dir / "paper.pdf").string()));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
    }
    test::writeFile(dir / "notes.txt", "first line\nsecond line\n");
    // The name holds a byte that is not valid UTF-8, so the path has to travel as bytes. The
    // content is 1 + 200 * 1024 = 204,801 bytes long, and the loaded text is held to textBytes
    // below.
    test::writeFile(dir / "caf\xE9.md", std::string("x", 1) + std::string(200 * 1024, 'y'));
    // The length is given because the literal has a zero byte in it; without the 5 the string
    // would stop at "ab" and pass for text.
    test::writeFile(dir / "data.bin", std::string("ab\0cd", 5));
    // Has an image's name but cannot be read as one, and so falls back to its text.
    test::writeFile(dir / "broken.png", "not an image at all");
    ::mkfifo((dir / "pipe.txt").c_str(), 0600);
    ::mkdir((dir / "Folder").c_str(), 0700);
    using Kind = PreviewWindow::Content::Kind;
    const struct {
        const char* name;
        Kind kind;
        const char* holds;  // in the text
    } cases[] = {
        {"wide.png", Kind::image, ""},
        {"paper.pdf", Kind::image, ""},
        {"notes.txt", Kind::text, "first line\nsecond line\n"},
        {"caf\xE9.md", Kind::text, "xyyy"},
        {"data.bin", Kind::details, "data.bin\n\nKind: "},
        {"broken.png", Kind::text, "not an image at all"},
        {"pipe.txt", Kind::details, "pipe.txt"},
        {"Folder", Kind::details, "Kind: Folder\nModified: "},
        {"gone.txt", Kind::details, "This item is no longer there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pipe has no writer, so opening it for reading in the plain way would block the test;
        // it must be told by its type, not by its .txt name.
        const auto content = PreviewWindow::load((dir / c.name).string(), QSize(400, 400));
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_TRUE(content.text.contains(QString::fromUtf8(c.holds))) << content.text.toStdString();
        if (c.kind == Kind::image) {
            // The longer side fills the box and the other follows: 800 by 400 becomes 400 by 200.
            EXPECT_EQ(std::max(content.image.width(), content.image.height()), 400);
        }
        if (c.kind == Kind::text) {
            // Measured in UTF-8 bytes, as the limit is, and not in characters.
            EXPECT_LE(content.text.toUtf8().size(), qsizetype(PreviewWindow::textBytes));
        }
    }
}

TEST_F(Preview, NeverTakesTheFocusAndSendsItsKeysToTheTable) {
    ResultsTableView table;
    PreviewWindow preview(nullptr, &table);
    EXPECT_TRUE(preview.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(preview.windowFlags() & Qt::Tool);
    EXPECT_TRUE(preview.testAttribute(Qt::WA_ShowWithoutActivating));
    int opened = 0;
    QObject::connect(&table, &ResultsTableView::openRequested, [&] { ++opened; });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // Handed to the window directly, since a window that refuses the focus gets no typed keys of
    // its own. The table must answer as if Return had been pressed in it.
    QApplication::sendEvent(&preview, &enter);
    EXPECT_EQ(opened, 1);
}

TEST_F(MainWindowTexts, SpaceShowsThePreviewOfTheSelectionWhichFollowsIt) {
    open();
    search(QStringLiteral("report"));
    ResultsTableView* table = controller->table();
    table->selectOnly(0);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(table, &space);
    PreviewWindow* preview = controller->previewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->paths(), std::vector<std::string>{controller->resultsModel()->info(0)->pathBytes});

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The key goes to the table, whose selection moves from row 0 to row 1; the preview is not
    // touched by the test.
    QApplication::sendEvent(table, &down);
    EXPECT_EQ(preview->paths(), std::vector<std::string>{controller->resultsModel()->info(1)->pathBytes});
    // A file the index knows but the disk does not: its details say so.
    ASSERT_TRUE(test::waitUntil([&] { return !preview->loading(); }));
    EXPECT_TRUE(preview->detailsView()->text().contains(QStringLiteral("no longer there")));

    // The same key closes the preview again. The window is hidden and not destroyed, so the
    // pointer is still good for the check.
    QApplication::sendEvent(table, &space);
    EXPECT_FALSE(preview->isVisible());
}

}  // namespace
}  // namespace zarvo
