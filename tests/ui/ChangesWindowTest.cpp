/*
 * Runs a Recent Changes window over a list of changes the test fills itself, and reads back what
 * its table shows. Each test first records changes, then calls open to build the controller, and
 * then clicks its real buttons or calls reveal. Rows come out newest first, so a test that records
 * A and then B finds B in row 0. Requests to the file manager go through two callbacks that append
 * to revealed and opened, which the tests compare with the paths they expect. A change recorded
 * after open reaches the table through the changesUpdated notification, or when a pause is lifted.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QTableView>
#include <QTextDocument>

#include "platform/Calendar.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/WindowTest.h"
#include "ui/shell/ChangesWindowController.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using Kind = Change::Kind;

// The window over the model's change lists, with the file manager recorded instead of started.
class ChangesWindow : public ::testing::Test, protected test::WindowModel {
protected:
    // Fixes time zone and locale, so that the expected strings, such as 9:00:01 AM, hold on a
    // machine set to another region.
    Calendar::ScopedPin pin{"UTC", "en_US"};
    test::TempDir files;
    RecentChanges changes;
    std::vector<std::string> revealed, opened;
    // Declared last and so destroyed first: the window works on changes, and its callbacks write
    // to revealed and opened, which must outlive it.
    std::unique_ptr<ChangesWindowController> controller;

    // 15 December 2025 09:00:00 UTC, one second a change.
    static std::chrono::system_clock::time_point at(int second) {
        return std::chrono::system_clock::from_time_t(1765789200) + std::chrono::seconds(second);
    }

    // Uses the number of changes held so far as the second of the new one, which puts records in
    // time order: the first is stamped 09:00:00 and the second 09:00:01.
    void record(Kind kind, const std::string& path, bool noisy = false) {
        changes.append({{at(static_cast<int>(changes.all().size())), kind, path, false, noisy}});
    }

    // A second call builds the new controller before the assignment destroys the old one, so for a
    // moment both exist. A test that needs the old one gone first has to reset it itself.
    void open() {
        controller = std::make_unique<ChangesWindowController>(ChangesWindowController::Services{
            changes, model.buildRoot(), center, timers, [this](const std::string& path) { revealed.push_back(path); },
            [this](const std::string& folder) { opened.push_back(folder); }});
    }

    std::vector<std::string> shownPaths() const {
        std::vector<std::string> paths;
        for (const Change& change : controller->rows()->rows()) paths.push_back(change.path);
        return paths;
    }

    // A role for which the model returns no value gives an empty string here, so a failed
    // comparison shows up as empty text.
    QString cell(int row, int column, int role = Qt::DisplayRole) const {
        return controller->rows()->data(controller->rows()->index(row, column), role).toString();
    }

    // Goes through the button's own click, so the filter reacts as it does to a user. Segment 0
    // shows all kinds.
    void choose(int segment) { controller->filter()->button(segment)->click(); }
};

TEST_F(ChangesWindow, ListsNewestFirstWithTheFourColumns) {
    record(Kind::created, "/home/ann/a.txt");
    record(Kind::deleted, "/home/ann/Documents/b.pdf");
    open();
    // Asserted rather than expected, because the cell checks below read rows 0 and 1 and mean
    // nothing if the rows are missing or in another order.
    ASSERT_EQ(shownPaths(), (std::vector<std::string>{"/home/ann/Documents/b.pdf", "/home/ann/a.txt"}));
    EXPECT_EQ(cell(0, ChangesModel::time), QStringLiteral("9:00:01 AM"));
    EXPECT_EQ(cell(0, ChangesModel::kind), QStringLiteral("Deleted"));
    EXPECT_EQ(cell(0, ChangesModel::name), QStringLiteral("b.pdf"));
    EXPECT_EQ(cell(0, ChangesModel::folder), QStringLiteral("/home/ann/Documents"));
    EXPECT_EQ(cell(1, ChangesModel::folder), QStringLiteral("/home/ann"));
    EXPECT_FALSE(
        controller->rows()->data(controller->rows()->index(0, ChangesModel::kind), Qt::DecorationRole).isNull());
    // isVisibleTo tells whether the label would show if the window did. The tests do not show the
    // window themselves, and isVisible is false for a child of a hidden window.
    EXPECT_FALSE(controller->emptyLabel()->isVisibleTo(controller->window()));
}

TEST_F(ChangesWindow, TheTimeAndKindColumnsGrowWithTheFont) {
    // Made before open, so that the window is built while the larger font is in force, and kept to
    // the end of the test.
    const test::ScaledFont larger(1.6);
    // 12:58:58 PM and 10:58:58 PM, the widest times.
    changes.append({{std::chrono::system_clock::from_time_t(1765803538), Kind::movedAway, "/a/b", false, false},
                    {std::chrono::system_clock::from_time_t(1765839538), Kind::created, "/a/c", false, false}});
    open();
    QTableView* table = controller->table();
    const QFontMetrics metrics(table->font());
    for (int row = 0; row < 2; ++row)
        for (const int column : {int(ChangesModel::time), int(ChangesModel::kind)}) {
            const QString text = cell(row, column);
            // Strictly less: a column exactly as wide as its text leaves no room for the cell's
            // margins, and the text would be cut short.
            EXPECT_LT(metrics.horizontalAdvance(text), table->columnWidth(column)) << text.toStdString();
        }
}

TEST_F(ChangesWindow, AChangeOfAnEarlierDayShowsOnlyItsTimeOfDay) {
    // One day before 09:00:00, plus four hours and 65 seconds, is 14 December 13:01:05, so the
    // cell must read 1:01:05 PM with no date.
    changes.append({{std::chrono::system_clock::from_time_t(1765789200 - 86400 + 4 * 3600 + 65), Kind::modified, "/x",
                     false, false}});
    open();
    EXPECT_EQ(cell(0, ChangesModel::time), QStringLiteral("1:01:05 PM"));
}

TEST_F(ChangesWindow, TheFilterShowsTheKindsOfItsSegment) {
    record(Kind::created, "/c");
    record(Kind::modified, "/m");
    record(Kind::deleted, "/d");
    record(Kind::movedIn, "/in");
    record(Kind::movedAway, "/away");
    open();
    // Segment 4 joins the two kinds of move, newest first. Segment 0 comes last, which also checks
    // that the full list returns after narrower choices.
    const struct {
        int segment;
        std::vector<std::string> shown;
    } cases[] = {
        {1, {"/c"}}, {2, {"/m"}}, {3, {"/d"}}, {4, {"/away", "/in"}}, {0, {"/away", "/in", "/d", "/m", "/c"}},
    };
    for (const auto& c : cases) {
        choose(c.segment);
        EXPECT_EQ(shownPaths(), c.shown) << "segment " << c.segment;
    }
}

TEST_F(ChangesWindow, SystemAndAppDataShowOnlyWhenAskedFor) {
    record(Kind::created, "/home/ann/mine.txt");
    // The third argument marks the change as noisy. The box that hides such changes starts
    // checked, so the row is missing until the click at the end.
    record(Kind::modified, "/usr/lib/noise.so", true);
    open();
    EXPECT_TRUE(controller->hideNoise()->isChecked());
    EXPECT_EQ(shownPaths(), (std::vector<std::string>{"/home/ann/mine.txt"}));
    controller->hideNoise()->click();
    EXPECT_EQ(shownPaths(), (std::vector<std::string>{"/usr/lib/noise.so", "/home/ann/mine.txt"}));
}

TEST_F(ChangesWindow, PauseKeepsTheListUntilItIsLifted) {
    record(Kind::created, "/first");
    open();
    controller->pause()->click();
    // Recorded and announced while paused: the change enters the list behind the window, but the
    // table must not move.
    record(Kind::created, "/second");
    center.post(NotificationName::changesUpdated);
    EXPECT_EQ(shownPaths(), (std::vector<std::string>{"/first"}));
    controller->pause()->click();
    // No notification is posted after the second click, so lifting the pause has to fetch by
    // itself what was missed.
    EXPECT_EQ(shownPaths(), (std::vector<std::string>{"/second", "/first"}));
    // Checks that notifications work again after the pause. The rows are read straight after the
    // post, so the window must have updated before post returns.
    record(Kind::created, "/third");
    center.post(NotificationName::changesUpdated);
    EXPECT_EQ(shownPaths().front(), "/third");
}

TEST_F(ChangesWindow, AnEmptyListSaysWhatWillAppear) {
    record(Kind::created, "/c");
    open();
    const QWidget* window = controller->window();
    EXPECT_FALSE(controller->emptyLabel()->isVisibleTo(window));
    // No deletion was recorded, so this segment is empty although the list is not. The label must
    // follow the filtered rows.
    choose(3);
    EXPECT_TRUE(controller->emptyLabel()->isVisibleTo(window));
    EXPECT_EQ(controller->emptyLabel()->text(),
              QStringLiteral("Changes to files on your drives will appear here as they happen"));
}

TEST_F(ChangesWindow, ADeletedRowOpensItsFolderAndAPresentOneIsShownInTheFileManager) {
    // Only this file is written to disk; gone.txt does not exist. As the newer change, gone.txt is
    // row 0 and kept.txt is row 1.
    test::writeFile(files / "kept.txt", "x");
    record(Kind::modified, (files / "kept.txt").string());
    record(Kind::deleted, (files / "gone.txt").string());
    open();
    controller->reveal(0);
    EXPECT_EQ(opened, (std::vector<std::string>{files.str()}));
    EXPECT_TRUE(revealed.empty());
    controller->reveal(1);
    EXPECT_EQ(revealed, (std::vector<std::string>{(files / "kept.txt").string()}));
    // A click on the header or below the rows names no row.
    controller->reveal(-1);
    // Row 2 is one past the end of the two rows. The total below stays at one folder opened and
    // one file revealed.
    controller->reveal(2);
    EXPECT_EQ(opened.size() + revealed.size(), 2u);
}

TEST_F(ChangesWindow, AFolderTooltipShowsTheFullPathEvenWhenItLooksLikeMarkup) {
    for (const std::string path : {"/home/ann/<b>bold</b>.txt", "/tmp/a&amp;b <img src=x>", "/plain/file.txt"}) {
        // Assigned in place, since the controller of the previous round still exists until open
        // replaces it.
        changes = RecentChanges();
        changes.append({{at(0), Kind::created, path, false, false}});
        open();
        QTextDocument shown;
        // Renders the tooltip as rich text, as Qt does with a tooltip that looks like markup.
        // Without escaping, the bold tags would vanish and a&amp;b would read a&b, so the plain
        // text would differ from the path.
        shown.setHtml(cell(0, ChangesModel::folder, Qt::ToolTipRole));
        EXPECT_EQ(shown.toPlainText().toStdString(), path);
    }
}

// The model walks emptyRoot as "/": the rows name files as the index does, the actions still act
// on the disk.
TEST_F(ChangesWindow, BelowTheIndexRootRowsNameFilesAsTheIndexDoes) {
    // The path on disk, with the test's root in front. The cells and the tooltip must drop that
    // root, while reveal must pass it on.
    const std::string documents = (emptyRoot / "home/ann/Documents").string();
    test::writeFile(emptyRoot / "home/ann/Documents/report.txt", "x");
    record(Kind::created, documents + "/report.txt");
    open();
    EXPECT_EQ(cell(0, ChangesModel::name), QStringLiteral("report.txt"));
    EXPECT_EQ(cell(0, ChangesModel::folder), QStringLiteral("/home/ann/Documents"));
    QTextDocument tip;
    tip.setHtml(cell(0, ChangesModel::folder, Qt::ToolTipRole));
    EXPECT_EQ(tip.toPlainText(), QStringLiteral("/home/ann/Documents/report.txt"));
    controller->reveal(0);
    EXPECT_EQ(revealed, (std::vector<std::string>{documents + "/report.txt"}));
}

TEST_F(ChangesWindow, TheFrameSurvivesARestart) {
    open();
    controller->window()->setGeometry(40, 50, 700, 300);
    controller->saveState();
    // Reset by hand, because open would otherwise build the second window before the first one is
    // destroyed and has written its state.
    controller.reset();  // writes what is pending
    open();
    EXPECT_EQ(controller->window()->size(), QSize(700, 300));
}

}  // namespace
}  // namespace zarvo
