/*
 * Checks the arithmetic of window placement and column widths on fixed numbers, without opening a
 * window. The placement tests pass sizes and rectangles to WindowPlacement and compare what comes
 * back, while the column test passes a row of widths and a change in their total to FittedColumns.
 * Tables of named cases drive most of this, and the name is traced so that a failure tells which
 * case broke.
 */
#include <gtest/gtest.h>

#include "ui/mainwindow/FittedColumns.h"
#include "ui/common/WindowPlacement.h"

namespace zarvo {
namespace {

const QRect screen(0, 0, 1280, 800);
// Left, top, right and bottom, so the frame takes 2 pixels of width and 24 of height.
const QMargins openboxFrame(1, 19, 1, 5);

std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST(WindowPlacement, ClientSizesLeaveRoomForTheFrame) {
    EXPECT_EQ(WindowPlacement::fitted(QSize(708, 745), QRect(0, 0, 1600, 1000), openboxFrame), QSize(708, 745));
    // 1000 less 19 above and 5 below leaves 976; the width already fits and stays.
    EXPECT_EQ(WindowPlacement::fitted(QSize(708, 990), QRect(0, 0, 1600, 1000), openboxFrame), QSize(708, 976));
    EXPECT_EQ(WindowPlacement::fitted(QSize(2000, 300), screen, openboxFrame), QSize(1278, 300));
}

struct FrameCase {
    const char* what;
    QSize frame;
    QRect over;
    QRect expected;
};

TEST(WindowPlacement, CentredFramesStayWholeOnTheScreen) {
    // Centring 300 rows over a window at y 600 with height 200 gives 550, which would end at 850,
    // so the frame moves up to 500. A frame larger than the screen keeps its size and starts at
    // the top left corner.
    const FrameCase cases[] = {
        {"on the screen", QSize(710, 769), screen, QRect(285, 15, 710, 769)},
        {"over a window near the bottom", QSize(400, 300), QRect(800, 600, 400, 200), QRect(800, 500, 400, 300)},
        {"over a window off the left edge", QSize(400, 300), QRect(-300, 100, 400, 300), QRect(0, 100, 400, 300)},
        {"larger than the screen", QSize(1400, 900), screen, QRect(0, 0, 1400, 900)},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(WindowPlacement::centredFrame(c.frame, c.over, screen)), text(c.expected));
    }
}

TEST(WindowPlacement, PreviewsGoBesideTheMainWindowOrOverIt) {
    // A gap of 8 separates the windows: 20 + 700 + 8 = 728 on the right, 560 - 400 - 8 = 152 on
    // the left.
    const FrameCase cases[] = {
        {"room on the right", QSize(400, 500), QRect(20, 100, 700, 600), QRect(728, 100, 400, 500)},
        {"room on the left only", QSize(400, 500), QRect(560, 100, 700, 600), QRect(152, 100, 400, 500)},
        {"no room beside", QSize(562, 505), QRect(139, 80, 1002, 645), QRect(359, 150, 562, 505)},
        {"taller than the room below the main window's top", QSize(400, 700), QRect(20, 300, 700, 400),
         QRect(728, 100, 400, 700)},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = WindowPlacement::frameBeside(c.frame, c.over, screen);
        EXPECT_EQ(text(placed), text(c.expected));
        EXPECT_TRUE(screen.contains(placed));
    }
}

struct SpreadCase {
    const char* what;
    std::vector<int> widths;
    int change;
    std::vector<int> expected;
};

TEST(FittedColumns, NamesAndFoldersTakeChangesOfWidthByTheirWidthsAndTheOthersGiveOnlyPastTheirMinimums) {
    const std::vector<FittedColumns::Column> columns{{120, true}, {120, true}, {80, false}, {150, false}};
    // Rounding must not lose pixels: growth of 7 over 300 and 420 gives 2 and 5. At -490 the
    // flexible columns give 480 down to their minimums and the others the last 10. At -100 only 40
    // can be given, so the row stays wider than asked.
    const SpreadCase cases[] = {
        {"growth", {300, 420, 84, 170}, 400, {466, 654, 84, 170}},
        {"growth that does not divide", {300, 420, 84, 170}, 7, {302, 425, 84, 170}},
        {"shrink", {300, 420, 84, 170}, -40, {284, 396, 84, 170}},
        {"shrink to near a flexible minimum", {300, 420, 84, 170}, -400, {134, 186, 84, 170}},
        {"shrink past a flexible minimum", {300, 420, 84, 170}, -450, {120, 150, 84, 170}},
        {"shrink past every flexible minimum", {300, 420, 84, 170}, -490, {120, 120, 81, 163}},
        {"shrink past every minimum", {130, 130, 90, 160}, -100, {120, 120, 80, 150}},
        {"nothing", {300, 420, 84, 170}, 0, {300, 420, 84, 170}},
    };
    for (const SpreadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FittedColumns::spread(c.widths, columns, c.change), c.expected);
    }
    // With no flexible column every column takes a share.
    const std::vector<FittedColumns::Column> rigid{{10, false}, {10, false}};
    EXPECT_EQ(FittedColumns::spread({50, 50}, rigid, 10), (std::vector<int>{55, 55}));
}

}  // namespace
}  // namespace zarvo
