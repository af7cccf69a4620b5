#pragma once
// The banner above the hint row that asks for access to the files the program cannot read, with a
// button that rebuilds the index once access is given. Linux has no such grant to ask for, so the
// button that would open the system's privacy settings is left out.

#include <QWidget>

class QLabel;
class QPushButton;

namespace zarvo {

class AccessBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr char text[] =
        "Zarvo can't see the folders of other programs and users until you give it permission to read them.";

    explicit AccessBanner(QWidget* parent = nullptr);

    QPushButton* rescan() const { return rescan_; }
    QLabel* label() const { return label_; }

    // Whether the banner is shown: access counts as granted here, so only when TOVRICK_SHOW_BANNER
    // is set (to any value).
    static bool wanted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_ = nullptr;
    QPushButton* rescan_ = nullptr;
};

}  // namespace zarvo
