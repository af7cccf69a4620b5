#pragma once
// A small indeterminate progress indicator, hidden while stopped.

#include <QTimer>
#include <QWidget>

namespace zarvo {

class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);
    void start();
    void stop();
    bool isSpinning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace zarvo
