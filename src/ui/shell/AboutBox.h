#pragma once
// "About Zarvo": the brand glyph, the name, the version and what the program does, in a dialog
// that takes the size of its text.

#include <QDialog>

class QLabel;

namespace zarvo {

class ColourImageView;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr char summary[] = "Finds your files by name as you type, or by what you remember of them.";

    explicit AboutBox(QWidget* parent = nullptr);

    // The views, for the window's tests.
    ColourImageView* glyph() const { return glyph_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* summaryLabel() const { return summary_; }

private:
    ColourImageView* glyph_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace zarvo
