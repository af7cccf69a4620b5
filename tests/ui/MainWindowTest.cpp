/*
 * Drives a real main window controller against a small made-up index and checks what a user would
 * see: the field, table, labels, column widths and thumbnails. The fixture supplies the services,
 * and a test usually calls open(), changes the text or posts a notification, waits with settled()
 * and then reads the controller. Searches answer asynchronously, so a check made before the wait
 * sees the state in between, and several tests hold the search queue to look at just that state.
 * Settings carry state from one controller to the next, which is how restarts are played out:
 * save, destroy, build again.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <thread>
#include <set>

#include "index/IndexKeeper.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/EditIndex.h"
#include "support/HeldQueue.h"
#include "support/IndexBuilder.h"
#include "support/WindowTest.h"
#include "ui/common/IconCache.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/mainwindow/ResultsModel.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Model, notification center and timers come from the base; the fixture adds what else a
// controller needs. Tests that must set something before the window exists write the setting first
// and then call open(), or build the controller themselves.
class MainWindow : public ::testing::Test, protected test::WindowModel {
protected:
    IconCache icons;
    // Every file gets a red thumbnail.
    Thumbnails thumbnails{[](const std::string&, QSize pixels) {
        // The image has exactly the size asked for and the loader never returns nullopt, so no
        // test here meets a failed load. QImage, unlike QPixmap, may be made outside the GUI
        // thread.
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        return std::optional<QImage>(image);
    }};
    // Null until open() or the test builds one. It is declared after the icons and thumbnails, so
    // it is destroyed before them even without TearDown.
    std::unique_ptr<MainWindowController> controller;
    // -1 until fillIndex() has run; the two lists below are empty until then.
    int32_t docs = -1;
    std::vector<int32_t> invoices, reports;

    // The hold goes first, so that a test that stopped early at a failed ASSERT does not leave the
    // search queue blocked while the controller is destroyed. Resetting a null controller does
    // nothing.
    void TearDown() override {
        release();
        controller.reset();
    }

    // The index: /home/ann/Documents with invoices and reports.
    void fillIndex() {
        test::IndexBuilder index;
        const int32_t ann = index.folderAt("home/ann");
        docs = index.add({.name = "Documents", .in = ann, .folder = true});
        invoices.clear();
        reports.clear();
        // Sizes 100, 200 and 300 and times 1000 to 1002 rise with the position in the list, so the
        // sort test can name the expected order by position: largest first is invoices[2], [1],
        // [0].
        for (int i = 0; i < 3; ++i)
            invoices.push_back(index.add({.name = "invoice " + std::to_string(i) + ".pdf",
                                          .in = docs,
                                          .size = 100 * (i + 1),
                                          .mtime = static_cast<uint32_t>(1000 + i)}));
        // Two reports against three invoices: the number of results alone tells which of the two
        // queries was answered.
        for (int i = 0; i < 2; ++i)
            reports.push_back(index.add({.name = "report " + std::to_string(i) + ".txt",
                                         .in = docs,
                                         .size = 10,
                                         .mtime = static_cast<uint32_t>(2000 + i)}));
        // Only puts the index in the model. A test whose controller already exists has to post the
        // notification itself to get a new search.
        index.installIn(model);
    }

    // The index is filled after the model is ready and before the controller exists, so the
    // window's first search already finds the five files.
    void open() {
        ASSERT_TRUE(startReady());
        fillIndex();
        controller = std::make_unique<MainWindowController>(
            MainWindowController::Services{model, center, timers, icons, thumbnails});
        controller->window()->show();
    }

    // Types the text into the field as key presses, one edit each.
    void type(const QString& text) {
        for (const QChar c : text) {
            // The key code is 0 because the character travels in the event's text. sendEvent
            // delivers at once, so each edit is done before the next character is sent.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(controller->searchField(), &press);
        }
    }
    // Replaces the whole text and starts the search directly, without the steps that key presses
    // go through.
    void search(const std::string& text) {
        controller->searchField()->setText(QString::fromStdString(text));
        controller->runSearch(false);
    }
    // True once no search is outstanding, also when none was started. The wait has to let the main
    // queue run, because a search's completion is delivered there.
    bool settled() {
        return test::waitUntil([&] { return !controller->searching(); });
    }
    // As a set, the ids say which files are shown but not in what order. Tests about order compare
    // results() itself.
    std::set<int32_t> shown() const { return {controller->results().begin(), controller->results().end()}; }

    // Searches queue up behind the hold until release().
    void holdSearchQueue() { held_.hold(model.searchQueue()); }
    // TearDown calls this after each test, so it runs also when nothing is held or the test has
    // already released.
    void release() { held_.release(); }

private:
    test::HeldQueue held_;
};

// Two settings and what the window must show for them. Segment 1 stands for AI mode: the test
// derives both the overlay's visibility and aiMode() from it.
struct ModeCase {
    bool aiSearch, describeMode;
    bool controlVisible;
    int segment;
    const char* placeholder;
};

TEST_F(MainWindow, ModeControlFollowsAiSearchAndDescribeMode) {
    const char* standard = "Search every file and folder, or describe the one you want";
    const char* ai = "Describe the file, such as \u201Cthe pdf I downloaded this morning\u201D, then press Return";
    const ModeCase cases[] = {
        {false, false, false, 0, standard},
        {false, true, false, 0, standard},  // describeMode is read only while aiSearch is on
        {true, false, true, 0, standard},
        {true, true, true, 1, ai},
    };
    // No files are installed, since the cases look only at the controls above the table.
    ASSERT_TRUE(startReady());
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "aiSearch " << c.aiSearch << " describeMode " << c.describeMode);
        // Both settings are written before the controller is built, so it is the state at start
        // that is checked, not the reaction to a change.
        Settings::d().setBool(SettingsKey::aiSearch, c.aiSearch);
        Settings::d().setBool(SettingsKey::describeMode, c.describeMode);
        controller = std::make_unique<MainWindowController>(
            MainWindowController::Services{model, center, timers, icons, thumbnails});
        controller->window()->show();
        EXPECT_EQ(controller->modeControl()->isVisible(), c.controlVisible);
        EXPECT_EQ(controller->modeControl()->selectedSegment(), c.segment);
        EXPECT_EQ(controller->modeControl()->overlay()->isVisible(), c.segment == 1);
        EXPECT_EQ(controller->aiMode(), c.segment == 1);
        EXPECT_EQ(controller->searchField()->placeholderText(), QString::fromUtf8(c.placeholder));
        // Without this, the assignment in the next round would build the new controller while the
        // old one was still alive on the same model.
        controller.reset();
    }
}

TEST_F(MainWindow, OverlayCoversTheAiSegmentAndLetsClicksThrough) {
    Settings::d().setBool(SettingsKey::aiSearch, true);
    open();
    ModeControl* control = controller->modeControl();
    QToolButton* aiSegment = control->segment(1);
    // Both rectangles are in the control's own coordinates, which is also what childAt() below
    // expects.
    EXPECT_EQ(control->overlay()->geometry(), aiSegment->geometry());
    EXPECT_EQ(aiSegment->width(), ModeControl::segmentWidth);
    EXPECT_FALSE(control->overlay()->isVisible());

    // What a click at the overlay's centre reaches is the segment below it.
    EXPECT_EQ(control->childAt(control->overlay()->geometry().center()), aiSegment);
    aiSegment->click();
    EXPECT_EQ(control->selectedSegment(), 1);
    EXPECT_TRUE(control->overlay()->isVisible());
    // childAt() passes over hidden widgets, so the same check above says little about the overlay.
    // Now that it is visible, reaching the segment shows that the overlay itself lets the mouse
    // through.
    EXPECT_EQ(control->childAt(control->overlay()->geometry().center()), aiSegment);
    EXPECT_TRUE(controller->aiMode());

    // Switching AI search off brings Standard back and hides the switch.
    Settings::d().setBool(SettingsKey::aiSearch, false);
    // The checks follow without a wait, so the window has to react within this call.
    center.post(NotificationName::settingsChanged);
    EXPECT_FALSE(control->isVisible());
    EXPECT_EQ(control->selectedSegment(), 0);
    EXPECT_FALSE(control->overlay()->isVisible());
}

TEST_F(MainWindow, OpensCentredAtItsSizeAndKeepsItsMinimum) {
    open();
    QMainWindow* window = controller->window();
    EXPECT_EQ(window->size(), QSize(MainWindowController::defaultWidth, MainWindowController::defaultHeight));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zarvo"));
    // Far below the minimum in both directions, so the size that results is the minimum itself and
    // not the one asked for.
    window->resize(100, 100);
    EXPECT_EQ(window->size(), QSize(MainWindowController::minimumWidth, MainWindowController::minimumHeight));

    // Only the results area grows: the top bar keeps its height and the status bar stays 30 high.
    window->resize(900, 500);
    // Lets the layout settle before measuring. The width stays 900 for both measurements, so only
    // the added 300 of height can make a difference.
    test::spin(20ms);
    const int topBar = controller->topBar()->height();
    window->resize(900, 800);
    test::spin(20ms);
    EXPECT_EQ(controller->topBar()->height(), topBar);
    EXPECT_EQ(controller->statusBar()->height(), 30);
}

TEST_F(MainWindow, RestoresTheLastQueryAndSearchesItOnceTheIndexIsReady) {
    Settings::d().setString(SettingsKey::lastQuery, "invoice");
    // open() is not used here because the model must not have started yet: the saved text has to
    // appear at once, while the search for it waits for the index.
    controller = std::make_unique<MainWindowController>(
        MainWindowController::Services{model, center, timers, icons, thumbnails});
    controller->window()->show();
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("invoice"));
    EXPECT_TRUE(controller->results().empty());
    EXPECT_FALSE(controller->searching());

    model.start();
    // Also waits for any build to end, so that fillIndex() does not put its index in while one is
    // still running.
    ASSERT_TRUE(test::waitUntil([&] { return model.state().isReady() && !model.keeper().isBuilding(); }));
    // The first ready notice searched an empty index; the filled one answers the next ready notice.
    ASSERT_TRUE(settled());
    EXPECT_TRUE(controller->results().empty());
    fillIndex();
    // Installing the index started nothing. This notice makes the controller run the restored
    // query again, now with three invoices to find.
    center.post(NotificationName::indexStateChanged);
    ASSERT_TRUE(test::waitUntil([&] { return controller->results().size() == 3; }));
    EXPECT_EQ(shown(), std::set<int32_t>(invoices.begin(), invoices.end()));
}

TEST_F(MainWindow, TypingSearchesAndEmptyingTheFieldClearsAtOnce) {
    open();
    // No runSearch() here: the key presses alone have to lead to a search.
    type("report");
    ASSERT_TRUE(test::waitUntil([&] { return controller->results().size() == 2; }));
    EXPECT_EQ(shown(), std::set<int32_t>(reports.begin(), reports.end()));
    // Just the first nine characters, the length of "2 results", are compared; whatever the label
    // says after the count is left open.
    EXPECT_EQ(controller->statusLabel()->text().left(9), QStringLiteral("2 results"));

    // Emptying the field never reaches the search queue.
    holdSearchQueue();
    controller->searchField()->clear();
    // Clearing the field from code is not an edit by the user, so the handler for edits is called
    // by hand.
    controller->textEdited();
    EXPECT_TRUE(controller->results().empty());
    EXPECT_FALSE(controller->searching());
    EXPECT_TRUE(controller->hintLabel()->text().isEmpty());
}

TEST_F(MainWindow, TextPastWhatASearchHoldsEmptiesTheTableAndSaysWhy) {
    open();
    type("report");
    ASSERT_TRUE(test::waitUntil([&] { return controller->results().size() == 2; }));
    // Each word one more for the search to hold: one past its bound.
    QString words;
    // "report" is the first word and the loop adds 256 more, which makes 257 against the bound of
    // 256.
    for (int i = 0; i < 256; ++i) words += QStringLiteral(" r");
    type(words);
    // Two rows were shown before, so an empty table means that the refusal has arrived. Waiting
    // for searching() as well keeps a search still under way from being taken for the end.
    ASSERT_TRUE(test::waitUntil([&] { return controller->results().empty() && !controller->searching(); }));
    EXPECT_FALSE(controller->emptyLabel()->isHidden());
    EXPECT_EQ(controller->emptyLabel()->text().toStdString(), "Too many words in the search (at most 256).");

    // One word fewer is searched again.
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // Each added word is two characters. The first press removes the last "r" and already leaves
    // 256 words; the second removes the space before it.
    QApplication::sendEvent(controller->searchField(), &erase);
    QApplication::sendEvent(controller->searchField(), &erase);
    ASSERT_TRUE(test::waitUntil([&] { return controller->results().size() == 2; }));
    EXPECT_TRUE(controller->emptyLabel()->isHidden());
}

// Some names hold "report" and others "invoice", but none holds both, so matching by name finds
// nothing. The words must then still give results, and the hint must say how they were read.
TEST_F(MainWindow, PlainWordsThatNoNameHoldsAreReadAsADescription) {
    open();
    search("report invoice");
    ASSERT_TRUE(settled());
    EXPECT_FALSE(controller->results().empty());
    EXPECT_TRUE(
        controller->hintLabel()->text().startsWith(QStringLiteral("No exact name match \u00B7 Read as a description:")))
        << controller->hintLabel()->text().toStdString();
}

TEST_F(MainWindow, AnAnswerOfAnOlderSearchNeverReachesTheTable) {
    open();
    // No wait for completion: this answer is meant to be left undelivered until the newer search
    // has been started.
    search("invoice");
    // The older search has answered; its completion waits on the main queue, which does not run.
    ASSERT_TRUE(test::eventually([&] { return model.searchQueue().idle(); }));
    // Confirms the starting point: the work is done on the search queue, but the controller has
    // not been told.
    ASSERT_TRUE(controller->searching());
    holdSearchQueue();
    controller->searchField()->setText(QStringLiteral("report"));
    controller->runSearch(false);  // newer, and still queued behind the hold
    // Runs the main queue, so the older completion now arrives. The newer search cannot have
    // answered yet, so rows shown at this point could come only from the older one.
    test::spin(50ms);
    EXPECT_TRUE(controller->results().empty()) << "the older answer was shown";
    // The late answer must not end the wait either: the search that counts is still outstanding.
    EXPECT_TRUE(controller->searching());
    release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown(), std::set<int32_t>(reports.begin(), reports.end()));
}

TEST_F(MainWindow, AnIndexReplacementEmptiesTheTableBeforeTheRerun) {
    open();
    search("invoice");
    ASSERT_TRUE(settled());
    ASSERT_EQ(controller->results().size(), 3u);
    (void)controller->resultsModel()->data(controller->resultsModel()->index(0, 0), Qt::DisplayRole);
    // Reading a cell put its row in the cache. Without that, the check for 0 cached rows after the
    // replacement would hold from the start.
    ASSERT_GT(controller->resultsModel()->cachedRows(), 0u);

    // Keeps the rerun from finishing, so the emptied table can be seen before new rows fill it.
    holdSearchQueue();
    // Only the notice is posted and the files stay the same, which is why the rerun finds the same
    // three invoices at the end.
    center.post(NotificationName::indexReplaced);
    EXPECT_TRUE(controller->results().empty());
    EXPECT_EQ(controller->resultsModel()->rowCount(), 0);
    EXPECT_EQ(controller->resultsModel()->cachedRows(), 0u);
    EXPECT_TRUE(controller->searching());
    release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller->results().size(), 3u);
}

// A scope of nullopt means that no folder was handed over; field is the whole text expected in the
// search field afterwards.
struct ShowCase {
    const char* query;
    std::optional<std::string> scope;
    const char* field;
};

TEST_F(MainWindow, TheHandedOverQueryStartsWithTheScopeOfItsFolder) {
    const ShowCase cases[] = {
        {"report", "/home/ann/Documents", "in:\"/home/ann/Documents\" report"},
        {"report", std::nullopt, "report"},
        {"report", "/", "in:\"/\" report"},
        // No quoting holds a double quote: such a folder gives no scope rather than a query that
        // finds nothing.
        {"report", "/home/ann/say \"hi\"", "report"},
    };
    open();
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.field);
        // The cases share one window, so each call must replace the field as a whole. The second
        // case would fail if the first one's folder term stayed.
        controller->show(c.query, c.scope);
        EXPECT_EQ(controller->searchField()->text().toStdString(), c.field);
        // The cursor stands at the end, so further typing extends the query.
        EXPECT_EQ(controller->searchField()->cursorPosition(), controller->searchField()->text().size());
        ASSERT_TRUE(settled());
    }
    // The loop compares text only. This search shows that the quoted scope is also understood:
    // both reports lie in that folder.
    controller->show("report", "/home/ann/Documents");
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown(), std::set<int32_t>(reports.begin(), reports.end()));
}

struct OfferCase {
    const char* before;
    const char* after;
};

TEST_F(MainWindow, TheOfferedScopeReplacesEveryFolderTerm) {
    // The new scope goes in front, followed by one space. An old term is removed together with the
    // spaces after it, but not the one before: "report in:/a/b" leaves "report " with its trailing
    // space.
    const OfferCase cases[] = {
        {"report", "in:\"/home/ann/Documents\" report"},
        {"in:\"/old place\" report", "in:\"/home/ann/Documents\" report"},
        {"in:~/old   report", "in:\"/home/ann/Documents\" report"},
        {"report in:/a/b", "in:\"/home/ann/Documents\" report "},
    };
    open();
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.before);
        controller->searchField()->setText(QString::fromUtf8(c.before));
        controller->setOfferedScope("/home/ann/Documents");
        EXPECT_TRUE(controller->scopeButton()->isVisible());
        EXPECT_EQ(controller->scopeButton()->text(), QStringLiteral("Search only in \u201CDocuments\u201D"));
        controller->applyOfferedScope();
        EXPECT_EQ(controller->searchField()->text().toStdString(), c.after);
        ASSERT_TRUE(settled());
        // Applying uses the offer up, so the next round must set it again before the button
        // returns.
        EXPECT_FALSE(controller->scopeButton()->isVisible());
    }

    // The button names the last part of the path. The root has none, so the slash itself is shown.
    controller->setOfferedScope("/");
    EXPECT_EQ(controller->scopeButton()->text(), QStringLiteral("Search only in \u201C/\u201D"));

    // A folder that cannot be written as a scope is not offered.
    controller->searchField()->setText(QStringLiteral("report"));
    controller->setOfferedScope("/home/ann/a\"b");
    EXPECT_FALSE(controller->scopeButton()->isVisible());
    // The offer of "/" made before must be gone too: with nothing on offer, applying leaves the
    // text as it is.
    controller->applyOfferedScope();
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("report"));
}

TEST_F(MainWindow, TheLastQueryIsWrittenAfterThePauseInTypingNotOnEveryKey) {
    open();
    type("inv");
    EXPECT_FALSE(Settings::d().stringValue(SettingsKey::lastQuery)) << "written while typing";
    // Shorter than the pause of 300 ms, so nothing is written, and the keys that follow start the
    // pause anew.
    advance(200ms);
    type("oice");
    // 499 ms after the first keys but only 299 after the last. A pause counted from the first key
    // would have written by now.
    advance(299ms);
    EXPECT_FALSE(Settings::d().stringValue(SettingsKey::lastQuery));
    advance(1ms);
    ASSERT_TRUE(test::waitUntil([] { return Settings::d().stringValue(SettingsKey::lastQuery).has_value(); }));
    EXPECT_EQ(Settings::d().stringValue(SettingsKey::lastQuery), "invoice");

    // Quitting writes at once.
    type(" 2");
    // The timers are not advanced after the last keys, so the value can come only from this call.
    controller->saveState();
    EXPECT_EQ(Settings::d().stringValue(SettingsKey::lastQuery), "invoice 2");
}

TEST_F(MainWindow, FrameAndColumnsSurviveARestart) {
    open();
    controller->window()->resize(800, 500);
    controller->table()->horizontalHeader()->resizeSection(ResultsModel::folder, 250);
    // 50 is below the column's minimum, so the header keeps it at 120.
    controller->table()->horizontalHeader()->resizeSection(ResultsModel::name, 50);
    EXPECT_EQ(controller->table()->horizontalHeader()->sectionSize(ResultsModel::name), 120) << "below its minimum";
    // Emits the header's signal directly, as a click would. Size sorts largest first on its first
    // click, hence the descending order expected after the restart.
    controller->table()->horizontalHeader()->sectionClicked(ResultsModel::size);
    ASSERT_TRUE(settled());
    controller->saveState();
    // The old window is gone before the new one is built, so the size, widths and sort must come
    // from the settings.
    controller.reset();

    controller = std::make_unique<MainWindowController>(
        MainWindowController::Services{model, center, timers, icons, thumbnails});
    controller->window()->show();
    EXPECT_EQ(controller->window()->size(), QSize(800, 500));
    EXPECT_EQ(controller->table()->horizontalHeader()->sectionSize(ResultsModel::folder), 250);
    const auto sort = controller->sortDescriptor();
    ASSERT_TRUE(sort);
    EXPECT_EQ(sort->key, "size");
    EXPECT_FALSE(sort->ascending);
}

// The columns' widths by logical column, and how far they reach.
std::vector<int> columnWidths(const QHeaderView* header) {
    std::vector<int> widths;
    // The position in the list is the logical column, so callers can look a width up as
    // widths[ResultsModel::name].
    for (int column = 0; column < ResultsModel::columns; ++column) widths.push_back(header->sectionSize(column));
    return widths;
}

// The first size or date that its cell does not show whole, as the table draws it; empty when none.
std::string cutSizeOrDate(const QTableView* table) {
    const QFontMetrics metrics(table->font());
    // A table without rows also gives the empty answer, so callers run a search with results
    // first.
    for (int row = 0; row < table->model()->rowCount(); ++row)
        for (const int column : {int(ResultsModel::size), int(ResultsModel::date)}) {
            const QString text = table->model()->index(row, column).data().toString();
            // The text needs 4 pixels beyond its own width: one of 96 fits a section of 100 but is
            // cut in one of 99.
            if (metrics.horizontalAdvance(text) + 4 > table->horizontalHeader()->sectionSize(column))
                return text.toStdString();
        }
    return {};
}

// Columns saved in a wide window at the usual font, restored where the window is narrower and the
// font larger: every column is in view again, and no size or date is cut.
TEST_F(MainWindow, SavedColumnsThatNoLongerFitAreFittedAgain) {
    open();
    controller->window()->resize(1400, 600);
    QHeaderView* header = controller->table()->horizontalHeader();
    // The folder column is widened only once the table has its new width, so that the 700 is set,
    // and saved, in the wide layout.
    ASSERT_TRUE(test::waitUntil([&] { return controller->table()->viewport()->width() > 1300; }));
    header->resizeSection(ResultsModel::folder, 700);
    controller->saveState();
    controller.reset();
    // Forgets the 1400 wide frame but keeps the saved columns, so the next window opens at its
    // default size with widths made for a larger one.
    Settings::d().remove(SettingsKey::mainWindowFrame);

    for (const qreal font : {1.0, 1.6}) {
        SCOPED_TRACE(testing::Message() << "font " << font);
        // Set before the controller is built, so that the window measures with this font. It lasts
        // to the end of the round, after the controller is gone.
        const test::ScaledFont larger(font);
        controller = std::make_unique<MainWindowController>(
            MainWindowController::Services{model, center, timers, icons, thumbnails});
        controller->window()->show();
        search("invoice");
        ASSERT_TRUE(settled());
        QTableView* table = controller->table();
        ASSERT_TRUE(test::waitUntil([&] { return table->viewport()->width() > 0; }));
        test::spin(50ms);
        // Equal, not merely small enough: the columns leave neither a gap nor anything to scroll
        // to.
        EXPECT_EQ(table->horizontalHeader()->length(), table->viewport()->width());
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        EXPECT_EQ(cutSizeOrDate(table), "");
        controller.reset();
    }
}

TEST_F(MainWindow, NamesAndFoldersTakeTheWidthAndSizesAndDatesAreNeverCut) {
    open();
    search("invoice");
    ASSERT_TRUE(settled());
    QTableView* table = controller->table();
    QHeaderView* header = table->horizontalHeader();
    auto total = [&] { return header->length(); };
    auto uncut = [&] { return cutSizeOrDate(table); };

    // The columns fitted to the window's new width: none scrolls out of view.
    auto resize = [&](int width, int height) {
        // The old width is kept so that the wait cannot end on the layout from before, where the
        // columns filled the table as well. Each call therefore needs a width that differs from
        // the present one.
        const int before = table->viewport()->width();
        controller->window()->resize(width, height);
        EXPECT_TRUE(test::waitUntil([&] {
            return table->viewport()->width() != before && total() == table->viewport()->width();
        })) << width;
    };

    resize(620, 320);
    // The measure for the rest of the test: later widths are compared with these.
    const std::vector<int> smallest = columnWidths(header);
    {
        SCOPED_TRACE("smallest window");
        EXPECT_EQ(uncut(), "") << "cut";
        for (const int width : {smallest[ResultsModel::name], smallest[ResultsModel::folder]}) EXPECT_GE(width, 120);
        EXPECT_LE(total(), table->viewport()->width()) << "Size and Modified in view";
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    }

    resize(620 + 400, 320);
    {
        SCOPED_TRACE("400 more");
        const std::vector<int> wider = columnWidths(header);
        const int names = wider[ResultsModel::name] - smallest[ResultsModel::name];
        const int folders = wider[ResultsModel::folder] - smallest[ResultsModel::folder];
        // All of the added 400 goes to these two columns, and the checks below require more than
        // 100 for each. Size and Modified keep the width their texts need.
        EXPECT_EQ(names + folders, 400);
        EXPECT_GT(names, 100);
        EXPECT_GT(folders, 100);
        EXPECT_EQ(wider[ResultsModel::size], smallest[ResultsModel::size]);
        EXPECT_EQ(wider[ResultsModel::date], smallest[ResultsModel::date]);
        EXPECT_EQ(total(), table->viewport()->width());
    }
    resize(1900, 1000);
    EXPECT_EQ(header->sectionSize(ResultsModel::size), smallest[ResultsModel::size]) << "the width goes to names";
    // After growing by 400 and then to 1900, the way back must end at exactly the first widths,
    // with no rounding left over.
    resize(620, 320);
    EXPECT_EQ(columnWidths(header), smallest) << "the widths come back";

    // Columns the user widens past the window scroll.
    header->resizeSection(ResultsModel::folder, 900);
    EXPECT_EQ(header->sectionSize(ResultsModel::folder), 900);
    EXPECT_TRUE(test::waitUntil([&] { return table->horizontalScrollBar()->isVisible(); }));
}

// A column, the key its sort goes by, and whether its first click sorts ascending.
struct SortCase {
    int column;
    const char* key;
    bool firstAscending;
};

// A click of the mouse on a column's header, as a user gives it.
void clickHeader(QHeaderView* header, int column) {
    // The middle of the section, as near its edges a press would start resizing the column. A
    // section that begins at 200 and is 100 wide is clicked at 250.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    const QPointF local(at), global(header->viewport()->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    // A release reports the buttons still held after it, so none, while the press above includes
    // its own button.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
}

TEST_F(MainWindow, HeaderClicksSortEachColumnItsOwnWayFirstThenTheOther) {
    const SortCase cases[] = {
        {ResultsModel::name, "name", true},
        {ResultsModel::folder, "folder", true},
        {ResultsModel::size, "size", false},
        {ResultsModel::date, "date", false},
        // Each column's own first order again, whatever was sorted before it.
        {ResultsModel::name, "name", true},
        {ResultsModel::size, "size", false},
    };
    open();
    search("invoice");
    ASSERT_TRUE(settled());
    EXPECT_FALSE(controller->sortDescriptor()) << "rank order until a column is clicked";
    QHeaderView* header = controller->table()->horizontalHeader();
    // Three clicks a round: first way, the other, first way again. Neighbouring cases name
    // different columns, so each round starts with a change of column.
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.key);
        clickHeader(header, c.column);
        ASSERT_TRUE(settled());
        ASSERT_TRUE(controller->sortDescriptor());
        EXPECT_EQ(controller->sortDescriptor()->key, c.key);
        EXPECT_EQ(controller->sortDescriptor()->ascending, c.firstAscending);
        EXPECT_EQ(header->sortIndicatorOrder() == Qt::AscendingOrder, c.firstAscending) << "the arrow says so";
        clickHeader(header, c.column);
        ASSERT_TRUE(settled());
        EXPECT_EQ(controller->sortDescriptor()->ascending, !c.firstAscending);
        clickHeader(header, c.column);
        ASSERT_TRUE(settled());
        EXPECT_EQ(controller->sortDescriptor()->ascending, c.firstAscending) << "a third click turns it back";
    }
    // Sizes largest first: the pipeline applies the sort.
    clickHeader(header, ResultsModel::date);
    clickHeader(header, ResultsModel::size);
    ASSERT_TRUE(settled());
    // 300, 200, 100 by size. The vectors are compared directly because the order is the point
    // here.
    EXPECT_EQ(controller->results(), (std::vector<int32_t>{invoices[2], invoices[1], invoices[0]}));
    clickHeader(header, ResultsModel::size);
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller->results(), (std::vector<int32_t>{invoices[0], invoices[1], invoices[2]}));
    // Back in rank order, a click on the same column starts with its own first way again.
    controller->sortByBestMatch();
    ASSERT_TRUE(settled());
    clickHeader(header, ResultsModel::size);
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller->results(), (std::vector<int32_t>{invoices[2], invoices[1], invoices[0]}));
}

TEST_F(MainWindow, RowsReadTheIndexAndKeepTheSelectionAcrossARerun) {
    open();
    search("invoice");
    ASSERT_TRUE(settled());
    ResultsModel* rows = controller->resultsModel();
    const auto info = rows->info(0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->folder, "/home/ann/Documents");
    EXPECT_EQ(info->pathBytes, "/home/ann/Documents/" + info->name);
    // Three results occupy rows 0 to 2, so 3 is just past the end. Rows outside the range give no
    // info.
    EXPECT_FALSE(rows->info(3));
    EXPECT_FALSE(rows->info(-1));

    controller->table()->selectRow(1);
    // The id is remembered, not the row: after the rerun the same file must be selected, wherever
    // it then stands.
    const int32_t picked = controller->results()[1];
    controller->runSearch(true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller->selectedIds(), std::set<int32_t>{picked});
}

// Relies on the fixture's loader, which paints every picture red. An empty decoration gives a null
// pixmap, which is ruled out before a pixel is read.
bool isThumbnail(const QVariant& decoration) {
    const QPixmap pixmap = decoration.value<QPixmap>();
    // Inside the thin edge drawn around it.
    // Left of the middle: a page carries its kind's badge at its bottom right.
    return !pixmap.isNull() && pixmap.toImage().pixelColor(pixmap.width() / 4, pixmap.height() / 2) == QColor(Qt::red);
}

TEST_F(MainWindow, AThumbnailReplacesTheIconOfItsOwnRowOnly) {
    open();
    search("invoice");
    ASSERT_TRUE(settled());
    ResultsModel* rows = controller->resultsModel();
    const QModelIndex first = rows->index(0, ResultsModel::name);
    // This first read returns the icon and also asks for the thumbnail, which the reads in the
    // following wait then pick up.
    EXPECT_FALSE(isThumbnail(rows->data(first, Qt::DecorationRole))) << "the icon comes first";
    ASSERT_TRUE(test::waitUntil([&] { return isThumbnail(rows->data(first, Qt::DecorationRole)); }));

    // Rows that changed before their thumbnail came keep the icon of what they show now.
    search("report");
    ASSERT_TRUE(settled());
    search("invoice 1");
    ASSERT_TRUE(settled());
    const QModelIndex again = rows->index(0, ResultsModel::name);
    (void)rows->data(again, Qt::DecorationRole);
    // The read just before asked for the invoice's thumbnail. Row 0 now becomes a report while
    // that picture may still be on its way.
    search("report");
    ASSERT_TRUE(settled());
    // Gives a request time to start, then waits for the workers, then lets finished pictures reach
    // the main thread. A late thumbnail has had its chance to land in the wrong row before the
    // check.
    test::spin(400ms);
    thumbnails.waitForWorkers();
    test::spin(50ms);
    EXPECT_FALSE(isThumbnail(rows->data(rows->index(0, ResultsModel::name), Qt::DecorationRole)));
}

}  // namespace
}  // namespace zarvo
