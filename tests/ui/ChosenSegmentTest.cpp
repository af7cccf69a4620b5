/*
 * Checks by pixels that the chosen segment of a switch can be told from its neighbour. For a light
 * and a dark palette, the test sets the application palette, builds both switches, grabs each one
 * as an image and compares the mean colour that face finds in segment 0 and segment 1. The palette
 * belongs to the whole application, so the fixture saves it before the test and puts it back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QStyle>

#include "support/WindowTest.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/shell/ChangesWindowController.h"

namespace zarvo {
namespace {

// A dark palette as a desktop's dark theme hands it to Qt.
QPalette darkPalette() {
    QPalette dark;
    const std::pair<QPalette::ColorRole, QColor> colours[] = {
        {QPalette::Window, QColor(0x35, 0x35, 0x35)},
        {QPalette::WindowText, Qt::white},
        {QPalette::Base, QColor(0x2d, 0x2d, 0x2d)},
        {QPalette::AlternateBase, QColor(0x35, 0x35, 0x35)},
        {QPalette::Text, Qt::white},
        {QPalette::Button, QColor(0x35, 0x35, 0x35)},
        {QPalette::ButtonText, Qt::white},
        {QPalette::Highlight, QColor(0x15, 0x53, 0x9e)},
        {QPalette::HighlightedText, Qt::white},
        {QPalette::Light, QColor(0x4a, 0x4a, 0x4a)},
        {QPalette::Midlight, QColor(0x40, 0x40, 0x40)},
        {QPalette::Mid, QColor(0x25, 0x25, 0x25)},
        {QPalette::Dark, QColor(0x1d, 0x1d, 0x1d)},
        {QPalette::Shadow, Qt::black},
    };
    // Without a colour group, setColor sets the role for active, inactive and disabled widgets
    // alike, so it does not matter that the grabbed windows are not active.
    for (const auto& [role, colour] : colours) dark.setColor(role, colour);
    return dark;
}

// The mean colour of a strip at the segment's leading edge, inside its frame and clear of its text.
QColor face(const QImage& shot, const QWidget* segment, const QWidget* window) {
    // Widget positions are in logical pixels and the image is in device pixels, so the origin is
    // multiplied by the ratio.
    const QPoint origin = segment->mapTo(window, QPoint(0, 0)) * shot.devicePixelRatio();
    const qreal ratio = shot.devicePixelRatio();
    double red = 0, green = 0, blue = 0;
    int count = 0;
    // At ratio 1 this takes columns 4 to 6 and the middle half of the height: for a segment 32
    // high, rows 8 to 23, which makes 48 pixels.
    for (int x = int(4 * ratio); x < int(7 * ratio); ++x)
        for (int y = segment->height() * int(ratio) / 4; y < segment->height() * int(ratio) * 3 / 4; ++y) {
            const QColor pixel = shot.pixelColor(origin + QPoint(x, y));
            red += pixel.redF();
            green += pixel.greenF();
            blue += pixel.blueF();
            ++count;
        }
    return QColor::fromRgbF(float(red / count), float(green / count), float(blue / count));
}

// The chosen segment of a switch (the Standard/AI switch, the Recent Changes filters) reads as
// chosen beside the others under a light palette and a dark one alike.
class ChosenSegments : public ::testing::Test, protected test::WindowModel {
protected:
    QPalette before = QApplication::palette();
    void TearDown() override { QApplication::setPalette(before); }
};

TEST_F(ChosenSegments, TheChosenSegmentStandsOutUnderLightAndDarkPalettes) {
    const struct {
        const char* what;
        QPalette palette;
    } palettes[] = {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
    for (const auto& p : palettes) {
        SCOPED_TRACE(p.what);
        // Set before the widgets are built, so that colours they take from the palette on
        // construction are already the right ones.
        QApplication::setPalette(p.palette);
        ModeControl modes;
        modes.resize(2 * ModeControl::segmentWidth, 32);
        ChangesWindowController changes(
            {model.changes(), model.buildRoot(), center, timers, [](const std::string&) {}, [](const std::string&) {}});
        changes.window()->resize(900, 400);
        const struct {
            const char* what;
            QWidget* window;
            QWidget* chosen;
            QWidget* other;
        } switches[] = {
            {"Standard/AI", &modes, modes.segment(0), modes.segment(1)},
            {"Recent Changes", changes.window(), changes.filter()->button(0), changes.filter()->button(1)},
        };
        for (const auto& s : switches) {
            SCOPED_TRACE(s.what);
            // Grabbing renders the widget into an image without it being shown on screen.
            const QImage shot = s.window->grab().toImage();
            // Nothing is clicked first: the test relies on segment 0 being the chosen one in both
            // switches from the start.
            const QColor chosen = face(shot, s.chosen, s.window), other = face(shot, s.other, s.window);
            // Expected rather than asserted, so that the screenshot is still saved when the
            // contrast is too low.
            EXPECT_GE(test::contrast(chosen, other), 1.5)
                << chosen.name().toStdString() << " beside " << other.name().toStdString();
            // The slash and the space are taken out of the name, which gives for example
            // chosen-segment-light-StandardAI.
            test::saveScreenshot(
                shot, QStringLiteral("chosen-segment-%1-%2")
                          .arg(QString::fromUtf8(p.what), QString::fromUtf8(s.what).remove('/').remove(' ')));
        }
    }
}

}  // namespace
}  // namespace zarvo
