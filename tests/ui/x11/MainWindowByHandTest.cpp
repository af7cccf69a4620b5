#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <filesystem>
#include <string>
#include <vector>

#include "languages/LanguageStore.h"
#include "languages/Translator.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/Trash.h"
#include "support/EditIndex.h"
#include "support/FakeTranslationService.h"
#include "support/IndexBuilder.h"
#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/common/IconCache.h"
#include "ui/common/Thumbnails.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/mainwindow/PreviewWindow.h"
#include "ui/mainwindow/ResultsModel.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/shell/ActionRouter.h"
#include "ui/shell/ChangesWindowController.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString number(int value) { return QString::number(value); }

bool moveTo(QPoint at) { return test::xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y())}); }
bool clickAt(QPoint at) { return moveTo(at) && test::xdotool({QStringLiteral("click"), QStringLiteral("1")}); }
bool press(const char* keys) { return test::xdotool({QStringLiteral("key"), QString::fromUtf8(keys)}); }

// Windows on a real X server under a window manager, with a ready model.
class ByHand : public ::testing::Test, protected test::WindowModel {
protected:
    std::optional<test::WindowManager> manager;

    void SetUp() override {
        if (!test::haveX11()) GTEST_SKIP() << "no X server (xvfb-run is missing)";
        manager.emplace();
        if (!manager->running()) GTEST_SKIP() << "needs openbox";
        ASSERT_TRUE(startReady());
    }
};

// The main window driven by the keys and the mouse through the X server, over an index of files in
// a folder of the test's own.
class MainWindowByHand : public ByHand {
protected:
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::TempDir files;
    IconCache icons;
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    std::unique_ptr<MainWindowController> controller;
    // The application's keys: Delete, Ctrl+A.
    std::unique_ptr<ActionRouter> router;
    int32_t folder = -1;

    void SetUp() override {
        // The temporary folder lies in /tmp, which searches leave out unless system files are on.
        Settings::d().setBool(SettingsKey::indexSystem, true);
        ByHand::SetUp();
    }
    void TearDown() override {
        router.reset();
        controller.reset();
    }

    // The index holds `names` in the test's folder, made on disk too; the window shows and has the
    // keyboard, its field the focus.
    void open(const std::vector<std::string>& names) {
        test::IndexBuilder index;
        folder = index.folderAt(files.str());
        for (const std::string& name : names) add(index.index(), name);
        index.installIn(model);
        controller = std::make_unique<MainWindowController>(
            MainWindowController::Services{model, center, timers, icons, thumbnails});
        router = std::make_unique<ActionRouter>(ActionRouter::Targets{});
        router->setMainWindow(controller.get());
        controller->focusSearch();
        ASSERT_TRUE(test::waitUntil([&] { return controller->window()->isActiveWindow(); }));
        ASSERT_TRUE(test::waitUntil([&] { return controller->searchField()->hasFocus(); }));
    }
    int32_t add(FileIndex& index, const std::string& name) {
        const bool isFolder = name.back() == '/';
        const std::string bare = isFolder ? name.substr(0, name.size() - 1) : name;
        const fs::path path = files / bare;
        fs::create_directories(path.parent_path());
        if (isFolder) fs::create_directory(path);
        else test::writeFile(path, "x");
        return test::add(index, {.name = bare, .in = folder, .folder = isFolder, .size = 1, .mtime = 1000});
    }
    // Files that appear while the window shows: the index reports them, and the shown search runs again.
    void arrive(const std::vector<std::string>& names) {
        const size_t before = controller->results().size();
        test::editIndex(model, [&](FileIndex& live) {
            for (const std::string& name : names) add(live, name);
        });
        center.post(NotificationName::indexContentChanged);
        ASSERT_TRUE(test::waitUntil([&] {
            advance(SearchSession::refreshDelay);
            return !controller->searching() && controller->results().size() == before + names.size();
        }));
    }
    void type(const char* text) {
        ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QString::fromUtf8(text)}));
        ASSERT_TRUE(test::waitUntil([&] {
            return controller->searchField()->text() == QString::fromUtf8(text) && !controller->searching() &&
                   !controller->results().empty();
        }));
    }
    ResultsTableView* table() const { return controller->table(); }
    QPoint rowCentre(int row) const {
        return table()->viewport()->mapToGlobal(
            table()->visualRect(controller->resultsModel()->index(row, 0)).center());
    }
    // The entry shown at a point of the screen.
    int32_t entryAt(QPoint at) const {
        const int row = table()->rowAt(table()->viewport()->mapFromGlobal(at).y());
        return row < 0 ? -1 : controller->results()[size_t(row)];
    }
    void sortByName() {
        QHeaderView* header = table()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(ResultsModel::name) + 20, header->height() / 2);
        ASSERT_TRUE(clickAt(header->viewport()->mapToGlobal(at)));
        ASSERT_TRUE(test::waitUntil([&] { return controller->sortDescriptor() && !controller->searching(); }));
    }
    void shoot(const char* name) {
        EXPECT_FALSE(test::screenshot(controller->window(), QString::fromUtf8(name)).isNull());
    }
};

