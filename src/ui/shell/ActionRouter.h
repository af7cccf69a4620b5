#pragma once
// The menu commands and where each goes. Every command has one QAction, shared by the main
// window's menu bar and whoever else shows it; triggering it asks, in order, the focused text
// field (editing), the main window while it is the active window (its results, its field, its
// sort and mode), and the application (windows, index, quit). What no one would take is disabled.

#include <QAction>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>

namespace zarvo {

class MainWindowController;

enum class Command {
    about,
    settings,
    rebuildIndex,
    hide,
    quit,
    open,
    reveal,
    quickLook,
    moveToTrash,
    closeWindow,
    undo,
    redo,
    cut,
    copy,
    copyPath,
    paste,
    selectAll,
    find,
    sortByBestMatch,
    toggleDescribe,
    showMain,
    showChanges,
    minimise,
    website,
    installPage,
};

class ActionRouter : public QObject {
    Q_OBJECT
public:
    struct Targets {
        // The application's own commands (about to installPage, but the main window's and editing).
        std::function<void(Command)> application;
        // Whether the application takes a command now (the settings window may not exist yet).
        std::function<bool(Command)> applicationTakes;
    };

    ActionRouter(Targets targets, QObject* parent = nullptr);

    // The window whose field, results, sort and mode take the main window's commands.
    void setMainWindow(MainWindowController* main);

    QAction* action(Command command) const { return actions_.at(command); }
    // The six menus, in the main window.
    void installMenuBar(QMenuBar* bar);

    // Runs the command where it goes now; nothing when no one takes it.
    void perform(Command command);
    bool enabled(Command command) const;
    // Sets every action's enabled and checked state from the current focus, selection and settings.
    void refresh();

private:
    enum class Taker { none, textField, table, mainWindow, application };
    Taker takerOf(Command command) const;
    bool mainWindowActive() const;
    void performOnResults(Command command);
    QAction* make(Command command, const char* title, const QKeySequence& keys = {},
                  Qt::ShortcutContext context = Qt::WindowShortcut);

    Targets targets_;
    QPointer<QObject> mainOwner_;
    MainWindowController* main_ = nullptr;
    std::map<Command, QAction*> actions_;
};

}  // namespace zarvo
