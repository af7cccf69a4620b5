#pragma once
// The quick bar's window: frameless, above other windows, on every desktop, kept out of the taskbar
// and the window switcher, with rounded corners and an edge: translucent where a compositor draws
// it, else opaque and cut to its rounded shape. Escape that
// reaches the window itself cancels; Ctrl-D alone toggles AI search.

#include <QWidget>
#include <functional>

namespace zarvo {

class QuickPanel : public QWidget {
public:
    static constexpr int cornerRadius = 22;

    QuickPanel();

    std::function<void()> onCancel;
    std::function<void()> onToggleAI;
    // The window became, or stopped being, the active one.
    std::function<void()> onActivate;
    std::function<void()> onDeactivate;

    // Exactly Ctrl and D: without Shift, Alt, Super or Caps Lock.
    static bool isToggleAI(const QKeyEvent& event);
    bool translucent() const { return translucent_; }

protected:
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void catchUpActivation();

    bool translucent_ = false;
};

}  // namespace zarvo