std::vector<std::string> numbered(const std::string& stem, int first, int count, const std::string& end) {
    std::vector<std::string> names;
    for (int i = first; i < first + count; ++i) names.push_back(stem + (i < 10 ? "0" : "") + std::to_string(i) + end);
    return names;
}

// Files that sort above the pointer arrive: the file under the pointer stays under it, and once
// scrolled down the first row shown stays first, whatever row is selected.
TEST_F(MainWindowByHand, RowsKeepTheirPlaceOnScreenWhileMatchingFilesArrive) {
    open(numbered("budget ", 20, 60, ".ods"));
    type("budget");
    sortByName();

    const QPoint resting = rowCentre(3);
    ASSERT_TRUE(clickAt(resting));
    ASSERT_TRUE(test::waitUntil([&] { return controller->selectedIds().size() == 1; }));
    const int32_t clicked = controller->results()[3];
    ASSERT_EQ(entryAt(resting), clicked);
    shoot("rows-before-six-files");
    arrive(numbered("budget ", 0, 6, ".ods"));
    EXPECT_EQ(entryAt(resting), clicked) << "another file slid under the pointer";
    EXPECT_EQ(controller->selectedIds(), std::set<int32_t>{clicked});
    shoot("rows-after-six-files");

    // Scrolled down with the pointer on the field: the selected row is far above.
    ASSERT_TRUE(moveTo(controller->searchField()->mapToGlobal(QPoint(10, 10))));
    table()->verticalScrollBar()->setValue(table()->verticalScrollBar()->maximum() / 2);
    const int32_t first = entryAt(rowCentre(table()->rowAt(0)));
    const int top = table()->rowViewportPosition(table()->rowAt(0));
    arrive({"budget 06a.ods", "budget 06b.ods", "budget 06c.ods"});
    EXPECT_EQ(controller->results()[size_t(table()->rowAt(top))], first) << "the view jumped";
    EXPECT_EQ(controller->selectedIds(), std::set<int32_t>{clicked});
}

// The Trash of a folder chosen with its files, by the keys: nothing is said, and the selection
// moves to the row that takes the place of those that left, from where Down goes on.
TEST_F(MainWindowByHand, TrashOfAFolderWithItsFilesSaysNothingAndTheSelectionMovesOn) {
    std::vector<std::string> names{"pwmass/"};
    for (const std::string& name : numbered("pwmass/pwmass sheet ", 1, 30, ".ods")) names.push_back(name);
    names.insert(names.end(), {"pwmass-z1.txt", "pwmass-z2.txt", "pwmass-z3.txt"});
    open(names);
    type("pwmass");
    sortByName();
    ASSERT_TRUE(clickAt(rowCentre(0)));
    // The folder and its files, the first 31 rows by name.
    ASSERT_TRUE(test::xdotool(
        {QStringLiteral("key"), QStringLiteral("--repeat"), QStringLiteral("30"), QStringLiteral("shift+Down")}));
    ASSERT_TRUE(test::waitUntil([&] { return controller->selectedIds().size() == 31; }));
    const int32_t next = controller->results()[31];

    ASSERT_TRUE(press("Delete"));
    ASSERT_TRUE(test::waitUntil([&] { return !fs::exists(files / "pwmass"); }));
    // The index reports them gone.
    test::editIndex(model, [&](FileIndex& live) { live.remove(*live.lookup((files / "pwmass").string())); });
    center.post(NotificationName::indexContentChanged);
    ASSERT_TRUE(test::waitUntil([&] {
        advance(SearchSession::refreshDelay);
        return controller->results().size() == 3;
    }));
    test::spin(300ms);
    EXPECT_EQ(controller->window()->findChild<QMessageBox*>(), nullptr);
    EXPECT_EQ(controller->selectedIds(), std::set<int32_t>{next});
    shoot("trash-of-a-folder-with-its-files");
    ASSERT_TRUE(press("Down"));
    ASSERT_TRUE(
        test::waitUntil([&] { return controller->selectedIds() == std::set<int32_t>{controller->results()[1]}; }));
}

