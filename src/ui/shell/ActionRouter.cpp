/*
 * Decides who receives a menu command at this moment and whether its action is enabled. takerOf
 * picks the receiver from the focused widget and the active window, enabled adds that receiver's
 * own conditions, and perform asks both again before it calls anything. refresh copies the answers
 * into the shared QActions, and runs on focus changes, on the main window's signals and before a
 * menu opens. Every command needs its action made before the first refresh, because action() looks
 * it up with at(), which throws for a missing key.
 */
#include "ui/shell/ActionRouter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/common/ResultActions.h"
#include "ui/mainwindow/ResultsModel.h"

namespace zarvo {

namespace {

// Copy is listed here and in isResultAction, so it can go to a text field or to the results.
// takerOf tests for the text field first, and that order settles which one gets it.
bool isEditing(Command command) {
    switch (command) {
        case Command::undo:
        case Command::redo:
        case Command::cut:
        case Command::copy:
        case Command::paste:
        case Command::selectAll: return true;
        default: return false;
    }
}

// These act on the selected rows, so enabled asks for a selection before it allows one of them. A
// command added here also needs a case in performOnResults, or triggering it does nothing.
bool isResultAction(Command command) {
    switch (command) {
        case Command::open:
        case Command::reveal:
        case Command::quickLook:
        case Command::moveToTrash:
        case Command::copy:
        case Command::copyPath: return true;
        default: return false;
    }
}

// Preview waits for the preview window.
bool resultsTake(Command command) { return command != Command::quickLook; }

// Select All is named separately because it works on the whole table and needs rows, not a
// selection. takerOf gives it a taker of its own for that reason.
bool isMainWindowCommand(Command command) {
    return isResultAction(command) || command == Command::find || command == Command::sortByBestMatch ||
           command == Command::toggleDescribe || command == Command::selectAll;
}

// The slot each text widget has for an editing command.
const char* editingSlot(Command command) {
    // The names go to QMetaObject::invokeMethod, which finds a slot by its text at run time, so a
    // misspelt name would compile and then do nothing. The default stands for Select All: takerOf
    // answers textField for editing commands alone, and the other five have their own cases.
    switch (command) {
        case Command::undo: return "undo";
        case Command::redo: return "redo";
        case Command::cut: return "cut";
        case Command::copy: return "copy";
        case Command::paste: return "paste";
        default: return "selectAll";
    }
}

// QPlainTextEdit does not derive from QTextEdit, so each needs its own test. qobject_cast gives
// null for a null pointer, so having no focused widget counts as no text field.
bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

}  // namespace

// The actions are made first and the states set last, since refresh walks the finished map and
// looks up toggleDescribe in it. A make call without a context gets Qt::WindowShortcut, which
// works only in a window that holds the action; the ones marked everywhere work in all of the
// application's windows.
ActionRouter::ActionRouter(Targets targets, QObject* parent) : QObject(parent), targets_(std::move(targets)) {
    const auto everywhere = Qt::ApplicationShortcut;
    make(Command::about, "About Zarvo");
    make(Command::settings, "Settings\u2026", QKeySequence(Qt::CTRL | Qt::Key_Comma), everywhere);
    make(Command::rebuildIndex, "Rebuild Index");
    make(Command::hide, "Hide Zarvo", QKeySequence(Qt::CTRL | Qt::Key_H), everywhere);
    make(Command::quit, "Quit Zarvo", QKeySequence(Qt::CTRL | Qt::Key_Q), everywhere);
    make(Command::open, ActionTitle::open, QKeySequence(Qt::CTRL | Qt::Key_O));
    make(Command::reveal, ActionTitle::reveal, QKeySequence(Qt::CTRL | Qt::Key_R));
    make(Command::quickLook, ActionTitle::preview, QKeySequence(Qt::CTRL | Qt::Key_Y));
    // The desktop's key, and only where the results have the keyboard: Ctrl+Backspace deletes a
    // word in a text field, and the menu item still acts from anywhere.
    make(Command::moveToTrash, ActionTitle::trash, QKeySequence(Qt::Key_Delete), Qt::WidgetShortcut);
    make(Command::closeWindow, "Close Window", QKeySequence(Qt::CTRL | Qt::Key_W), everywhere);
    make(Command::undo, "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z));
    make(Command::redo, "Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    make(Command::cut, "Cut", QKeySequence(Qt::CTRL | Qt::Key_X));
    make(Command::copy, "Copy", QKeySequence(Qt::CTRL | Qt::Key_C));
    make(Command::copyPath, ActionTitle::copyPath, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
    make(Command::paste, "Paste", QKeySequence(Qt::CTRL | Qt::Key_V));
    make(Command::selectAll, "Select All", QKeySequence(Qt::CTRL | Qt::Key_A));
    make(Command::find, "Find", QKeySequence(Qt::CTRL | Qt::Key_F));
    make(Command::sortByBestMatch, "Sort by Best Match", QKeySequence(Qt::CTRL | Qt::Key_0));
    // Qt flips a checkable action's mark before it emits triggered. The refresh at the end of
    // perform then sets the mark to the window's real mode, so the two agree even if
    // toggleDescribe changed nothing.
    make(Command::toggleDescribe, "AI Search", QKeySequence(Qt::CTRL | Qt::Key_D))->setCheckable(true);
    make(Command::showMain, "Search", QKeySequence(Qt::CTRL | Qt::Key_1), everywhere);
    make(Command::showChanges, "Recent Changes", QKeySequence(Qt::CTRL | Qt::Key_2), everywhere);
    make(Command::minimise, "Minimise", QKeySequence(Qt::CTRL | Qt::Key_M), everywhere);
    make(Command::website, "Zarvo Website");
    make(Command::installPage, "Get the Latest Version");

    // States follow the focus; the main window reports its own changes through setMainWindow.
    connect(qApp, &QApplication::focusChanged, this, [this] { refresh(); });
    refresh();
}

// The router is the parent of each action and deletes it; menus and the table only refer to it.
// The lambda keeps the command by value, so one handler form serves all of them.
QAction* ActionRouter::make(Command command, const char* title, const QKeySequence& keys, Qt::ShortcutContext context) {
    auto* made = new QAction(QString::fromUtf8(title), this);
    made->setShortcut(keys);
    made->setShortcutContext(context);
    connect(made, &QAction::triggered, this, [this, command] { perform(command); });
    actions_[command] = made;
    return made;
}

// main_ gives typed access, while mainOwner_ is a QPointer that turns null when the window
// controller is destroyed. main_ must not be used before mainOwner_ has been tested. The
// connections go to the selection model and model the table has now, so the table needs its model
// before this call, and a model set later would not be followed.
void ActionRouter::setMainWindow(MainWindowController* main) {
    main_ = main;
    mainOwner_ = main;
    if (!main) return;
    auto changed = [this] { refresh(); };
    QTableView* table = main->table();
    // A Qt::WidgetShortcut fires only while a widget that holds the action has the focus. Adding
    // the action to the table is what makes the Delete key work there.
    table->addAction(action(Command::moveToTrash));
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, changed);
    connect(table->model(), &QAbstractItemModel::modelReset, this, changed);
    connect(table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, changed);
    connect(main, &MainWindowController::commandStatesChanged, this, changed);
    refresh();
}

// An empty optional in a list stands for a separator. Each menu refreshes just before it opens,
// because enabled also reads values with no signal connected here, such as the AI search setting.
void ActionRouter::installMenuBar(QMenuBar* bar) {
    auto add = [&](const char* title, std::initializer_list<std::optional<Command>> items) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(title));
        for (const auto& item : items) {
            if (item) menu->addAction(action(*item));
            else menu->addSeparator();
        }
        connect(menu, &QMenu::aboutToShow, this, [this] { refresh(); });
    };
    const std::optional<Command> separator;
    add("Zarvo", {Command::about, separator, Command::settings, Command::rebuildIndex, separator, Command::hide,
                  separator, Command::quit});
    add("File", {Command::open, Command::reveal, Command::quickLook, separator, Command::moveToTrash, separator,
                 Command::closeWindow});
    add("Edit", {Command::undo, Command::redo, separator, Command::cut, Command::copy, Command::copyPath,
                 Command::paste, Command::selectAll, separator, Command::find});
    add("View", {Command::sortByBestMatch, Command::toggleDescribe});
    add("Window", {Command::showMain, Command::showChanges, separator, Command::minimise});
    add("Help", {Command::website, Command::installPage});
}

// The window must be the active one, not just visible: while a dialog or another of the
// application's windows is active, the main window's commands have no taker.
bool ActionRouter::mainWindowActive() const {
    if (!mainOwner_ || !main_) return false;
    const QWidget* active = QApplication::activeWindow();
    return active && active == main_->window();
}

// The order of the tests matters. With the focus in a text field, Copy goes to that field, even in
// another window; with the focus on the table it goes to the results. Select All goes to a text
// field or to the table and is refused elsewhere. Undo without a text field must stop at the last
// editing test, or it would be passed to the application.
ActionRouter::Taker ActionRouter::takerOf(Command command) const {
    const QWidget* focus = QApplication::focusWidget();
    if (isEditing(command) && isTextField(focus)) return Taker::textField;
    if (isMainWindowCommand(command)) {
        if (!mainWindowActive()) return Taker::none;
        if (command == Command::selectAll) return focus == main_->table() ? Taker::table : Taker::none;
        return Taker::mainWindow;
    }
    if (isEditing(command)) return Taker::none;
    return Taker::application;
}

// A text field takes its editing commands whatever its state, so Undo stays enabled with nothing
// to undo. Select All needs at least one row. Without an applicationTakes function the application
// takes all that reaches it.
bool ActionRouter::enabled(Command command) const {
    switch (takerOf(command)) {
        case Taker::none: return false;
        case Taker::textField: return true;
        case Taker::table: return main_->resultsModel()->rowCount() > 0;
        case Taker::application: return !targets_.applicationTakes || targets_.applicationTakes(command);
        case Taker::mainWindow: break;
    }
    // Both halves must hold: quickLook stays disabled even with a row selected, because
    // resultsTake refuses it.
    if (isResultAction(command)) return resultsTake(command) && main_->table()->selectionModel()->hasSelection();
    if (command == Command::sortByBestMatch) return main_->sortDescriptor().has_value();
    if (command == Command::toggleDescribe) return Settings::d().getBool(SettingsKey::aiSearch);
    return true;
}

// setChecked emits toggled, not triggered, so setting the mark here cannot run the command again.
void ActionRouter::refresh() {
    for (const auto& [command, item] : actions_) item->setEnabled(enabled(command));
    action(Command::toggleDescribe)->setChecked(mainOwner_ && main_ && main_->aiMode());
}

// The state is tested again because a caller can come here without a QAction, and an action's
// enabled flag is only as fresh as the last refresh. The text field is called by slot name since
// the three widget classes share no base class that declares these slots; the focus is not null
// there, as isTextField has just accepted it.
void ActionRouter::perform(Command command) {
    if (!enabled(command)) return;
    switch (takerOf(command)) {
        case Taker::none: return;
        case Taker::textField: QMetaObject::invokeMethod(QApplication::focusWidget(), editingSlot(command)); return;
        case Taker::table: main_->table()->selectAll(); return;
        case Taker::application:
            if (targets_.application) targets_.application(command);
            return;
        case Taker::mainWindow: break;
    }
    if (isResultAction(command)) performOnResults(command);
    else if (command == Command::find) main_->focusSearch();
    else if (command == Command::sortByBestMatch) main_->sortByBestMatch();
    else if (command == Command::toggleDescribe) main_->toggleDescribe();
    refresh();
}

// Reached only after enabled has found a selection.
void ActionRouter::performOnResults(Command command) {
    switch (command) {
        case Command::open: main_->openSelected(); return;
        case Command::reveal: main_->revealSelected(); return;
        case Command::copy: main_->copySelected(); return;
        case Command::copyPath: main_->copyPathSelected(); return;
        case Command::moveToTrash: main_->trashSelected(); return;
        default: return;
    }
}

}  // namespace zarvo
