#pragma once
// The quick bar's round toggle buttons: the folder scope and AI search. On, a brand pill is washed
// with the brand gradient and any other with the accent colour; off, both are a faint grey.

#include <QPushButton>

namespace zarvo {

class PillButton : public QPushButton {
public:
    explicit PillButton(QWidget* parent = nullptr);

    void setBrand(bool brand);
    bool brand() const { return brand_; }
    // The title's colour as drawn now: white when on, else the secondary text colour.
    QColor tint() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;
    bool brand_ = false;
};

}  // namespace zarvo