// However many files could not go, the alert fits the screen's free area, its button on it.
TEST_F(MainWindowByHand, AnAlertOfManyFilesFitsTheScreen) {
    const test::TempDir elsewhere;
    fs::create_directories(fs::path(Trash::homeTrash()).parent_path());
    fs::create_directory_symlink(elsewhere.path(), Trash::homeTrash());
    // Long names with no space to break a line at.
    open(numbered("stuck_report_" + std::string(120, 'x') + "_", 1, 40, ".txt"));
    type("stuck");
    ASSERT_TRUE(clickAt(rowCentre(0)));
    ASSERT_TRUE(press("ctrl+a"));
    ASSERT_TRUE(test::waitUntil([&] { return controller->selectedIds().size() == 40; }));
    ASSERT_TRUE(press("Delete"));
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        alert = controller->window()->findChild<QMessageBox*>();
        return alert && alert->isVisible() && alert->windowHandle() && alert->windowHandle()->isExposed();
    }));
    test::spin(400ms);
    const QRect free = alert->screen()->availableGeometry();
    EXPECT_TRUE(free.contains(alert->frameGeometry()))
        << alert->frameGeometry().height() << " px high on " << free.height();
    EXPECT_FALSE(test::screenshot(alert, QStringLiteral("alert-of-40-files")).isNull());
}

// Escape closes the preview before anything else, and Space toggles it from the results; the
// preview goes with the window.
TEST_F(MainWindowByHand, EscapeClosesThePreviewFirstAndThePreviewGoesWithTheWindow) {
    open(numbered("invoice ", 1, 5, ".txt"));
    type("invoice");
    ASSERT_TRUE(clickAt(rowCentre(1)));
    ASSERT_TRUE(test::waitUntil([&] { return table()->hasFocus(); }));
    ASSERT_TRUE(press("space"));
    ASSERT_TRUE(
        test::waitUntil([&] { return controller->previewWindow() && controller->previewWindow()->isVisible(); }));
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(test::waitUntil([&] { return !controller->previewWindow()->isVisible(); }));
    EXPECT_TRUE(table()->hasFocus());
    ASSERT_TRUE(press("space"));
    ASSERT_TRUE(test::waitUntil([&] { return controller->previewWindow()->isVisible(); }));
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("invoice"));
    // With the preview closed, Escape goes back to the field.
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(test::waitUntil([&] { return !controller->previewWindow()->isVisible(); }));
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(test::waitUntil([&] { return controller->searchField()->hasFocus(); }));

    ASSERT_TRUE(clickAt(rowCentre(1)));
    ASSERT_TRUE(press("space"));
    ASSERT_TRUE(test::waitUntil([&] { return controller->previewWindow()->isVisible(); }));
    controller->window()->close();
    EXPECT_TRUE(test::waitUntil([&] { return !controller->previewWindow()->isVisible(); }));
}

