/*
 * Puts the main window and the preview on a real X server, grabs pictures of them and checks what
 * can be read from the widgets or the pixels. In the main window tests the model is started first,
 * its live index is replaced by a made-up home, and only then is a controller built on it and text
 * sent to its search field. Searches, window framing and preview loading finish in their own time,
 * so the tests wait on a condition before they grab. Settings that choose the mode are written
 * before the controller exists.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QTableView>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>

#include "index/IndexKeeper.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/EditIndex.h"
#include "support/PicturedHome.h"
#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/common/IconCache.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/mainwindow/PreviewWindow.h"
#include "ui/mainwindow/ResultsModel.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// The main window on a real X server with a home folder's worth of entries, grabbed from the
// screen in both modes. The pictures go to the build folder's screenshots/.
class MainWindowScreenshot : public ::testing::Test, protected test::WindowModel {
protected:
    // Fixed zone and locale keep the dates and sizes in the pictures the same on every machine.
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    IconCache icons;
    // The loader returns no image for any path, so no thumbnail in these pictures depends on a
    // file being decoded.
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};

    void SetUp() override {
        // Both checks are needed: DISPLAY can be set while Qt runs on another platform plugin, and
        // then there is no X window to grab. A skip here keeps the test body from running.
        if (!std::getenv("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server (xvfb-run is missing): no screenshot";
    }

    // Builds a whole new index and moves it in as the live one, so it comes after startReady() and
    // before the typing whose results are expected. The time passed in is midnight UTC, which
    // matches the zone set above.
    void fillHome() {
        FileIndex index;
        test::appendPicturedHome(index, 1765843200);  // 16 December 2025
        model.keeper().live().install(std::move(index));
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Callers
    // therefore assert on the returned image again before they go on.
    QImage grab(MainWindowController& controller, const QString& name) {
        QImage shot = test::screenshot(controller.window(), name);
        EXPECT_FALSE(shot.isNull());
        return shot;
    }

    // Sends one key press per character straight to the search field, so neither keyboard focus
    // nor a window manager is needed. The key code is 0 and only the text is filled in: "report"
    // becomes six presses, each handled before the next is sent.
    void type(MainWindowController& controller, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(controller.searchField(), &press);
        }
    }
};

TEST_F(MainWindowScreenshot, StandardModeWithResults) {
    ASSERT_TRUE(startReady());
    fillHome();
    Settings::d().setBool(SettingsKey::aiSearch, true);
    MainWindowController controller({model, center, timers, icons, thumbnails});
    type(controller, QStringLiteral("report"));
    // Both halves matter: an idle controller with no results may simply not have begun its search
    // yet.
    ASSERT_TRUE(test::waitUntil([&] { return !controller.searching() && !controller.results().empty(); }));
    const QImage shot = grab(controller, QStringLiteral("main-window-standard"));
    ASSERT_FALSE(shot.isNull());
    // The picture is in device pixels and the window in logical ones. At a ratio of 2, a 1240 by
    // 640 picture stands for a 620 by 320 window.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), controller.window()->size());
    EXPECT_GE(controller.results().size(), 8u);
    EXPECT_FALSE(controller.modeControl()->overlay()->isVisible());
}

TEST_F(MainWindowScreenshot, AiModeWithTheBrandOverlay) {
    ASSERT_TRUE(startReady());
    fillHome();
    Settings::d().setBool(SettingsKey::aiSearch, true);
    Settings::d().setBool(SettingsKey::describeMode, true);
    MainWindowController controller({model, center, timers, icons, thumbnails});
    // There is no wait for results here: in this mode the typed sentence stays unsearched until
    // Return, which the hint checked below says.
    type(controller, QStringLiteral("the report I wrote last week"));
    const QImage shot = grab(controller, QStringLiteral("main-window-ai"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(controller.hintLabel()->text(), QStringLiteral("Press Return to search"));

    // The overlay is drawn on screen: violet at its start, orange at its end.
    ModeControl* control = controller.modeControl();
    // The picture covers the window alone, so the overlay's place is mapped to window coordinates
    // and not to the screen's.
    const QRect overlay(control->overlay()->mapTo(controller.window(), QPoint(0, 0)), control->overlay()->size());
    const qreal ratio = shot.devicePixelRatio();
    // The point lies half the height plus 2 in from the left, past a rounded end, and in the upper
    // part of the overlay. With a height of 24 that is 14 to the right and 9 down, then scaled to
    // device pixels.
    const QColor start = shot.pixelColor(QPoint(int((overlay.left() + overlay.height() / 2 + 2) * ratio),
                                                int((overlay.top() + 3 + overlay.height() / 4) * ratio)));
    // The mirrored point: with a height of 24 it is 14 in from the right edge and 9 up from the
    // bottom.
    const QColor end = shot.pixelColor(QPoint(int((overlay.right() - overlay.height() / 2 - 2) * ratio),
                                              int((overlay.bottom() - 3 - overlay.height() / 4) * ratio)));
    // Only the order of the colour channels is compared, so the exact shades of the gradient can
    // change without breaking the test.
    EXPECT_GT(start.blue(), start.green()) << start.name().toStdString();
    EXPECT_GT(end.red(), end.blue()) << end.name().toStdString();
}

TEST_F(MainWindowScreenshot, AtItsSmallestUnderAWindowManagerSizesAndDatesStayWhole) {
    // Declared before the controller, so it is destroyed after it and the window has its manager
    // for its whole life.
    const test::WindowManager manager;
    if (!manager.running()) GTEST_SKIP() << "openbox is missing";
    ASSERT_TRUE(startReady());
    fillHome();
    MainWindowController controller({model, center, timers, icons, thumbnails});
    type(controller, QStringLiteral("report"));
    ASSERT_TRUE(test::waitUntil([&] { return !controller.searching() && !controller.results().empty(); }));
    // Framed first: the window manager places a window once it frames it.
    QWidget* window = controller.window();
    window->show();
    // The window's own reading: the widget's may keep the margins it read before the frame.
    ASSERT_TRUE(test::waitUntil([&] {
        return window->windowHandle() && window->windowHandle()->frameGeometry() != window->windowHandle()->geometry();
    }));
    window->resize(window->minimumSize());
    QTableView* table = controller.table();
    // The new size and the column layout can arrive separately. Measuring before the columns add
    // up to the viewport's width would read widths from the old size. The fixed 620 by 320 also
    // pins the minimum size: another minimum makes this wait fail.
    ASSERT_TRUE(test::waitUntil([&] {
        return window->size() == QSize(620, 320) && table->horizontalHeader()->length() == table->viewport()->width();
    }));
    const QImage shot = grab(controller, QStringLiteral("main-window-smallest"));
    ASSERT_FALSE(shot.isNull());
    const QFontMetrics metrics(table->font());
    // Goes through all rows of the model, also those scrolled out of the picture.
    for (int row = 0; row < table->model()->rowCount(); ++row)
        for (const int column : {int(ResultsModel::size), int(ResultsModel::date)}) {
            const QString text = table->model()->index(row, column).data().toString();
            // Asks for 4 pixels beyond the text's own width: a date 60 pixels wide needs a column
            // of at least 64.
            EXPECT_LE(metrics.horizontalAdvance(text) + 4, table->horizontalHeader()->sectionSize(column))
                << text.toStdString();
        }
}

TEST_F(MainWindowScreenshot, BestGuessesAndADeletedRow) {
    ASSERT_TRUE(startReady());
    fillHome();
    Settings::d().setBool(SettingsKey::aiSearch, true);
    MainWindowController controller({model, center, timers, icons, thumbnails});
    type(controller, QStringLiteral("report"));
    // Four results are the least this test can work with, as it uses rows[3] below.
    ASSERT_TRUE(test::waitUntil([&] { return !controller.searching() && controller.results().size() >= 4; }));
    // The rows as describe mode leaves them: two best guesses, and a file deleted since it was found.
    const std::vector<int32_t> rows = controller.results();
    // AI mode as the user switches to it, with its overlay over the segment.
    controller.toggleDescribe();
    ASSERT_TRUE(test::waitUntil([&] { return !controller.searching(); }));
    test::spin(200ms);
    controller.setBestGuesses({rows[0], rows[2]});
    // The value of a result row is the entry's position in the index, so it also finds the entry's
    // flags.
    test::editIndex(model, [&](FileIndex& live) { live.flags[size_t(rows[3])] |= EntryFlag::deleted; });
    // The saved rows are set again after the edit so that the model shows the fourth one as gone,
    // and the best guesses are then given anew for these rows.
    controller.resultsModel()->setResults(rows, controller.resultsModel()->indexSerial());
    controller.setBestGuesses({rows[0], rows[2]});
    // Rows count from 0, so the selection falls on the third row, which is also the second best
    // guess.
    controller.table()->selectOnly(2);
    ASSERT_TRUE(controller.resultsModel()->info(3)->gone);
    const QImage shot = grab(controller, QStringLiteral("main-window-badges"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(controller.modeControl()->overlay()->isVisible());
}

TEST_F(MainWindowScreenshot, PreviewOfAnImageAndAPdf) {
    test::TempDir dir;
    const std::string image = (dir / "sunset.png").string(), pdf = (dir / "Quarterly report Q3.pdf").string();
    {
        // A new QImage holds undefined pixels; the gradient fill over the full rectangle gives
        // each of them a value.
        QImage picture(1200, 800, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, 800);
        sky.setColorAt(0, QColor(40, 60, 160));
        sky.setColorAt(0.6, QColor(250, 140, 60));
        sky.setColorAt(1, QColor(250, 200, 120));
        painter.fillRect(picture.rect(), sky);
        painter.setBrush(QColor(255, 230, 120));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(600, 560), 140, 140);
        // Drawn after the circle to cover its lower part: the circle reaches from y 420 to 700,
        // and the strip hides it from 620 down.
        painter.fillRect(QRect(0, 620, 1200, 180), QColor(30, 30, 60));
        // Painting has to end before the image is saved, while the painter itself lives on to the
        // end of the block.
        painter.end();
        ASSERT_TRUE(picture.save(QString::fromStdString(image)));
    }
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        // At 72 dots per inch one unit is one point, so the coordinates below are points on the
        // page. The block's end destroys the painter and then the writer, which completes the PDF
        // before the preview opens it.
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont title = painter.font();
        title.setPointSize(28);
        painter.setFont(title);
        painter.drawText(QPoint(60, 100), QStringLiteral("Quarterly report"));
        QFont body = painter.font();
        body.setPointSize(12);
        painter.setFont(body);
        // The baselines run from 160 to 160 + 22 * 19 = 578, which leaves the rectangle at 640
        // clear of the text.
        for (int line = 0; line < 20; ++line)
            painter.drawText(QPoint(60, 160 + 22 * line),
                             QStringLiteral("Line %1 of the third quarter's figures.").arg(line + 1));
        painter.fillRect(QRect(60, 640, 420, 90), QColor(90, 140, 220));
    }
    for (const auto& [path, name] :
         {std::pair{image, QStringLiteral("preview-image")}, std::pair{pdf, QStringLiteral("preview-pdf")}}) {
        // A new window for each file, so loading() and shown() cannot still speak of the previous
        // one.
        PreviewWindow preview(nullptr, nullptr);
        preview.showPaths({path});
        ASSERT_TRUE(test::waitUntil([&] { return !preview.loading(); }));
        // Holds for the PDF as well: its content is shown as an image too.
        EXPECT_EQ(preview.shown().kind, PreviewWindow::Content::Kind::image);
        const QImage shot = test::screenshot(&preview, name);
        ASSERT_FALSE(shot.isNull());
    }
}

}  // namespace
}  // namespace zarvo
