/*
 * Drives a real main window through its actions, keys and mouse, and checks what reaches the
 * clipboard, the Trash, the opener, the file manager and the user's alerts. The fixture writes
 * real files, installs an index that lists them and puts small shell scripts first on PATH; those
 * scripts log their arguments, and the tests read the logs back. Most tests search and select
 * through `selectNames`, trigger an action inside `workerDone`, which waits for the worker's
 * `finished` signal, and then compare logs, files or labels. Opener logs may still be growing when
 * `finished` comes, so they are read through `opened`, which polls. Tests that need other rows
 * install or edit the index first and then run their own search.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "index/IndexKeeper.h"
#include "plansearch/ContentMatches.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/Trash.h"
#include "platform/Workspace.h"
#include "support/EditIndex.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/WindowTest.h"
#include "ui/common/IconCache.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/common/ResultActions.h"
#include "ui/mainwindow/ResultsModel.h"
#include "ui/mainwindow/ResultsTableView.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads raw bytes, so names that are not UTF-8 survive. A file that does not exist reads as "",
// which is how tests see that a tool has never run.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so a symbolic link counts as present even when its target is gone, and the path goes
// to the system as bytes without any decoding.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The main window over an index that mirrors a folder of real files, with stand-ins for the
// desktop's opener and file-manager service first on PATH that write down what they were given.
class ResultActionsWindow : public ::testing::Test, protected test::WindowModel {
protected:
    test::TempDir files, bin;
    // Held by pointer because the new PATH contains the folder of `bin`, and is put in place by
    // SetUp once the scripts are written.
    std::unique_ptr<test::ScopedEnv> path;
    IconCache icons;
    // This maker has no image for any file, so thumbnails never depend on what the files hold.
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    // Declared after the icons and thumbnails it is handed, which therefore outlive it.
    std::unique_ptr<MainWindowController> controller;
    // Not UTF-8: a Latin-1 e with an acute accent.
    const std::string latin1 = "r\xE9sum\xE9 report.txt";

    // The order matters: the tools and PATH come before anything can start a tool, the setting and
    // the index before the window that searches with them. The window is shown because later tests
    // need focus, row positions and mouse clicks.
    void SetUp() override {
        for (const char* tool : {"xdg-open", "dbus-send"}) {
            // Each script appends its arguments, one to a line, to a log beside itself: `xdg-open
            // /a /b` adds the lines "/a" and "/b" to xdg-open.log. As it appends, several runs add
            // up in one log, and a test that wants a single run's lines must remove the log first.
            test::writeFile(bin / tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/" + std::string(tool) +
                                            ".log\"\n");
            ::chmod((bin / tool).c_str(), 0755);
        }
        // The system folders stay on PATH after `bin` because the scripts themselves call
        // `dirname`, and one of them `sleep`.
        path = std::make_unique<test::ScopedEnv>("PATH", bin.str() + ":/usr/bin:/bin");
        test::writeFile(files / "alpha report.txt", "alpha");
        test::writeFile(files / latin1, "latin");
        test::writeFile(files / "gamma report.txt", "gamma");
        // The temporary folder lies in /tmp, which searches leave out unless system files are on.
        Settings::d().setBool(SettingsKey::indexSystem, true);
        ASSERT_TRUE(startReady());
        fillIndex();
        controller = std::make_unique<MainWindowController>(
            MainWindowController::Services{model, center, timers, icons, thumbnails});
        controller->window()->show();
    }
    // Ends the window while the model, icons and thumbnails it works with are all still alive.
    void TearDown() override { controller.reset(); }

    // The folders down to the temporary one, its three files, and "report.x" right under the root.
    void fillIndex() {
        test::IndexBuilder index;
        const int32_t at = index.folderAt(files.path().string());
        for (const std::string& name : {std::string("alpha report.txt"), latin1, std::string("gamma report.txt")})
            index.add({.name = name, .in = at, .size = 5, .mtime = 1000});
        // Has no parent given, so it lies in the root. No such file is written to disk: it serves
        // to check how a path right under "/" is put together.
        index.add({.name = "report.x", .size = 1, .mtime = 1000});
        index.installIn(model);
    }

    // Searches "report" and selects the rows whose names are given, by name.
    void selectNames(const std::vector<std::string>& names) {
        controller->searchField()->setText(QStringLiteral("report"));
        controller->runSearch(false);
        ASSERT_TRUE(test::waitUntil([&] { return !controller->searching() && controller->results().size() == 4; }));
        // The rows are gathered first and selected in one step, so the window sees one change of
        // selection rather than one for each row.
        QItemSelection chosen;
        for (int row = 0; row < controller->resultsModel()->rowCount(); ++row) {
            // Compared by the name's bytes, since the Latin-1 name would not survive a round trip
            // through text decoded as UTF-8.
            const auto info = controller->resultsModel()->info(row);
            if (std::find(names.begin(), names.end(), info->nameBytes) == names.end()) continue;
            const QModelIndex cell = controller->resultsModel()->index(row, 0);
            chosen.select(cell, cell);
        }
        // Replaces whatever was selected before and widens each chosen cell of column 0 to its
        // whole row.
        controller->table()->selectionModel()->select(chosen,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Catches a name that no row has, which the loop above passes over in silence.
        ASSERT_EQ(controller->selection().items.size(), names.size());
    }
    // The rows' paths in the order the selection holds them.
    std::vector<std::string> selectedPaths() {
        // Built from the selection itself, so tests need not assume how the rows are ranked.
        // "report.x" is the one item outside the temporary folder and gets its path by hand.
        std::vector<std::string> paths;
        for (const auto& item : controller->selection().items) {
            paths.push_back(item.name == "report.x" ? "/report.x" : (files / item.name).string());
        }
        return paths;
    }
    // Runs `act` and waits for the actions' worker to report that it has finished; false means
    // that the wait ran out. For the opener this means the paths were handed over, not that the
    // opener has written its log.
    bool workerDone(std::function<void()> act) {
        bool done = false;
        // Connected before `act` runs, so that a signal sent during the call is not missed.
        auto connection = QObject::connect(controller->actions(), &ResultActions::finished, [&] { done = true; });
        act();
        const bool finished = test::waitUntil([&] { return done; });
        // The slot writes to the local `done`, so it must be gone before this function returns; a
        // later action would otherwise write to a dead variable.
        QObject::disconnect(connection);
        return finished;
    }
    std::string log(const char* tool) { return readAll(bin / (std::string(tool) + ".log")); }
    ResultsTableView* table() const { return controller->table(); }
    // The paths the opener was given, once it has written `count` of them. Openers are not waited
    // for, so they write in no fixed order.
    std::multiset<std::string> opened(size_t count) {
        std::multiset<std::string> paths;
        test::waitUntil([&] {
            // Each poll reads the log from its start, so the paths of the poll before must go or
            // they would be counted twice.
            paths.clear();
            std::istringstream logged(log("xdg-open"));
            for (std::string line; std::getline(logged, line);) paths.insert(line);
            return paths.size() >= count;
        });
        return paths;
    }
};

// Puts expected paths in the form `opened` returns, where order does not count but repeats do.
std::multiset<std::string> asSet(const std::vector<std::string>& paths) { return {paths.begin(), paths.end()}; }

// Joins with the separator between parts and none after the last: {"a", "b"} with CR LF gives "a",
// CR LF, "b". Callers that expect a closing line end add it themselves; no parts give "".
std::string lines(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
    return text;
}

std::string url(const std::string& path) { return Workspace::fileUrl(path); }

TEST_F(ResultActionsWindow, CopyPutsTheFilesInThreeFormsAndCopyPathTheirPaths) {
    selectNames({"alpha report.txt", latin1, "report.x"});
    const std::vector<std::string> paths = selectedPaths();
    std::vector<std::string> urls;
    for (const auto& p : paths) urls.push_back(url(p));
    // The expected URLs come from the same function the program can use, so a literal one pins the
    // form down: a file in the root has three slashes, not four.
    ASSERT_NE(std::find(urls.begin(), urls.end(), "file:///report.x"), urls.end());

    controller->copyAction()->trigger();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // A URI list ends each line with CR LF (RFC 2483); the text forms have no line feed at the end.
    EXPECT_EQ(copied->data("text/uri-list").toStdString(), lines(urls, "\r\n") + "\r\n");
    // The form file managers read when pasting: a first line with the verb, then one URL to a
    // line.
    EXPECT_EQ(copied->data("x-special/gnome-copied-files").toStdString(), "copy\n" + lines(urls, "\n"));
    EXPECT_EQ(copied->data("text/plain").toStdString(), lines(paths, "\n"));
    // The byte E9 is encoded as it stands. Had the name been turned into UTF-8 on the way, the URL
    // would hold %C3%A9 and name a file that does not exist.
    EXPECT_NE(copied->data("text/uri-list").toStdString().find("r%E9sum%E9%20report.txt"), std::string::npos);

    controller->copyPathAction()->trigger();
    // Fetched again because setting the clipboard replaces its data; `copied` must not be used
    // from here on.
    const QMimeData* text = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(text, nullptr);
    // Plain text as the sole format, so that pasting gives the paths and never the files
    // themselves.
    EXPECT_EQ(text->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(text->data("text/plain").toStdString(), lines(paths, "\n"));
}

TEST_F(ResultActionsWindow, ActionsAreEnabledWhileARowIsSelected) {
    // Takes the states of the five actions together, so one that differs from the rest shows up in
    // the comparison.
    const auto enabled = [&] {
        std::vector<bool> states;
        for (QAction* action : {controller->openAction(), controller->revealAction(), controller->copyAction(),
                                controller->copyPathAction(), controller->trashAction()})
            states.push_back(action->isEnabled());
        return states;
    };
    EXPECT_EQ(enabled(), std::vector<bool>(5, false));
    selectNames({"alpha report.txt"});
    EXPECT_EQ(enabled(), std::vector<bool>(5, true));
    controller->table()->clearSelection();
    EXPECT_EQ(enabled(), std::vector<bool>(5, false));
    selectNames({"alpha report.txt"});
    // An empty search takes the rows away and the selection with them. Nothing is waited for here,
    // so the actions must be disabled by the time `runSearch` returns.
    controller->searchField()->setText(QString());
    controller->runSearch(false);
    EXPECT_EQ(enabled(), std::vector<bool>(5, false));

    // With nothing selected nothing runs.
    controller->openSelected();
    controller->trashSelected();
    // There is no signal to wait for when nothing should happen, so this gives an opener started
    // by mistake time to write its log.
    test::spin(100ms);
    EXPECT_EQ(log("xdg-open"), "");
}

TEST_F(ResultActionsWindow, OpenAndRevealHandTheOpenerAndFileManagerThePathsBytes) {
    selectNames({"alpha report.txt", latin1, "report.x"});
    const std::vector<std::string> paths = selectedPaths();
    ASSERT_TRUE(workerDone([&] { controller->openAction()->trigger(); }));
    // Every one, byte for byte; "/report.x", never "//report.x".
    EXPECT_EQ(opened(paths.size()), asSet(paths));

    ASSERT_TRUE(workerDone([&] { controller->revealAction()->trigger(); }));
    std::vector<std::string> urls;
    for (const auto& p : paths) urls.push_back(url(p));
    // Read without polling: unlike the opener, the file manager's tool must have written its log
    // by the time `finished` comes.
    const std::string shown = log("dbus-send");
    // The URLs go in one call, as a single argument joined by commas. The line feeds on both sides
    // show that the argument is complete and has nothing before or after it on its line.
    EXPECT_NE(shown.find("\narray:string:" + lines(urls, ",") + "\n"), std::string::npos) << shown;
}

// The opener runs on the actions' worker: the window goes on while it is still running.
TEST_F(ResultActionsWindow, ASlowOpenerNeverHoldsTheWindowUp) {
    // This opener waits until a file named "go" appears beside it and then logs its first
    // argument, so the test decides when it may end.
    test::writeFile(bin / "xdg-open",
                    "#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.02; done\n"
                    "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/xdg-open.log\"\n");
    selectNames({"alpha report.txt", "gamma report.txt"});
    bool done = false;
    QObject::connect(controller->actions(), &ResultActions::finished, [&] { done = true; });
    controller->openSelected();
    // `openSelected` has returned although no opener can get past its loop yet: had the call
    // waited for one, the test would hang here, since "go" is written further down.
    EXPECT_FALSE(done);
    EXPECT_EQ(log("xdg-open"), "");
    test::writeFile(bin / "go", "");
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(opened(2), asSet(selectedPaths()));
}

// The name with the byte E9 must keep its bytes both as the file's name in the Trash and,
// percent-encoded, in the record that tells where it came from.
TEST_F(ResultActionsWindow, TrashMovesTheFileByItsBytesAndLeavesTheListToTheIndex) {
    selectNames({latin1});
    const std::string original = (files / latin1).string();
    ASSERT_TRUE(workerDone([&] { controller->trashAction()->trigger(); }));
    EXPECT_FALSE(exists(original));
    EXPECT_EQ(readAll(Trash::homeTrash() + "/files/" + latin1), "latin");
    // The line feeds around it make this a whole line of the record: the full original path,
    // encoded, with nothing added.
    EXPECT_NE(readAll(Trash::homeTrash() + "/info/" + latin1 + ".trashinfo")
                  .find("\nPath=" + Workspace::percentEncoded(original) + "\n"),
              std::string::npos);
    // The row of the file just moved is still among the four. Moving a file does not touch the
    // list; the row goes when the index learns of the change.
    EXPECT_EQ(controller->results().size(), 4u);
}

// The alert says what is wrong: the file's own error, or the trash's.
TEST_F(ResultActionsWindow, AFileThatCannotGoToTheTrashIsNamedInAnAlert) {
    const test::TempDir elsewhere;
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::string reason;
    } cases[] = {
        {"a trash that is a link",
         [&] {
             // The parent must exist before the link can be made, and the Trash folder itself must
             // not, or making the link would fail.
             fs::create_directories(fs::path(Trash::homeTrash()).parent_path());
             fs::create_directory_symlink(elsewhere.path(), Trash::homeTrash());
         },
         "the Trash folder " + Trash::homeTrash() + " is a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        selectNames({"gamma report.txt"});
        c.prepare();
        ASSERT_TRUE(workerDone([&] { controller->trashAction()->trigger(); }));
        // Looked up without waiting, so the alert must be there once `finished` has been handled.
        QMessageBox* alert = controller->window()->findChild<QMessageBox*>();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("\u201Cgamma report.txt\u201D could not be moved to the Trash."));
        EXPECT_EQ(alert->informativeText().toStdString(), (files / "gamma report.txt").string() + ": " + c.reason);
        delete alert;
    }
    // Nothing was written through the link into the folder it points to.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// A folder chosen with the files it holds goes to the Trash with them, which is no failure of
// theirs; a second Delete on rows still shown after their files went says only that they are gone.
TEST_F(ResultActionsWindow, AFolderGoesWithItsFilesAndRowsAlreadyGoneAreOnlyToldOf) {
    const fs::path folder = files / "pwmass";
    fs::create_directory(folder);
    test::IndexBuilder index;
    // A new index that replaces the fixture's: 30 sheets inside "pwmass" and one file beside it.
    // With the folder, whose own name matches too, the search gives 30 + 1 + 1 = 32 rows.
    const int32_t inside = index.folderAt(folder.string());
    for (int i = 1; i <= 30; ++i) {
        const std::string name = "pwmass sheet " + std::to_string(i) + ".txt";
        test::writeFile(folder / name, "sheet");
        index.add({.name = name, .in = inside, .size = 5, .mtime = 1000});
    }
    index.add({.name = "gamma pwmass.txt", .in = index.folderAt(files.str()), .size = 5, .mtime = 1000});
    test::writeFile(files / "gamma pwmass.txt", "gamma");
    index.installIn(model);
    controller->searchField()->setText(QStringLiteral("pwmass"));
    controller->runSearch(false);
    ASSERT_TRUE(test::waitUntil([&] { return !controller->searching() && controller->results().size() == 32; }));
    table()->selectAll();

    // The selection holds the folder and also each file in it. Once the folder has moved, the
    // files' old paths no longer exist, and that must not count as 30 failures.
    ASSERT_TRUE(workerDone([&] { controller->trashAction()->trigger(); }));
    // Leaves time for an alert that comes late, so that finding none means something.
    test::spin(50ms);
    EXPECT_EQ(controller->window()->findChild<QMessageBox*>(), nullptr);
    EXPECT_FALSE(exists(folder.string()));
    // All 30 sheets are still inside the folder in the Trash, so they travelled with it and were
    // not moved out one by one.
    EXPECT_EQ(std::distance(fs::directory_iterator(Trash::homeTrash() + "/files/pwmass"), fs::directory_iterator()),
              30);
    EXPECT_TRUE(exists(Trash::homeTrash() + "/files/gamma pwmass.txt"));

    // An empty `told` stands for the message about a single item, whose name is known only once a
    // row is chosen. With all 32 rows chosen the message still counts 2: the folder, which stands
    // for the 30 files in it, and "gamma pwmass.txt".
    const struct {
        const char* what;
        std::function<void()> choose;
        const char* told;
    } again[] = {
        {"one", [&] { table()->selectOnly(controller->resultsModel()->rowCount() - 1); }, ""},
        {"all", [&] { table()->selectAll(); }, "2 items are no longer there."},
    };
    for (const auto& c : again) {
        SCOPED_TRACE(c.what);
        c.choose();
        const QString name = QString::fromStdString(controller->selection().items.front().name);
        ASSERT_TRUE(workerDone([&] { controller->trashAction()->trigger(); }));
        // Both forms of the message contain "there", so one wait serves the two cases.
        ASSERT_TRUE(
            test::waitUntil([&] { return controller->statusLabel()->text().contains(QStringLiteral("there")); }));
        EXPECT_EQ(controller->statusLabel()->text(),
                  *c.told ? QString::fromUtf8(c.told) : QStringLiteral("\u201C%1\u201D is no longer there.").arg(name));
        EXPECT_EQ(controller->window()->findChild<QMessageBox*>(), nullptr);
        // Cleared so that the next case's wait cannot be met by this case's message.
        controller->statusLabel()->clear();
    }
}

// Many files that cannot go: the alert names the first few and counts the rest.
TEST_F(ResultActionsWindow, AnAlertOfManyFailuresNamesTheFirstFewAndCountsTheRest) {
    const test::TempDir elsewhere;
    fs::create_directories(fs::path(Trash::homeTrash()).parent_path());
    fs::create_directory_symlink(elsewhere.path(), Trash::homeTrash());
    // Six failures are all named, on six lines. Forty give five names and a line for the other 40
    // - 5 = 35, which is six lines again, so the alert grows no longer however many files fail.
    const struct {
        int files;
        int named;
        const char* more;
    } cases[] = {{6, 6, nullptr}, {40, 5, "and 35 more"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        // Each case installs an index of its own, so the number of rows is exactly the number of
        // files in the case.
        test::IndexBuilder index;
        const int32_t at = index.folderAt(files.str());
        for (int i = 1; i <= c.files; ++i) {
            const std::string name = "stuck " + std::to_string(i) + ".txt";
            test::writeFile(files / name, "stuck");
            index.add({.name = name, .in = at, .size = 5, .mtime = 1000});
        }
        index.installIn(model);
        controller->searchField()->setText(QStringLiteral("stuck"));
        controller->runSearch(false);
        ASSERT_TRUE(test::waitUntil(
            [&] { return !controller->searching() && controller->results().size() == size_t(c.files); }));
        table()->selectAll();
        ASSERT_TRUE(workerDone([&] { controller->trashAction()->trigger(); }));
        QMessageBox* alert = nullptr;
        // The assignment inside the condition is meant: the wait ends when an alert is found and
        // leaves it in `alert`.
        ASSERT_TRUE(test::waitUntil([&] { return (alert = controller->window()->findChild<QMessageBox*>()); }));
        EXPECT_EQ(alert->text(), QStringLiteral("%1 items could not be moved to the Trash.").arg(c.files));
        const QStringList lines = alert->informativeText().split(QLatin1Char('\n'));
        // One line for each named file, and one more where the rest are counted.
        ASSERT_EQ(lines.size(), c.named + (c.more ? 1 : 0)) << alert->informativeText().toStdString();
        for (int i = 0; i < c.named; ++i) EXPECT_TRUE(lines[i].endsWith(QStringLiteral(" is a link"))) << i;
        if (c.more) {
            EXPECT_EQ(lines.back(), QString::fromUtf8(c.more));
        }
        // `findChild` would otherwise find this alert again in the next case and check its old
        // text.
        delete alert;
    }
}

// Without the desktop's opener, or with a file manager that does not answer, the user is told what
// could not be opened or shown, and why.
TEST_F(ResultActionsWindow, WhatTheDesktopCouldNotOpenOrShowIsNamedInAnAlert) {
    // `reveal` picks the action: true shows the files in the file manager, false opens them by
    // pressing Return in the table, which also checks the way from the key to the alert.
    const struct {
        const char* what;
        std::vector<std::string> names;
        bool reveal;
        const char* text;
        const char* why;
    } cases[] = {
        {"one file opened", {"alpha report.txt"}, false, "\u201Calpha report.txt\u201D could not be opened.",
         "is not installed"},
        {"two files opened", {"alpha report.txt", "gamma report.txt"}, false, "2 items could not be opened.",
         "is not installed"},
        {"shown", {"gamma report.txt"}, true, "\u201Cgamma report.txt\u201D could not be shown in the file manager.",
         "The file manager did not answer"},
    };
    // Only the test's own tools: no opener at all, and a file manager service that fails.
    fs::remove(bin / "xdg-open");
    // Uses nothing but the shell's own `exit`, as no other tool can be found on the shortened
    // PATH.
    test::writeFile(bin / "dbus-send", "#!/bin/sh\nexit 1\n");
    const test::ScopedEnv onlyOurs("PATH", bin.str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        selectNames(c.names);
        // Return is meant for the table, and `selectNames` has just been working with the search
        // field.
        controller->table()->setFocus();
        ASSERT_TRUE(workerDone([&] {
            if (c.reveal) controller->revealAction()->trigger();
            else QTest::keyClick(controller->table(), Qt::Key_Return);
        }));
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (alert = controller->window()->findChild<QMessageBox*>()); }));
        EXPECT_EQ(alert->text(), QString::fromUtf8(c.text));
        // The headline may give a count alone, so the names are looked for in the details, where
        // two files must both appear.
        for (const std::string& name : c.names)
            EXPECT_TRUE(alert->informativeText().contains(QString::fromStdString(name))) << name;
        EXPECT_TRUE(alert->informativeText().contains(QString::fromUtf8(c.why)))
            << alert->informativeText().toStdString();
        delete alert;
    }
}

// Ids of another index, or an id whose entry now has another name, are never acted on.
TEST_F(ResultActionsWindow, StaleIdsAreRefusedAndTheStatusLineSaysSo) {
    // The first case changes the index under an untouched selection. The second keeps the index
    // and changes the name the selection remembers, as if the id had since passed to another
    // entry: it says "old name.txt" where the index says "alpha report.txt".
    const struct {
        const char* what;
        bool replaceIndex;
        std::string shownName;  // "" keeps the name the row showed
    } cases[] = {
        {"another index", true, ""},
        {"another name at the id", false, "old name.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        selectNames({"alpha report.txt"});
        // A copy, so the altered name reaches the actions without changing what the table has
        // selected.
        Selection chosen = controller->selection();
        if (!c.shownName.empty()) chosen.items.front().name = c.shownName;
        if (c.replaceIndex) {
            // The same files as a new index.
            model.keeper().live().install(model.read([](const FileIndex& live) { return live; }));
        }
        EXPECT_FALSE(controller->actions()->paths(chosen));
        controller->actions()->moveToTrash(chosen);
        controller->actions()->open(chosen);
        // A refused action gives no `finished` to rely on, so this leaves time for a mistaken move
        // or opener to show itself.
        test::spin(100ms);
        EXPECT_TRUE(exists((files / "alpha report.txt").string()));
        EXPECT_EQ(log("xdg-open"), "");
        EXPECT_EQ(controller->statusLabel()->text(), QString::fromUtf8(ResultActions::staleText));
    }
}

TEST_F(ResultActionsWindow, DraggedRowsCarryTheirFilesForCopyingOnly) {
    selectNames({"report.x", "gamma report.txt"});
    ResultsModel* rows = controller->resultsModel();
    EXPECT_EQ(rows->supportedDragActions(), Qt::CopyAction);
    // Two cells for each row, the first column and the size, because a drag hands over cells and
    // not rows. Each file must still appear once in the list, not once for each cell.
    QModelIndexList cells;
    for (const QModelIndex& row : controller->table()->selectionModel()->selectedRows()) {
        cells << row << rows->index(row.row(), ResultsModel::size);
    }
    // The model makes the data for the caller, who owns it and must delete it.
    std::unique_ptr<QMimeData> dragged(rows->mimeData(cells));
    ASSERT_NE(dragged, nullptr);
    const std::string uris = dragged->data("text/uri-list").toStdString();
    EXPECT_EQ(uris, lines({url(selectedPaths()[0]), url(selectedPaths()[1])}, "\r\n") + "\r\n");
    EXPECT_NE(uris.find("file:///report.x"), std::string::npos);
}

// Qt reads tooltip text that looks like markup as rich text, which may load local images.
TEST_F(ResultActionsWindow, AFolderTooltipIsPlainTextWhateverTheNameSays) {
    // Adds a folder in the root, entry 0, whose name is markup with an image in it, and one file
    // inside. The name also holds slashes, which no folder on disk could have but the index
    // accepts.
    test::editIndex(model, [&](FileIndex& live) {
        const int32_t folder =
            test::add(live, {.name = "<img src=\"/etc/x.png\"><b>bold</b>", .in = 0, .folder = true});
        test::add(live, {.name = "inside report.pdf", .in = folder, .size = 1, .mtime = 1});
    });
    controller->searchField()->setText(QStringLiteral("inside"));
    controller->runSearch(false);
    ASSERT_TRUE(test::waitUntil([&] { return !controller->searching() && controller->results().size() == 1; }));
    const QString tip = controller->resultsModel()->index(0, ResultsModel::folder).data(Qt::ToolTipRole).toString();
    // Angle brackets must come out as entities, while the double quotes stay as they are. The
    // leading slash is the root before the folder's name.
    EXPECT_TRUE(tip.contains(QStringLiteral("/&lt;img src=\"/etc/x.png\"&gt;&lt;b&gt;bold&lt;/b&gt;")))
        << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
}

// One key press and what the table should make of it. `text` is what the key would type, and it is
// given apart from `key` because the table must tell typed text from commands that carry text as
// well.
struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    int currentRow;  // -1: nothing selected
    const char* expected;  // "open", "preview", "field", "typed", or "table" (the table's own keys)
};

TEST_F(ResultActionsWindow, TableKeys) {
    // Neighbouring cases differ in one thing. Up leaves for the field from row 0 or with no row
    // chosen, but not from row 3 and not with Shift. Characters with Shift or AltGr are typed;
    // those with Ctrl, Alt or Meta are not. Delete and Tab carry control characters as text and
    // must not be taken for typing.
    const KeyCase cases[] = {
        // Nothing selected, so that nothing is opened for real.
        {"Return", Qt::Key_Return, Qt::NoModifier, "\r", -1, "open"},
        {"Ctrl-Return", Qt::Key_Return, Qt::ControlModifier, "\r", -1, "open"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", -1, "open"},
        {"Space", Qt::Key_Space, Qt::NoModifier, " ", 1, "preview"},
        {"Shift-Space", Qt::Key_Space, Qt::ShiftModifier, " ", 1, "typed"},
        {"Up on row 0", Qt::Key_Up, Qt::NoModifier, "", 0, "field"},
        {"Up with nothing selected", Qt::Key_Up, Qt::NoModifier, "", -1, "field"},
        {"Up on row 3", Qt::Key_Up, Qt::NoModifier, "", 3, "table"},
        {"Shift-Up on row 0", Qt::Key_Up, Qt::ShiftModifier, "", 0, "table"},
        {"Escape", Qt::Key_Escape, Qt::ShiftModifier, "\x1b", 2, "escape"},
        {"Shift-F10", Qt::Key_F10, Qt::ShiftModifier, "", 1, "menu"},
        {"F10", Qt::Key_F10, Qt::NoModifier, "", 1, "table"},
        {"a letter", Qt::Key_A, Qt::NoModifier, "a", 1, "typed"},
        {"a capital", Qt::Key_A, Qt::ShiftModifier, "A", 1, "typed"},
        {"AltGr", Qt::Key_At, Qt::GroupSwitchModifier, "@", 1, "typed"},
        {"Ctrl-A", Qt::Key_A, Qt::ControlModifier, "\x01", 1, "table"},
        {"Alt-x", Qt::Key_X, Qt::AltModifier, "x", 1, "table"},
        {"Meta-x", Qt::Key_X, Qt::MetaModifier, "x", 1, "table"},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", 1, "table"},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", 1, "table"},
        {"Down", Qt::Key_Down, Qt::NoModifier, "", 1, "table"},
    };
    // Brings up the four rows, 0 to 3, that the cases choose from.
    selectNames({});
    ResultsTableView* table = controller->table();
    std::string got;
    QString typed;
    QObject::connect(table, &ResultsTableView::openRequested, [&] { got = "open"; });
    QObject::connect(table, &ResultsTableView::previewToggled, [&] { got = "preview"; });
    QObject::connect(table, &ResultsTableView::searchFocusRequested, [&] { got = "field"; });
    QObject::connect(table, &ResultsTableView::escapePressed, [&] { got = "escape"; });
    QObject::connect(table, &ResultsTableView::menuRequested, [&] { got = "menu"; });
    QObject::connect(table, &ResultsTableView::typed, [&](const QString& text) {
        got = "typed";
        typed = text;
    });
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        table->clearSelection();
        if (c.currentRow >= 0) table->selectOnly(c.currentRow);
        // The answer when none of the connected signals comes, meaning that the key was left to
        // the table's own handling.
        got = "table";
        typed.clear();
        // Built by hand and sent straight to the table, so key, modifiers and text are exactly
        // those of the case, whatever the keyboard layout.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(table, &press);
        EXPECT_EQ(got, c.expected);
        if (got == "typed") {
            EXPECT_EQ(typed, c.text);
        }
    }
    // The table's own Up moves the selection up a row.
    table->selectOnly(3);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(table, &up);
    EXPECT_EQ(table->currentIndex().row(), 2);
}

// Shift-Space is the first key because it counts as text, where a plain Space would toggle the
// preview.
TEST_F(ResultActionsWindow, TypingInTheTableGoesOnInTheFieldAndSearches) {
    selectNames({"alpha report.txt"});
    controller->table()->setFocus();
    QKeyEvent blank(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier, QStringLiteral(" "));
    QApplication::sendEvent(controller->table(), &blank);
    // The key code is the same for all three letters, as the text is what counts. Events sent by
    // hand do not follow the focus, so each one goes to whichever widget holds it by then.
    for (const QString& letter : {QStringLiteral("g"), QStringLiteral("a"), QStringLiteral("m")}) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, letter);
        QApplication::sendEvent(
            controller->table()->hasFocus() ? static_cast<QWidget*>(controller->table()) : controller->searchField(),
            &key);
    }
    // "report" was in the field from the search, the blank came from the table and the letters
    // followed. Had the field selected its text on taking the focus, the typing would have
    // replaced "report".
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("report gam"));
    // The name that matches comes first; the text read as a description may add others after it.
    ASSERT_TRUE(test::waitUntil([&] { return !controller->searching() && !controller->results().empty(); }));
    EXPECT_EQ(controller->resultsModel()->info(0)->nameBytes, "gamma report.txt");
}

TEST_F(ResultActionsWindow, TheFieldsDownAndReturnLeadIntoTheTable) {
    QLineEdit* field = controller->searchField();
    auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_Return ? QStringLiteral("\r") : QString());
        QApplication::sendEvent(field, &event);
        return event.isAccepted();
    };
    // Without rows Down is the field's own.
    field->setText(QStringLiteral("report"));
    press(Qt::Key_Down);
    EXPECT_FALSE(controller->table()->selectionModel()->hasSelection());

    selectNames({});
    controller->table()->clearSelection();
    // Down with rows present chooses the first one, as both the selection and the current row.
    press(Qt::Key_Down);
    EXPECT_EQ(controller->selection().items.size(), 1u);
    EXPECT_EQ(controller->table()->currentIndex().row(), 0);

    // Return with nothing selected opens the first result.
    controller->table()->clearSelection();
    // Noted before Return is pressed, from whichever row is ranked first, so the test does not
    // depend on the ranking.
    const std::string first = controller->resultsModel()->info(0)->pathBytes;
    ASSERT_TRUE(workerDone([&] { press(Qt::Key_Return); }));
    EXPECT_EQ(opened(1), asSet({first}));
}

TEST_F(ResultActionsWindow, ARightClickSelectsAnUnselectedRowAloneAndKeepsASelectionItFallsIn) {
    selectNames({"alpha report.txt", "gamma report.txt", "report.x"});
    ResultsTableView* table = controller->table();
    QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 3);
    // Goes to the viewport with a position inside the row's first cell, as a real right click
    // would. The menu is hidden again at once so that it does not stay in the way of the next
    // click.
    const auto rightClick = [&](int row) {
        const QRect cell = table->visualRect(controller->resultsModel()->index(row, 0));
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), table->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(table->viewport(), &event);
        controller->contextMenu()->hide();
    };
    // A click on one of the three selected rows keeps all three, so the menu acts on the whole
    // selection.
    rightClick(selected[1].row());
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 3);

    // Three of the four rows are selected, so this stops at the one left over, the row with the
    // Latin-1 name.
    int unselected = 0;
    while (table->selectionModel()->isRowSelected(unselected, QModelIndex())) ++unselected;
    rightClick(unselected);
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), unselected);
}

// A user who aims at the Name header or at row 3 right after typing a word that files mention, and
// clicks a moment later, when the hint that they mention it may have come.
TEST_F(ResultActionsWindow, AClickAimedRightAfterTypingLandsWhereItWasAimedWhateverHintCameMeanwhile) {
    const std::string notes = (files / "notes.txt").string();
    test::writeFile(notes, "report");
    // Reports notes.txt as the file that mentions the word. It is declared before the object that
    // installs it, so it outlives its use.
    test::FakeTextSearch mentions({notes});
    test::ScopedTextSearch installed(&mentions);
    test::editIndex(model, [&](FileIndex& live) {
        // The name does not contain "report", so the search by names still gives four rows; this
        // file makes the fifth once its contents are taken into account.
        test::add(live, {.name = "notes.txt", .in = *live.lookup(files.str()), .size = 6, .mtime = 1000});
    });
    QWidget* window = controller->window();
    // Clicks go to the window and not to a widget, so they land on whatever lies under the point
    // at that moment. Clicking on the table directly would hide a shift in the layout.
    QWindow* screen = window->windowHandle();
    ASSERT_TRUE(screen);
    ResultsTableView* table = controller->table();
    QHeaderView* header = table->horizontalHeader();
    // Types the word afresh in rank order, then waits until the names are shown.
    const auto typeWord = [&] {
        // The results are emptied first and waited for; otherwise the wait for four rows after
        // typing could be met by those of the round before. The sort order is reset because the
        // header click of the last round changed it.
        controller->searchField()->clear();
        controller->sortByBestMatch();
        controller->runSearch(false);
        ASSERT_TRUE(test::waitUntil([&] { return !controller->searching() && controller->results().empty(); }));
        controller->searchField()->setFocus();
        QTest::keyClicks(controller->searchField(), QStringLiteral("report"));
        ASSERT_TRUE(test::waitUntil([&] { return !controller->searching() && controller->results().size() == 4; }));
    };
    // The moment of the click: past the hint's delay, the mentioning file and its hint are shown.
    const auto waitFor = [&](std::chrono::milliseconds delay) {
        // Lets the given time pass. Short of the hint's delay there is nothing more to wait for,
        // and the click comes before any hint.
        advance(delay);
        if (delay < ContentMatches::delay) return;
        ASSERT_TRUE(test::waitUntil([&] { return controller->results().size() == 5; }));
        ASSERT_NE(controller->hintLabel()->text().indexOf(QStringLiteral("mention")), -1);
    };
    const auto inWindow = [&](QWidget* view, QPoint at) { return view->mapTo(window, at); };
    // Short and long pauses, so that clicks are tried at several moments around the arrival of the
    // hint.
    for (const auto delay : {200ms, 500ms, 1000ms, 2000ms}) {
        SCOPED_TRACE(testing::Message() << delay.count() << " ms after the last key");
        typeWord();
        const int nameAt = header->sectionViewportPosition(ResultsModel::name);
        // Worked out before the wait, in window coordinates, as a user aims before the hint comes:
        // 20 pixels into the Name section and halfway down the header.
        const QPoint headerAim = inWindow(header->viewport(), {nameAt + 20, header->height() / 2});
        waitFor(delay);
        QTest::mouseClick(screen, Qt::LeftButton, {}, headerAim);
        ASSERT_TRUE(test::waitUntil([&] { return !controller->searching(); }));
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(), ResultsModel::name);

        // Types the word again, which also undoes the sorting by name, so that the row click
        // starts from the same state as the header click did.
        typeWord();
        const QPoint rowAim = inWindow(table->viewport(), table->visualRect(controller->resultsModel()->index(3, 1)).center());
        waitFor(delay);
        // Read after the wait: the row in this place must be the one under the point aimed at
        // earlier. A hint that pushed the table down would put another row there.
        const std::string third = controller->resultsModel()->info(3)->pathBytes;
        // The opener appends to its log, so the path from the last round must go before `opened`
        // compares exactly one.
        fs::remove(bin / "xdg-open.log");
        ASSERT_TRUE(workerDone([&] { QTest::mouseDClick(screen, Qt::LeftButton, {}, rowAim); }));
        EXPECT_EQ(opened(1), std::multiset<std::string>{third});
    }
}

TEST_F(ResultActionsWindow, HomeAndEndChooseTheFirstAndLastRowAndReturnOpensTheOneFramed) {
    // `from` is the row chosen before the key and `row` the one expected after it, among rows 0 to
    // 3. Ctrl-Down moves from 1 to 2, and Ctrl-Page Down from 0 to 3, since four rows fit on one
    // page.
    const struct {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        int from, row;
    } cases[] = {
        {"Home", Qt::Key_Home, Qt::NoModifier, 2, 0},
        {"End", Qt::Key_End, Qt::NoModifier, 1, 3},
        {"Ctrl-Home", Qt::Key_Home, Qt::ControlModifier, 2, 0},
        {"Ctrl-End", Qt::Key_End, Qt::ControlModifier, 1, 3},
        {"Ctrl-Down", Qt::Key_Down, Qt::ControlModifier, 1, 2},
        {"Ctrl-Up", Qt::Key_Up, Qt::ControlModifier, 2, 1},
        {"Ctrl-Page Down", Qt::Key_PageDown, Qt::ControlModifier, 0, 3},
    };
    selectNames({});
    ResultsTableView* table = controller->table();
    table->setFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table->selectOnly(c.from);
        QTest::keyClick(table, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(table->currentIndex().row(), c.row);
        // Qt's extended selection lets Ctrl with a moving key move the current cell and leave the
        // selection behind. Here the two must stay together, or Return could open a row other than
        // the framed one.
        const QModelIndexList selected = table->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.front().row(), c.row);
        // Starts a fresh log, so this case's path is compared alone.
        fs::remove(bin / "xdg-open.log");
        const std::string framed = controller->resultsModel()->info(c.row)->pathBytes;
        ASSERT_TRUE(workerDone([&] { QTest::keyClick(table, Qt::Key_Return); }));
        EXPECT_EQ(opened(1), std::multiset<std::string>{framed});
    }
}

// Walks the focus round the window with Tab and notes each stop until the field has it again.
TEST_F(ResultActionsWindow, TabPassesTheTableAsOneStopAndReachesEveryControl) {
    selectNames({});
    // Cleared so that a row found selected after the walk was selected by Tab coming into the
    // table.
    table()->clearSelection();
    QLineEdit* field = controller->searchField();
    QWidget* changes = nullptr;
    for (auto* button : controller->statusBar()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Recent Changes")) changes = button;
    ASSERT_TRUE(changes);
    // A widget takes the focus for real only in the active window, hence this and the wait below.
    controller->window()->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    std::vector<QWidget*> stops;
    // Ends when the focus is back at the field. The limit of 12 steps keeps a walk that never
    // returns from running forever, and the check below then fails.
    for (int step = 0; step < 12 && (stops.empty() || stops.back() != field); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops.push_back(QApplication::focusWidget());
    }
    ASSERT_EQ(stops.back(), field) << "Tab comes back round to the field";
    // A table in Qt may use Tab to step from cell to cell; counting one stop shows that this one
    // lets Tab pass on.
    EXPECT_EQ(std::count(stops.begin(), stops.end(), table()), 1);
    EXPECT_EQ(std::count(stops.begin(), stops.end(), changes), 1);
    EXPECT_LT(std::find(stops.begin(), stops.end(), table()), std::find(stops.begin(), stops.end(), changes));
    // Come in by Tab, the framed row is the selected one.
    EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table()->selectionModel()->selectedRows().front().row(), table()->currentIndex().row());
    // Backtab from the field goes round the other way, through the table once again.
    QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), changes);
    QTest::keyClick(changes, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), table());
}

}  // namespace
}  // namespace zarvo
