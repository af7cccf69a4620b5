#pragma once
// The text caret stops blinking once the user has left the keyboard and mouse alone for a while,
// and stays shown, as on the Linux desktops: a caret blinking in a window nobody types into would
// wake the process twice a second for as long as the window is open. Any key press, click, input
// method text or focus change starts it again.

#include <QObject>
#include <QTimer>
#include <chrono>

namespace zarvo {

class CaretBlinkTimeout final : public QObject {
public:
    // The desktop's own default time-out.
    static constexpr std::chrono::milliseconds defaultTimeout{10'000};

    // Watches every event of the application; the blink period is the style's at this point.
    explicit CaretBlinkTimeout(std::chrono::milliseconds timeout = defaultTimeout, QObject* parent = nullptr);
    // Leaves the caret blinking at the style's period.
    ~CaretBlinkTimeout() override;
    CaretBlinkTimeout(const CaretBlinkTimeout&) = delete;
    CaretBlinkTimeout& operator=(const CaretBlinkTimeout&) = delete;

    bool blinking() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void input();

    int flashTime_;
    QTimer rest_;
};

}  // namespace zarvo
