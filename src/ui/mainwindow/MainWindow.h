#pragma once
// The main window's views and their layout: the field and the mode switch on top, the access
// banner, the hint row, the results table over the text shown when it is empty, and the status bar
// with its "Recent Changes" button. The top bar, the hint row and the status bar keep their
// heights, shown or empty; the results take the rest. What the views do is the controller's.

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

namespace zarvo {

class AccessBanner;
class ColourImageView;
class FittedColumns;
class ModeControl;
class ResultsModel;
class ResultsTableView;
class Spinner;

class MainWindow : public QMainWindow {
public:
    // The table shows `rows`.
    explicit MainWindow(ResultsModel* rows);

    QWidget* topBar() const { return topBar_; }
    QLineEdit* searchField() const { return searchField_; }
    ModeControl* modeControl() const { return modeControl_; }
    QWidget* bannerRow() const { return bannerRow_; }
    AccessBanner* banner() const { return banner_; }
    QWidget* hintRow() const { return hintRow_; }
    ColourImageView* hintIcon() const { return hintIcon_; }
    Spinner* hintSpinner() const { return hintSpinner_; }
    QLabel* hintLabel() const { return hintLabel_; }
    QPushButton* scopeButton() const { return scopeButton_; }
    ResultsTableView* table() const { return table_; }
    FittedColumns* columns() const { return columns_; }
    QLabel* emptyLabel() const { return emptyLabel_; }
    QWidget* statusBar() const { return statusBar_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QPushButton* changesButton() const { return changesButton_; }

private:
    QWidget* buildTopBar(QWidget* content);
    QWidget* buildBannerRow(QWidget* content);
    QWidget* buildHintRow(QWidget* content);
    QWidget* buildResultsArea(QWidget* content, ResultsModel* rows);
    QWidget* buildStatusBar(QWidget* content);

    QWidget* topBar_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    ModeControl* modeControl_ = nullptr;
    QWidget* bannerRow_ = nullptr;
    AccessBanner* banner_ = nullptr;
    QWidget* hintRow_ = nullptr;
    ColourImageView* hintIcon_ = nullptr;
    Spinner* hintSpinner_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QPushButton* scopeButton_ = nullptr;
    ResultsTableView* table_ = nullptr;
    FittedColumns* columns_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    QWidget* statusBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* changesButton_ = nullptr;
};

}  // namespace zarvo