// A click on the Standard/AI switch leaves the keys with the field; Shift+F10 opens the rows' menu.
TEST_F(MainWindowByHand, TheSwitchGivesTheKeysToTheFieldAndShiftF10OpensTheMenu) {
    Settings::d().setBool(SettingsKey::aiSearch, true);
    open(numbered("stamp duty ", 1, 5, ".pdf"));
    type("stamp");
    ASSERT_TRUE(clickAt(rowCentre(2)));
    ASSERT_TRUE(test::waitUntil([&] { return table()->hasFocus(); }));
    ASSERT_TRUE(press("shift+F10"));
    ASSERT_TRUE(test::waitUntil([&] { return controller->contextMenu()->isVisible(); }));
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(test::waitUntil([&] { return !controller->contextMenu()->isVisible(); }));

    for (const int segment : {1, 0}) {
        SCOPED_TRACE(segment);
        ASSERT_TRUE(clickAt(table()->viewport()->mapToGlobal(table()->viewport()->rect().center())));
        ASSERT_TRUE(test::waitUntil([&] { return table()->hasFocus(); }));
        QToolButton* button = controller->modeControl()->segment(segment);
        ASSERT_TRUE(clickAt(button->mapToGlobal(button->rect().center())));
        ASSERT_TRUE(test::waitUntil([&] { return controller->modeControl()->selectedSegment() == segment; }));
        EXPECT_TRUE(test::waitUntil([&] { return controller->searchField()->hasFocus(); }));
    }
}

TEST_F(MainWindowByHand, AMaximizedWindowComesBackMaximizedAfterARestart) {
    open({"a.txt"});
    controller->window()->showMaximized();
    ASSERT_TRUE(test::waitUntil([&] { return controller->window()->isMaximized(); }));
    const QSize maximized = controller->window()->size();
    controller->saveState();
    router.reset();
    controller = std::make_unique<MainWindowController>(
        MainWindowController::Services{model, center, timers, icons, thumbnails});
    controller->window()->show();
    EXPECT_TRUE(test::waitUntil([&] { return controller->window()->size() == maximized; }))
        << controller->window()->width() << " x " << controller->window()->height();
    EXPECT_TRUE(controller->window()->isMaximized());
}

// The windows of their own close on Escape and Ctrl+W, but an open drop-down list closes alone.
class OwnWindowsByHand : public ByHand {
protected:
    test::ScopedEnv languagesVar{"TOVRICK_LANGUAGES", (home.dir() / "languages").string()};
    test::ScopedEnv path{"PATH", "/usr/bin:/bin"};
    LanguageStore languages{clock};
    Translator translator{std::make_shared<test::FakeTranslationService>()};

    void SetUp() override {
        // The settings window shows its Model list.
        Settings::d().setBool(SettingsKey::aiSearch, true);
        ByHand::SetUp();
    }
    static bool activate(QWidget* window) {
        window->show();
        window->raise();
        window->activateWindow();
        return test::waitUntil([&] { return window->isActiveWindow(); });
    }
};

TEST_F(OwnWindowsByHand, EscapeAndCtrlWCloseTheWindowAndADropDownListClosesAlone) {
    SettingsWindowController settings({model, center, timers, languages, translator, [] {}});
    ChangesWindowController changes(
        {model.changes(), model.buildRoot(), center, timers, [](const std::string&) {}, [](const std::string&) {}});
    for (QWidget* window : {settings.window(), changes.window()}) {
        for (const char* keys : {"Escape", "ctrl+w"}) {
            SCOPED_TRACE(window->windowTitle().toStdString() + " " + keys);
            ASSERT_TRUE(activate(window));
            ASSERT_TRUE(press(keys));
            EXPECT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
        }
    }
    ASSERT_TRUE(activate(settings.window()));
    QComboBox* models = settings.modelPopup();
    ASSERT_TRUE(models->isVisible());
    ASSERT_TRUE(clickAt(models->mapToGlobal(models->rect().center())));
    ASSERT_TRUE(test::waitUntil([&] { return models->view()->isVisible(); }));
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(test::waitUntil([&] { return !models->view()->isVisible(); }));
    test::spin(300ms);
    EXPECT_TRUE(settings.window()->isVisible());
}

}  // namespace
}  // namespace zarvo
