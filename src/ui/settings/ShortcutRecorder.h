#pragma once
// The button that sets the global shortcut: its title shows the current one; a click makes it wait
// for a combination, which it checks, stores and makes live at once. While it waits the global
// shortcut is released, so that pressing the current combination records it again.

#include <QPushButton>
#include <functional>

namespace zarvo {

class ShortcutRecorder : public QPushButton {
    Q_OBJECT
public:
    explicit ShortcutRecorder(QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    // Called at the end of every recording, whether or not a new shortcut was stored.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    void refresh();
    void begin();
    void finish();
    bool recording() const { return recording_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // True when the key press was dealt with here.
    bool keyPressed(const QKeyEvent& event);

    std::function<void()> onChange_;
    bool recording_ = false;
};

}  // namespace zarvo
