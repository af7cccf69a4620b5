#pragma once
// The main window's Standard/AI switch: two segments side by side, one selected at a time, and the
// brand-gradient overlay drawn over the AI segment while it is selected.

#include <QButtonGroup>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "ui/common/Brand.h"

namespace zarvo {

// Covers the AI segment; clicks fall through to the segment below.
class BrandSegment : public QWidget {
public:
    explicit BrandSegment(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColourImageView* icon_;
    QLabel* label_;
};

class ModeControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int segmentWidth = 104;
    explicit ModeControl(QWidget* parent = nullptr);

    int selectedSegment() const;
    // Selects without telling: only a click emits `activated`.
    void setSelectedSegment(int segment);
    QToolButton* segment(int index) const { return index == 0 ? standard_ : ai_; }
    BrandSegment* overlay() const { return overlay_; }

Q_SIGNALS:
    void activated(int segment);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* standard_;
    QToolButton* ai_;
    QButtonGroup group_;
    BrandSegment* overlay_;
};

}  // namespace zarvo
