#pragma once
// The main window's results table and its keys: Return opens, Space toggles the preview, Escape is
// the window's, Up on the first row goes back to the search field, and text typed here goes on in
// the field; Home and End (with Ctrl too) choose the first and the last row; every other key moves
// the selection as in any table, with Ctrl too, the frame never apart from it. Tab passes the table
// as one stop. A right click on a row that is not selected selects that row alone before the menu
// opens; the Menu key and Shift+F10 open it at the current row.

#include <QString>
#include <QTableView>
#include <optional>

class QKeyEvent;

namespace zarvo {

class ResultsTableView : public QTableView {
    Q_OBJECT
public:
    explicit ResultsTableView(QWidget* parent = nullptr);

    // Whether the key's text goes on to the search field: its first code point is a printable one
    // (U+0020 and up, not U+007F) and no Ctrl, Alt or Meta is held (AltGr and Shift are allowed).
    static bool typesIntoSearch(const QKeyEvent& event);

    // Selects the row alone and makes it current; nothing for a row outside the table.
    void selectOnly(int row);

    // A row and how far down the viewport it shows.
    struct RowPlace {
        int row = 0;
        int y = 0;
    };
    // The row that should stay where it is on screen while rows come and go above it: the one
    // under the pointer, else the first one shown once the list is scrolled down; none at the top
    // with the pointer elsewhere.
    std::optional<RowPlace> restingRow() const;
    // Scrolls the new rows so that `row` shows `y` down the viewport, as near as the list allows.
    void showRowAt(int row, int y);
    // Scrolls the new rows to where the scroll bar stood.
    void setScrolled(int value);

Q_SIGNALS:
    void openRequested();
    void previewToggled();
    void searchFocusRequested();
    void escapePressed();
    void typed(const QString& text);
    // A right click at `at` (viewport coordinates), after the selection rule.
    void menuRequested(const QPoint& at);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace zarvo
