/*
 * Drives the quick bar as a user does, through its text field and keys, and checks the rows,
 * footer, height and launched files that follow. The fixture puts a small index into the window
 * model, builds the controller over it with launchers that record paths instead of starting
 * programs, and shows the bar. Searches answer through the event loop, so tests wait for a visible
 * result, while the pauses inside the bar pass when a test advances the clock. Changes to the
 * index are made on the model directly, and the bar hears of them when a test posts a
 * notification. A few tests without the fixture check the plain functions for heights, folder
 * names, footer summaries and row data.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QThreadPool>
#include <mutex>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "plansearch/ContentMatches.h"
#include "support/EditIndex.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/QuickBarFiles.h"
#include "support/PinnedLocale.h"
#include "support/WindowTest.h"
#include "ui/common/Brand.h"
#include "ui/common/IconCache.h"
#include "ui/common/PillButton.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/quickbar/QuickPanel.h"
#include "ui/quickbar/QuickRows.h"
#include "searchflow/SearchSession.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Follows the count in a footer, so a test can compare the whole line. It holds the longest set of
// key hints, which a larger font shortens; tests at another font size can't compare with it.
const std::string hints =
    "   \u00B7   Return opens   \u00B7   Ctrl-Return shows in the file manager   \u00B7   Tab shows all in the window";

// A test calls open() before it touches `bar`, which is null until then. What has to differ from
// the defaults, such as the thumbnail generator, is set before that call.
class QuickBar : public ::testing::Test, protected test::WindowModel {
protected:
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv zone{"TZ", "UTC"};
    IconCache icons;
    // Set before open(): it runs on the thumbnails' workers.
    Thumbnails::Generator makeThumbnail = [](const std::string&, QSize) { return std::optional<QImage>(); };
    // Looks the generator up at each call instead of taking a copy, because this object is built
    // with the fixture, before a test body can assign its own makeThumbnail.
    Thumbnails thumbnails{[this](const std::string& path, QSize pixels) { return makeThumbnail(path, pixels); }};
    // Guards the two lists below: the launchers may add to them from another thread while the test
    // reads them.
    std::mutex actionsLock;
    std::vector<std::string> opened, revealed;
    std::unique_ptr<QuickBarController> bar;
    int32_t documents = -1;
    // Ids from the latest fill(). A later fill overwrites them, so a test that refills the index
    // can't use them for the files it had before.
    std::vector<int32_t> invoices, notes;
    std::optional<test::ScopedEnv> fakeHome;  // the folders' home; settings stay in the temporary one

    // The bar goes first so that it starts nothing new; then pool tasks are waited for, since a
    // launcher still running would write to the lists of a fixture already destroyed.
    void TearDown() override {
        bar.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // /home/ann/Documents with three invoices, /home/ann with two notes; `count` more reports.
    void fill(int reports = 0, const std::string& prefix = "") {
        // A second call with a prefix stands for a rebuilt index: with "old " the second invoice
        // becomes "old invoice 1.pdf". It posts no notification, so the test has to post
        // indexReplaced itself.
        test::InvoicesAndNotes made = test::putInvoicesAndNotes(model, reports, prefix);
        documents = made.documents;
        invoices = std::move(made.invoices);
        notes = std::move(made.notes);
    }

    // The order matters: the home folder is set first, then the model is made ready and filled,
    // and the bar is built last, over a finished index. It is shown with no folder, so the scope
    // pill starts hidden.
    void open(int reports = 0) {
        fakeHome.emplace("HOME", "/home/ann");
        ASSERT_TRUE(startReady());
        fill(reports);
        QuickBarController::Services services{model, center, timers, icons, thumbnails};
        // Records the path and reports success, so no program is started and the bar goes on as if
        // the desktop had taken the file.
        services.launchers.open = [this](const std::string& path) {
            std::lock_guard guard(actionsLock);
            opened.push_back(path);
            return true;
        };
        services.launchers.reveal = [this](const std::vector<std::string>& paths) {
            std::lock_guard guard(actionsLock);
            revealed.insert(revealed.end(), paths.begin(), paths.end());
            return true;
        };
        bar = std::make_unique<QuickBarController>(services);
        bar->show(std::nullopt);
    }

    // Waits until the desktop was asked to open and to reveal so many files.
    bool desktopAsked(size_t opens, size_t reveals, std::chrono::milliseconds timeout = 10s) {
        // The lock is taken for each look and released between them, so a launcher can get in
        // while this waits. Tests that expect no launch pass a short timeout, such as 300ms, and
        // want false: that gives an unwanted call time to show up.
        return test::waitUntil(
            [&] {
                std::lock_guard guard(actionsLock);
                return opened.size() >= opens && revealed.size() >= reveals;
            },
            timeout);
    }

    // setText() alone does not emit textEdited, which Qt keeps for edits by the user, so the
    // signal is sent by hand to make the bar react as it does to typing.
    void type(const QString& text) {
        bar->field()->setText(text);
        Q_EMIT bar->field()->textEdited(text);
    }

    // The event is built by hand because the native modifiers matter to some shortcuts: Qt's own
    // modifiers can't tell whether Caps Lock is on. It is delivered before the call returns, and
    // the result says whether it was accepted.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 nativeModifiers = 0) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, 0, 0, nativeModifiers);
        QApplication::sendEvent(bar->field(), &event);
        return event.isAccepted();
    }

    // Types and waits for the search to be shown.
    void search(const QString& text) {
        // The wait asks for any footer text at all. A test that changes the text while a footer is
        // already up therefore empties the field first or waits for the new rows itself.
        type(text);
        ASSERT_TRUE(test::waitUntil([&] { return !bar->footer()->text().isEmpty(); }));
    }

    // Clearing a selection leaves the current index in place, so both are checked; -1 means that
    // no row is chosen.
    int selectedRow() const {
        const QModelIndex current = bar->list()->currentIndex();
        return current.isValid() && bar->list()->selectionModel()->isSelected(current) ? current.row() : -1;
    }

    std::string footer() const { return bar->footer()->text().toStdString(); }
};

// The numbers add up as 60 for the field, 28 more with a footer, and with rows 12 plus 48 for
// each, up to eight. Three rows and a footer give 60 + 28 + 12 + 144 = 244; nine or 200 rows with
// a footer both stop at 60 + 28 + 12 + 384 = 484.
TEST(QuickBarSizes, HeightForEachState) {
    const std::tuple<size_t, bool, int> cases[] = {
        {0, false, 60}, {0, true, 88},   {1, false, 120}, {1, true, 148},
        {3, true, 244}, {8, false, 456}, {9, true, 484},  {200, true, 484},
    };
    for (const auto& [rows, footer, height] : cases)
        EXPECT_EQ(QuickBarController::heightFor(rows, footer), height) << rows;
}

// The cloud folder lies inside the home folder, so its longer prefix has to win over "~". A name
// that merely starts like it, CloudDocsX, falls back to the home form.
TEST(QuickBarFolders, HomeAndCloudByWholeComponents) {
    std::optional<test::ScopedEnv> home;
    home.emplace("HOME", "/home/ann");
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ann", "~"},
        {"/home/ann/Documents", "~/Documents"},
        {"/home/ann/Documents/Taxes 2025", "~/Documents/Taxes 2025"},
        {"/home/anna/Documents", "/home/anna/Documents"},  // a sibling that only begins like the home folder
        {"/home/ann/Library/Mobile Documents/com~apple~CloudDocs", "iCloud Drive"},
        {"/home/ann/Library/Mobile Documents/com~apple~CloudDocs/Notes", "iCloud Drive/Notes"},
        {"/home/ann/Library/Mobile Documents/com~apple~CloudDocsX", "~/Library/Mobile Documents/com~apple~CloudDocsX"},
        {"/Applications", "/Applications"},
        {"/", "/"},
    };
    for (const auto& [folder, shown] : cases) EXPECT_EQ(QuickBarController::displayFolder(folder), shown) << folder;
    home.reset();
    // A home given with a slash at its end shortens paths just the same, without a doubled or
    // missing slash.
    home.emplace("HOME", "/home/ann/");
    EXPECT_EQ(QuickBarController::displayFolder("/home/ann/Music"), "~/Music");
}

TEST_F(QuickBar, ClearAndBlankTextsAndTheirHeights) {
    open();
    EXPECT_EQ(bar->panel()->height(), 60);
    EXPECT_TRUE(bar->list()->isHidden());
    EXPECT_TRUE(bar->footer()->isHidden());

    // Blanks count as a text without matches, not as an empty field: the footer appears and adds
    // its 28 to the bare 60. The answer is there at once, so nothing is waited for.
    type(QStringLiteral("   "));
    EXPECT_EQ(footer(), "No matches. Tab opens the full window.");
    EXPECT_EQ(bar->panel()->height(), 88);
    EXPECT_TRUE(bar->list()->isHidden());

    type(QStringLiteral("invoice"));
    ASSERT_TRUE(test::waitUntil([&] { return bar->results().size() == 3; }));
    EXPECT_EQ(footer(), "3 results" + hints);
    EXPECT_EQ(bar->panel()->height(), 244);
    EXPECT_FALSE(bar->list()->isHidden());

    // Emptying the field also takes effect at once: the footer's text goes and the bar shrinks
    // back to the field alone.
    type(QString());
    EXPECT_EQ(footer(), "");
    EXPECT_EQ(bar->panel()->height(), 60);
}

// The edge is what tells the bar from a window of the same grey behind it, light or dark.
TEST_F(QuickBar, ItsEdgeStandsOutFromLightAndDarkWindowsBehindIt) {
    open();
    const struct {
        const char* what;
        QColor window, text;
    } themes[] = {{"light", QColor(0xef, 0xef, 0xef), Qt::black}, {"dark", QColor(0x2b, 0x2b, 0x2b), QColor(0xe0, 0xe0, 0xe0)}};
    for (const auto& theme : themes) {
        SCOPED_TRACE(theme.what);
        QPalette palette = bar->panel()->palette();
        palette.setColor(QPalette::Window, theme.window);
        palette.setColor(QPalette::WindowText, theme.text);
        bar->panel()->setPalette(palette);
        const QImage drawn = bar->panel()->grab().toImage();
        // The middle of the topmost pixel line lies on the edge and away from the corners.
        const QColor edge = drawn.pixelColor(drawn.width() / 2, 0);
        // Asking for contrast with white and with black at once rules out an edge close to either,
        // since it would vanish against one of them. The theme's own window colour stands for
        // another window of the same look behind the bar.
        for (const QColor& behind : {QColor(Qt::white), QColor(Qt::black), theme.window})
            EXPECT_GE(test::contrast(edge, behind), 3.0) << edge.name().toStdString() << " on " << behind.name().toStdString();
    }
}

TEST_F(QuickBar, ALargerFontDropsTheLongerKeyHintsRatherThanCuttingOneOff) {
    // Set before open() so that the bar is built and measured with the larger font, and kept until
    // the test ends.
    const test::ScaledFont larger(1.6);
    open();
    search(QStringLiteral("invoice"));
    const QString text = bar->footer()->text();
    // The count at the front and the Tab hint at the end both have to survive; what gives way is
    // between them, and the line that is left must fit the label's width.
    EXPECT_TRUE(text.startsWith(QStringLiteral("3 results"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Tab shows all in the window"))) << text.toStdString();
    EXPECT_LE(QFontMetrics(bar->footer()->font()).horizontalAdvance(text), bar->footer()->width());
}

TEST_F(QuickBar, TextPastWhatASearchHoldsSaysWhyInTheFooter) {
    open();
    search(QStringLiteral("invoice"));
    ASSERT_EQ(bar->results().size(), 3u);
    // 4097 one-byte letters make a word one byte past the limit. The old rows have to go together
    // with the message, which is why both are checked without waiting.
    type(QStringLiteral("invoice ") + QString(4097, QChar('x')));
    EXPECT_TRUE(bar->results().empty());
    EXPECT_EQ(footer(), "A word of the search is too long (at most 4096 bytes).");
    EXPECT_FALSE(bar->footer()->isHidden());
}

TEST_F(QuickBar, FootersNameTheCountAndRowsStopAt200) {
    // With 250 matches the rows are cut at 200 but the footer still gives the full count. The
    // height is that of eight rows with a footer, as the rest is reached by scrolling.
    open(250);
    search(QStringLiteral("report"));
    EXPECT_EQ(bar->results().size(), 200u);
    EXPECT_EQ(bar->rows()->rows().size(), 200u);
    EXPECT_EQ(footer(), "250 results" + hints);
    EXPECT_EQ(bar->panel()->height(), 484);

    // The footer is already filled here, so the wait is for the row count instead. One match also
    // checks the singular "result".
    type(QStringLiteral("Documents"));
    ASSERT_TRUE(test::waitUntil([&] { return bar->results().size() == 1; }));
    EXPECT_EQ(footer(), "1 result" + hints);
}

TEST(QuickBarSummary, NamesTheFilesThatMentionTheWordsBesideTheNameMatches) {
    // The thousands separator in "1,234" comes from the locale, so it is fixed for this test.
    test::PinnedLocale numbers{"en_US"};
    const struct {
        const char* what;
        size_t total;
        std::optional<std::pair<bool, size_t>> content;  // ahead, exact name matches; 3 mentioning files
        const char* expected;
    } cases[] = {
        {"no content", 1234, std::nullopt, "1,234 results"},
        {"not ahead", 12, std::pair{false, size_t(0)}, "12 results, 3 mentioning \u201Ctax return\u201D"},
        {"not ahead, no names", 0, std::pair{false, size_t(0)}, "3 mentioning \u201Ctax return\u201D"},
        {"ahead, 2 exact", 12, std::pair{true, size_t(2)},
         "2 name matches, 3 mentioning \u201Ctax return\u201D, then 10 similar names"},
        {"ahead, only the exact one", 1, std::pair{true, size_t(1)},
         "1 name match, 3 mentioning \u201Ctax return\u201D"},
        {"ahead, none exact", 1, std::pair{true, size_t(0)},
         "3 mentioning \u201Ctax return\u201D, then 1 similar names"},
    };
    // When the mentioning files go ahead, the total is split into exact and similar names: 12 with
    // 2 exact leaves "then 10 similar names". A part that comes to zero is left out, as with 1 in
    // total and 1 exact.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ContentMatches::Found> content;
        if (c.content) {
            content.emplace();
            content->extra = {7, 8, 9};
            content->added = 3;
            content->ahead = c.content->first;
            content->exact = c.content->second;
        }
        EXPECT_EQ(QuickBarController::summary(c.total, content, {"tax", "return"}), c.expected);
    }
}

// Both added files have names that don't match "invoice", so they can join only through the text
// search, which is made to answer with the one path of the case.
TEST_F(QuickBar, FilesThatMentionTheWordsJoinAMomentLaterOnlyWithinTheScope) {
    open();
    int32_t atHome = -1, inDocuments = -1;
    test::editIndex(model, [&](FileIndex& live) {
        atHome = test::add(live, {.name = "letter.docx", .in = *live.lookup("/home/ann"), .size = 10, .mtime = 2000});
        inDocuments = test::add(live, {.name = "memo.docx", .in = documents, .size = 10, .mtime = 2000});
    });
    const struct {
        const char* what;
        std::string mentioning;
        bool scoped;
        std::optional<int32_t> joins;
    } cases[] = {
        {"no scope", "/home/ann/letter.docx", false, atHome},
        {"outside the scope", "/home/ann/letter.docx", true, std::nullopt},
        {"inside the scope", "/home/ann/Documents/memo.docx", true, inDocuments},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeTextSearch mentions({c.mentioning});
        test::ScopedTextSearch installed(&mentions);
        // Showing the bar turns the scope off, so each case starts from the same state and
        // switches it on only where it needs it.
        bar->show(std::string("/home/ann/Documents"));
        if (c.scoped) bar->toggleScope();
        // Empties the field first, so that the footer search() waits for belongs to this case and
        // not to the one before.
        type(QString());
        search(QStringLiteral("invoice"));
        ASSERT_EQ(bar->results().size(), invoices.size());
        // The name matches are shown by now; letting the pause pass is what sends the text search
        // its one request.
        advance(ContentMatches::delay);
        ASSERT_TRUE(test::waitUntil([&] { return mentions.requests().size() == 1; }));
        if (c.joins) {
            ASSERT_TRUE(test::waitUntil([&] { return bar->results().size() == invoices.size() + 1; }));
            // The exact name matches go first, then the file that mentions the word.
            EXPECT_EQ(bar->results().back(), *c.joins);
            ASSERT_NE(bar->rows()->entry(3), nullptr);
            // Row 3 is the first after the three invoices, rows 0 to 2.
            EXPECT_EQ(bar->rows()->entry(3)->name, c.joins == atHome ? "letter.docx" : "memo.docx");
            EXPECT_EQ(footer(), "3 name matches, 1 mentioning \u201Cinvoice\u201D" + hints);
        } else {
            // The request has been made already, so this leaves time for its answer to arrive and,
            // if the scope were ignored, to add a fourth row.
            test::spin(200ms);
            EXPECT_EQ(bar->results().size(), invoices.size());
            EXPECT_EQ(footer(), "3 results" + hints);
        }
    }
}

TEST_F(QuickBar, AKeystrokeBeforeTheContentStepLeavesNoContentOfTheOldText) {
    test::FakeTextSearch mentions({"/home/ann/letter.docx"});
    test::ScopedTextSearch installed(&mentions);
    open();
    test::editIndex(model, [&](FileIndex& live) {
        test::add(live, {.name = "letter.docx", .in = *live.lookup("/home/ann"), .size = 10, .mtime = 2000});
    });
    search(QStringLiteral("invoice"));
    // Half the pause passes, then the text changes, then a whole pause. A timer left from
    // "invoice" would have run out by then and shown up as a second request.
    advance(ContentMatches::delay / 2);
    type(QStringLiteral("note"));
    ASSERT_TRUE(test::waitUntil([&] { return bar->results().size() == notes.size(); }));
    advance(ContentMatches::delay);
    ASSERT_TRUE(test::waitUntil([&] { return bar->results().size() == notes.size() + 1; }));
    EXPECT_EQ(footer(), "2 name matches, 1 mentioning \u201Cnote\u201D" + hints);
    // Time for a late request of the old text to appear before the requests are counted.
    test::spin(200ms);
    ASSERT_EQ(mentions.requests().size(), 1u);
    EXPECT_EQ(mentions.requests().front().stems, std::vector<std::string>{"note"});
}

TEST_F(QuickBar, ArrowsMoveTheSelectionWithinTheRows) {
    open();
    search(QStringLiteral("invoice"));
    EXPECT_EQ(selectedRow(), 0);
    // Takes away the selection while the list keeps its current index, so the next key must go by
    // the selection and choose row 0, not step on to row 1.
    bar->list()->clearSelection();
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(selectedRow(), 0);  // no selection: the first row
    bar->list()->clearSelection();
    press(Qt::Key_Up);
    EXPECT_EQ(selectedRow(), 0);
    // From row 0 three steps down give 1, 2 and 2 again: the selection neither leaves the last row
    // nor wraps to the first.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(selectedRow(), 2);  // the last row stays
    press(Qt::Key_Up);
    EXPECT_EQ(selectedRow(), 1);
}

TEST_F(QuickBar, ReturnOpensAndCtrlReturnRevealsTheSelectedFileAndHides) {
    open();
    search(QStringLiteral("invoice 2"));
    ASSERT_EQ(bar->results().front(), invoices[2]);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(bar->visible());
    // Hiding keeps the text, and showing the bar searches it again, so the second key has to wait
    // until there are rows to act on.
    bar->show(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !bar->results().empty(); }));
    press(Qt::Key_Return);
    EXPECT_FALSE(bar->visible());
    ASSERT_TRUE(desktopAsked(1, 1));
    std::lock_guard guard(actionsLock);
    EXPECT_EQ(revealed, std::vector<std::string>{"/home/ann/Documents/invoice 2.pdf"});
    EXPECT_EQ(opened, std::vector<std::string>{"/home/ann/Documents/invoice 2.pdf"});
}

TEST_F(QuickBar, TheFieldKeepsItsEditingKeysWithARowChosen) {
    open();
    search(QStringLiteral("invoice 2"));
    ASSERT_EQ(selectedRow(), 0);
    QTest::keyClick(bar->field(), Qt::Key_End);
    // Ctrl-Backspace removes the word before the cursor, the "2", and leaves the space. Delete at
    // the start then takes the "i". Neither key may be taken by the list or open the chosen file.
    QTest::keyClick(bar->field(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(bar->field()->text(), QStringLiteral("invoice "));
    QTest::keyClick(bar->field(), Qt::Key_Home);
    QTest::keyClick(bar->field(), Qt::Key_Delete);
    EXPECT_EQ(bar->field()->text(), QStringLiteral("nvoice "));
    QTest::keyClick(bar->field(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(bar->field()->selectedText(), QStringLiteral("nvoice "));
    EXPECT_TRUE(bar->visible());
    std::lock_guard guard(actionsLock);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(revealed.empty());
}

TEST_F(QuickBar, WithoutAChosenRowReturnDoesNothing) {
    open();
    search(QStringLiteral("invoice"));
    // Rows are still shown but none is chosen, so Return has no file to open and the bar stays.
    // The second half checks the same with no rows at all.
    bar->list()->clearSelection();
    press(Qt::Key_Return);
    EXPECT_TRUE(bar->visible());
    type(QStringLiteral("nothing like this"));
    ASSERT_TRUE(test::waitUntil([&] { return footer() == "No matches. Tab opens the full window."; }));
    press(Qt::Key_Return);
    EXPECT_TRUE(bar->visible());
    EXPECT_FALSE(desktopAsked(1, 0, 300ms));
}

// Row 0 is selected while the menu belongs to row 2, so the copied path tells which of the two the
// action used.
TEST_F(QuickBar, TheMenuActsOnItsOwnRowNotTheSelectedOne) {
    open();
    search(QStringLiteral("invoice"));
    ASSERT_EQ(selectedRow(), 0);
    const std::unique_ptr<QMenu> menu = bar->rowMenu(2);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Open"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Show in File Manager"));
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Copy Path"));
    menu->actions()[2]->trigger();
    const int32_t third = bar->results()[2];
    std::string expected;
    model.read([&](const FileIndex& index) { expected = index.pathBytes(third); });
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
    EXPECT_TRUE(bar->visible());  // copying keeps the bar
}

TEST_F(QuickBar, EscapeClearsThenHides) {
    open();
    search(QStringLiteral("invoice"));
    // The first Escape empties the field and keeps the bar; with nothing left to clear, the second
    // one hides it.
    press(Qt::Key_Escape);
    EXPECT_TRUE(bar->field()->text().isEmpty());
    EXPECT_EQ(bar->panel()->height(), 60);
    EXPECT_TRUE(bar->visible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(bar->visible());
}

TEST_F(QuickBar, TabHandsTheTextToTheWindowWithTheScopeOnlyWhenItIsOn) {
    open();
    std::vector<std::pair<std::string, std::optional<std::string>>> handed;
    // Records what the window would receive. The first Tab comes with a folder known but the scope
    // off, so no folder is handed over; the second comes after the scope was switched on.
    bar->openInWindow = [&](const std::string& text, const std::optional<std::string>& scope) {
        handed.emplace_back(text, scope);
    };
    bar->show(std::string("/home/ann/Documents"));
    type(QStringLiteral("invoice"));
    EXPECT_TRUE(press(Qt::Key_Tab));
    EXPECT_FALSE(bar->visible());
    EXPECT_EQ(bar->field()->text(), QStringLiteral("invoice"));  // no tab went into the field

    bar->show(std::string("/home/ann/Documents"));
    bar->toggleScope();
    EXPECT_TRUE(bar->scopeButton()->isChecked());
    press(Qt::Key_Tab);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], (std::pair<std::string, std::optional<std::string>>{"invoice", std::nullopt}));
    EXPECT_EQ(handed[1], (std::pair<std::string, std::optional<std::string>>{"invoice", "/home/ann/Documents"}));
}

TEST_F(QuickBar, TheScopeLimitsTheSearchToItsFolder) {
    open();
    bar->show(std::string("/home/ann/Documents"));
    search(QStringLiteral("."));
    const size_t everywhere = bar->results().size();
    bar->toggleScope();
    // The scope becomes an in: term in front of the typed text, with the folder in quotes. The
    // folder itself is not among the results, which leaves exactly the three invoices.
    EXPECT_EQ(bar->queryText(), "in:\"/home/ann/Documents\" .");
    ASSERT_TRUE(test::waitUntil([&] { return bar->results().size() == invoices.size(); }));
    EXPECT_GT(everywhere, invoices.size());
    for (const int32_t id : bar->results()) EXPECT_NE(std::find(invoices.begin(), invoices.end(), id), invoices.end());
    // Showing the bar again turns the scope off.
    bar->show(std::string("/home/ann/Documents"));
    EXPECT_FALSE(bar->scopeButton()->isChecked());
}

TEST_F(QuickBar, ScopePillTitles) {
    open();
    const std::pair<std::string, QString> cases[] = {
        {"/", QStringLiteral("Only in \u201C/\u201D")},
        {"/home/ann/Documents", QStringLiteral("Only in \u201CDocuments\u201D")},
    };
    // The title is the last part of the path; the root has none and is shown as "/". A folder with
    // a quote in its name would break the quoted in: term, so it gets no pill.
    for (const auto& [folder, title] : cases) {
        bar->show(folder);
        EXPECT_FALSE(bar->scopeButton()->isHidden());
        EXPECT_EQ(bar->scopeButton()->text(), title);
    }
    bar->show(std::string("/home/ann/say \"hi\""));  // no query can name it
    EXPECT_TRUE(bar->scopeButton()->isHidden());
    bar->show(std::nullopt);
    EXPECT_TRUE(bar->scopeButton()->isHidden());
}

TEST_F(QuickBar, CtrlDTogglesAISearchOnlyAloneAndOnlyWithAISearchOn) {
    open();
    type(QStringLiteral("invoice"));
    EXPECT_TRUE(bar->aiButton()->isHidden());
    press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(bar->aiButton()->isChecked());  // AI search off: nothing

    Settings::d().setBool(SettingsKey::aiSearch, true);
    // Showing the bar again picks up the changed setting and brings out the AI button.
    bar->show(std::nullopt);
    EXPECT_FALSE(bar->aiButton()->isHidden());
    const QImage standardGlyph = bar->glyph()->image();
    const struct {
        Qt::KeyboardModifiers modifiers;
        quint32 native;
    } refused[] = {
        {Qt::ControlModifier | Qt::ShiftModifier, 0x05},
        {Qt::MetaModifier, 0x40},
        {Qt::ControlModifier | Qt::AltModifier, 0x0c},
        {Qt::ControlModifier, 0x04 | 0x02},  // Caps Lock on
    };
    // Ctrl-D counts only when Ctrl is the sole modifier held and Caps Lock is off. The last entry
    // looks like plain Ctrl to Qt and differs just in its native bits.
    for (const auto& key : refused) {
        press(Qt::Key_D, key.modifiers, key.native);
        EXPECT_FALSE(bar->aiButton()->isChecked()) << key.native;
    }
    EXPECT_TRUE(press(Qt::Key_D, Qt::ControlModifier, 0x04));
    EXPECT_TRUE(bar->aiButton()->isChecked());
    EXPECT_EQ(bar->field()->placeholderText(), QStringLiteral("Describe the file, or type its name"));
    EXPECT_NE(bar->glyph()->image(), standardGlyph);
    EXPECT_EQ(bar->field()->text(), QStringLiteral("invoice"));  // no d typed
    press(Qt::Key_D, Qt::ControlModifier, 0x04);
    EXPECT_FALSE(bar->aiButton()->isChecked());
    EXPECT_EQ(bar->field()->placeholderText(), QStringLiteral("Zarvo search"));
}

TEST_F(QuickBar, ReopeningSelectsTheTextAndSearchesAgain) {
    open();
    search(QStringLiteral("invoice"));
    bar->hide();
    test::editIndex(model, [&](FileIndex& live) {
        test::add(live, {.name = "invoice 9.pdf", .in = documents, .size = 10, .mtime = 1000});
    });
    bar->show(std::nullopt);
    // The kept text comes back selected, so typing replaces it, and it is searched afresh: the
    // file added while the bar was hidden makes four rows.
    EXPECT_EQ(bar->field()->selectedText(), QStringLiteral("invoice"));
    ASSERT_TRUE(test::waitUntil([&] { return bar->results().size() == 4; }));
}

// A change on disk searches the text again: the file chosen with the arrows stays chosen wherever
// it moved, else the row at its place, so that Return opens the file the user chose.
TEST_F(QuickBar, ASearchOfTheSameTextAgainKeepsTheChosenFile) {
    open();
    const struct {
        const char* what;
        std::function<void(int32_t chosen)> change;
        bool chosenStays;
        bool arrives = false;
    } cases[] = {
        {"a file of another name grew", [&](int32_t) {}, true},
        {"a file whose name fits better arrived",
         [&](int32_t) {
             test::editIndex(model, [&](FileIndex& live) {
                 test::add(live, {.name = "invoice.pdf", .in = documents, .size = 10, .mtime = 1000});
             });
         },
         true, true},
        {"the chosen file went",
         [&](int32_t chosen) { test::editIndex(model, [&](FileIndex& live) { live.remove(chosen); }); }, false},
    };
    int resets = 0;
    // The row model resets when new rows are set, so the count shows that a search has answered
    // even if its rows look the same as before.
    QObject::connect(bar->rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    size_t opens = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Return hid the bar in the case before, so it is shown again. Escape is sent only when
        // there is text to clear, because on an empty field it would hide the bar.
        bar->show(std::nullopt);
        // New text: the first row is chosen.
        if (!bar->field()->text().isEmpty()) QTest::keyClick(bar->field(), Qt::Key_Escape);
        QTest::keyClicks(bar->field(), QStringLiteral("invoice"));
        // At least three, not exactly: the "invoice.pdf" added by the second case is still there
        // in the third, which starts with four rows.
        ASSERT_TRUE(test::waitUntil([&] { return bar->results().size() >= 3 && selectedRow() == 0; }));
        QTest::keyClick(bar->field(), Qt::Key_Down);
        QTest::keyClick(bar->field(), Qt::Key_Down);
        ASSERT_EQ(selectedRow(), 2);
        const int32_t chosen = bar->results()[2];
        const std::optional<std::string> path = bar->chosenPath();
        ASSERT_TRUE(path);

        c.change(chosen);
        const int before = resets;
        center.post(NotificationName::indexContentChanged);
        // The notification arrives through the event loop and the refresh waits for its delay only
        // after that, so the clock is moved on at every look until the rows have been reset.
        ASSERT_TRUE(test::waitUntil([&] {
            advance(SearchSession::refreshDelay);
            return resets > before;
        })) << "no search again";
        // The rows and the chosen one are set in one step: the new rows are the answer.
        ASSERT_GE(selectedRow(), 0);
        if (c.chosenStays) {
            EXPECT_EQ(bar->results()[size_t(selectedRow())], chosen);
            if (c.arrives) {
                // "invoice.pdf" fits the text best and goes to the top, which pushes the chosen
                // file from row 2 to row 3.
                EXPECT_EQ(selectedRow(), 3) << "the chosen file moved down a row";
            }
            EXPECT_EQ(bar->chosenPath(), path);
        } else {
            // The chosen file is gone, so the one that followed it has moved up to row 2 and is
            // chosen now.
            EXPECT_EQ(selectedRow(), 2) << "the row at its place";
            EXPECT_NE(bar->results()[2], chosen);
        }
        const std::optional<std::string> opening = bar->chosenPath();
        ASSERT_TRUE(opening);
        QTest::keyClick(bar->field(), Qt::Key_Return);
        // `opened` keeps growing over the cases, so the number waited for grows with it.
        ASSERT_TRUE(desktopAsked(++opens, 0));
        std::lock_guard guard(actionsLock);
        EXPECT_EQ(opened.back(), *opening);
    }
}

TEST_F(QuickBar, AReplacedIndexClearsTheRowsAndSearchesAgain) {
    open();
    search(QStringLiteral("invoice 1"));
    ASSERT_EQ(bar->results().front(), invoices[1]);
    // The bar is hidden while the index is replaced: it has to drop its old ids even when nobody
    // sees them.
    bar->hide();
    // A rebuild gives the same ids to other files.
    fill(0, "old ");
    center.post(NotificationName::indexReplaced);
    // Either state shows that the old rows are gone: none yet, or already those of the new index.
    // The next wait is for the new ones.
    ASSERT_TRUE(
        test::waitUntil([&] { return bar->results().empty() || bar->rows()->entry(0)->name != "invoice 1.pdf"; }));
    ASSERT_TRUE(test::waitUntil([&] { return !bar->results().empty(); }));
    ASSERT_NE(bar->rows()->entry(0), nullptr);
    EXPECT_EQ(bar->rows()->entry(0)->name, "old invoice 1.pdf");
    bar->show(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !bar->results().empty(); }));
    press(Qt::Key_Return);
    ASSERT_TRUE(desktopAsked(1, 0));
    std::lock_guard guard(actionsLock);
    EXPECT_EQ(opened, std::vector<std::string>{"/home/ann/Documents/old invoice 1.pdf"});
}

TEST_F(QuickBar, NoActionReachesAFileDeletedSinceItsRowWasShown) {
    open();
    search(QStringLiteral("invoice 2"));
    ASSERT_EQ(bar->results().front(), invoices[2]);
    // Nothing is posted, so the row stays on screen with the id of a removed file. Each action has
    // to look the file up again when it is asked for.
    test::editIndex(model, [&](FileIndex& live) { live.remove(invoices[2]); });
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    bar->copyChosenPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    press(Qt::Key_Return, Qt::ControlModifier);
    press(Qt::Key_Return);
    EXPECT_TRUE(bar->visible());
    EXPECT_FALSE(desktopAsked(1, 0, 300ms));
    // The line before has already waited 300ms for both keys, so this one need not wait again.
    EXPECT_FALSE(desktopAsked(0, 1, 0ms));
}

TEST_F(QuickBar, AThumbnailReplacesTheIconOfItsRowWhileTheRowShowsItsFile) {
    // Gives a picture for PDFs alone, so a red row among the notes could only have come from an
    // invoice.
    makeThumbnail = [](const std::string& path, QSize pixels) -> std::optional<QImage> {
        if (!path.ends_with(".pdf")) return std::nullopt;
        QImage image(pixels, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    };
    // Inside the thin edge drawn around it.
    auto isThumbnail = [](const QPixmap& image) {
        // Left of the middle: a page carries its kind's badge at its bottom right.
        return !image.isNull() && image.toImage().pixelColor(image.width() / 4, image.height() / 2) == QColor(Qt::red);
    };
    open();
    search(QStringLiteral("invoice"));
    QuickRowsModel* rows = bar->rows();
    // Asking for the image is also what orders the thumbnail: the first call returns the icon, and
    // the repeated calls below see it replaced.
    EXPECT_FALSE(isThumbnail(rows->image(0))) << "the icon comes first";
    ASSERT_TRUE(test::waitUntil([&] { return isThumbnail(rows->image(0)); }));

    // Asked for, then the rows show other files before it is made: they keep their icons.
    (void)rows->image(1);
    type(QStringLiteral("note"));
    ASSERT_TRUE(test::waitUntil([&] { return rows->entry(0) && rows->entry(0)->name.starts_with("note"); }));
    // Waits past the delay before thumbnails are made, then for the workers, then for the loop to
    // deliver what they made. A late picture would have reached the wrong row by the time the rows
    // are checked.
    test::spin(std::chrono::milliseconds(Thumbnails::delayMs + 100));
    thumbnails.waitForWorkers();
    test::spin(50ms);
    for (int row = 0; row < rows->rowCount(); ++row) EXPECT_FALSE(isThumbnail(rows->image(row))) << row;

    // A thumbnail made before comes at once.
    type(QStringLiteral("invoice"));
    ASSERT_TRUE(test::waitUntil([&] { return rows->entry(0) && rows->entry(0)->name.starts_with("invoice"); }));
    EXPECT_TRUE(isThumbnail(rows->image(0)));
}

TEST_F(QuickBar, ARowWithoutDataIsDrawnBlank) {
    open();
    search(QStringLiteral("invoice"));
    QuickRowsModel* rows = bar->rows();
    QuickRowEntries known = rows->rows();
    // The result list still holds three ids, but the one of row 1 has no entry any more.
    known.erase(bar->results()[1]);
    rows->setRows(known);
    auto draw = [&](int row) {
        return test::paintedRow(bar->list(), row, {QuickBarController::width, QuickRowsModel::rowHeight});
    };
    // Has to match the painted row in size and pixel format, or the images would differ even when
    // both are empty.
    QImage blank(QuickBarController::width, QuickRowsModel::rowHeight, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    // Shows that painting works at all; without it, a row drawn blank for another reason would
    // pass.
    EXPECT_NE(draw(0), blank);
    EXPECT_EQ(draw(1), blank);
    EXPECT_EQ(rows->entry(1), nullptr);
}

TEST(QuickRowsWithin, TheFolderHoldsWhatLiesBelowItNotItself) {
    test::WindowModel fixture;
    test::IndexBuilder files;
    const int32_t docs = files.add({.name = "docs", .folder = true});
    const int32_t docs2 = files.add({.name = "docs2", .folder = true});
    const int32_t inside = files.add({.name = "a.txt", .in = docs});
    const int32_t beside = files.add({.name = "b.txt", .in = docs2});
    files.installIn(fixture.model);
    // 99 lies beyond the four files of this index. Without a folder the list comes back untouched,
    // 99 included; with "/docs" the folder itself, the file in "docs2" and 99 all drop out.
    const std::vector<int32_t> ids{docs, inside, beside, 99};
    EXPECT_EQ(SearchFlow::within(std::nullopt, ids, fixture.model.reader()), ids);
    EXPECT_EQ(SearchFlow::within(std::string("/docs"), ids, fixture.model.reader()), std::vector<int32_t>{inside});
    EXPECT_EQ(SearchFlow::within(std::string("/docs/"), ids, fixture.model.reader()), std::vector<int32_t>{inside});
    // Ids that the index doesn't know get no entry instead of an empty one, so four ids give three
    // entries.
    const QuickRowEntries entries = QuickBarController::rowInfo(ids, fixture.model.reader());
    EXPECT_EQ(entries.size(), 3u);  // not the id beyond the index
    EXPECT_EQ(entries.at(inside), (QuickRowEntry{"a.txt", "/docs", false, "a.txt"}));
    EXPECT_EQ(entries.at(docs), (QuickRowEntry{"docs", "/", true, "docs"}));
}

}  // namespace
}  // namespace zarvo
