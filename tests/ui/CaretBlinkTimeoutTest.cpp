/*
 * Checks that a text field's caret stops blinking after a time without input, stays visible, and
 * blinks again on input or once the time-out object is gone. Blinking is measured indirectly, by
 * counting timer events in the focused field through an application-wide event filter, and
 * visibility by reading pixels of the rendered field. The fixture shows a window with two fields,
 * focuses the first and shortens the global flash time. Each test then creates its own time-out,
 * waits for rest and compares timer counts from before and after.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "support/WindowTest.h"
#include "ui/common/CaretBlinkTimeout.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Counts the timer events that reach a field and what it owns: the caret's blink is one of them.
class TimerEvents final : public QObject {
public:
    // A filter on the application object sees events for objects throughout the main thread,
    // including the children a field creates internally, which a filter on the field alone would
    // miss.
    explicit TimerEvents(QWidget* field) : field_(field) { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return count_; }

protected:
    // Climbs from the receiver through its parents, so a timer of a child object counts for the
    // field too. With a direct child, the first step does not match, the second reaches the field
    // and adds one. The base class result lets the event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            for (QObject* object = watched; object; object = object->parent())
                if (object == field_) {
                    ++count_;
                    break;
                }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* field_;
    int count_ = 0;
};

// Whether the field draws its caret now: a pixel of the caret's place, inside the frame, far from
// the field's base.
bool caretDrawn(QLineEdit* field) {
    const QImage image = field->grab().toImage();
    const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field) + 1;
    // Clipping to the inside of the frame keeps border pixels from passing for a caret. If nothing
    // is left of the rectangle, the loops do not run and the answer is false.
    const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle)
                            .toRect()
                            .intersected(field->rect().adjusted(frame, frame, -frame, -frame));
    const QColor base = field->palette().color(QPalette::Base);
    // The rectangle is in logical pixels but the grabbed image is in device pixels: at a ratio of
    // 2, x = 10 is read from column 20.
    const qreal ratio = image.devicePixelRatio();
    for (int y = caret.top(); y <= caret.bottom(); ++y)
        for (int x = caret.left(); x <= caret.right(); ++x) {
            const QColor pixel = image.pixelColor(int(x * ratio), int(y * ratio));
            // Lightness runs from 0 to 255, so a black caret on a white base differs by 255, while
            // faint shading stays under the threshold.
            if (std::abs(pixel.lightness() - base.lightness()) > 100) return true;
        }
    return false;
}

class CaretBlinkTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        // The flash time belongs to the whole application, so the old value is kept here and put
        // back in TearDown for tests that run later in the same process.
        flashTimeBefore = QGuiApplication::styleHints()->cursorFlashTime();
        // A fast blink, so that a few of its timer events come quickly.
        QGuiApplication::styleHints()->setCursorFlashTime(40);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        field = new QLineEdit;
        other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(other);
        window->show();
        window->activateWindow();
        field->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    }
    void TearDown() override {
        window.reset();
        QGuiApplication::styleHints()->setCursorFlashTime(flashTimeBefore);
    }

    // Runs the loop until the field's timers fired `count` times; answers whether they did.
    bool blinks(TimerEvents& events, int count = 1) {
        // Counting starts from the present total, so earlier events don't help: with 7 seen and a
        // count of 1, the wait ends at 8.
        const int before = events.count();
        return test::waitUntil([&] { return events.count() >= before + count; }, 5s);
    }

    int flashTimeBefore = 0;
    // Owns both fields through Qt's parent links, which the layout sets up; the raw pointers below
    // dangle once this is reset.
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(CaretBlinkTimeoutTest, TheCaretStopsBlinkingWithoutInputAndStaysShown) {
    TimerEvents events(field);
    const CaretBlinkTimeout timeout(300ms);
    // The field was focused before the watch began: it blinks until the time-out.
    EXPECT_TRUE(blinks(events));
    ASSERT_TRUE(test::waitUntil([&] { return !timeout.blinking(); }, 5s)) << "the caret never stops blinking";
    // Taken only after the time-out reports rest. A blink still running at the 40 ms flash time
    // would add many events during the following second.
    const int atRest = events.count();
    test::spin(1s);
    EXPECT_EQ(events.count(), atRest) << "the caret still blinks at rest";
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(caretDrawn(field)) << "the caret stopped hidden";
    // The counter-check: without focus the same place must show no caret, which proves that the
    // dark pixel found above was the caret and not something else in the field.
    field->clearFocus();
    EXPECT_FALSE(caretDrawn(field));
}

TEST_F(CaretBlinkTimeoutTest, InputStartsTheBlinkAgainUntilTheNextRest) {
    // Each row sends one kind of input. The functions take both fields so that the rows share a
    // signature, though only the focus row uses the second.
    const struct {
        const char* what;
        std::function<void(QLineEdit* target, QLineEdit* elsewhere)> send;
    } inputs[] = {
        {"a key press",
         [](QLineEdit* target, QLineEdit*) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
             QApplication::sendEvent(target, &press);
         }},
        {"a click into the field",
         [](QLineEdit* target, QLineEdit*) {
             const QPointF at(4, 4);
             QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QApplication::sendEvent(target, &press);
         }},
        {"text from an input method",
         [](QLineEdit* target, QLineEdit*) {
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("ü"));
             QApplication::sendEvent(target, &commit);
         }},
        {"the focus moving to another field",
         [](QLineEdit*, QLineEdit* elsewhere) { elsewhere->setFocus(Qt::TabFocusReason); }},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        // Puts every row at the same start, whichever field the row before left focused.
        field->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
        const CaretBlinkTimeout timeout(300ms);
        ASSERT_TRUE(test::waitUntil([&] { return !timeout.blinking(); }, 5s));
        input.send(field, other);
        // No event loop runs between the input and this check. Sent events and focus changes are
        // handled synchronously, so the blink has to be back on by the time the call returns.
        EXPECT_TRUE(timeout.blinking());
        // After the focus row this is the other field, so the timers are counted where the caret
        // now is.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        TimerEvents events(focused);
        EXPECT_TRUE(blinks(events)) << "no blink after the input";
        // And at rest again once the input is old.
        ASSERT_TRUE(test::waitUntil([&] { return !timeout.blinking(); }, 5s));
        const int atRest = events.count();
        test::spin(300ms);
        EXPECT_EQ(events.count(), atRest);
    }
}

TEST_F(CaretBlinkTimeoutTest, TheStyleBlinkComesBackWhenTheTimeoutEnds) {
    {
        // The inner scope destroys the time-out while it is at rest, so the checks after it see
        // what its destructor leaves behind.
        const CaretBlinkTimeout timeout(50ms);
        ASSERT_TRUE(test::waitUntil([&] { return !timeout.blinking(); }, 5s));
    }
    // 40 is the value from SetUp, not the platform's own. The field kept its focus throughout, so
    // its caret must resume without any new input.
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 40);
    TimerEvents events(field);
    EXPECT_TRUE(blinks(events));
}

}  // namespace
}  // namespace zarvo
