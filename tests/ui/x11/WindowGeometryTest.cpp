/*
 * Opens the application's windows under a real window manager and measures where they end up. One
 * test launches the app delegate and goes from window to window; the other builds the quick bar
 * and the onboarding pages directly. Each window goes through expectPlaced(), which waits until
 * the frame rests, then checks that it is whole on the screen, in its place and free of
 * overlapping views. Windows are mostly hidden again before the next one is measured.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "index/IndexKeeper.h"
#include "languages/LanguageStore.h"
#include "languages/Translator.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/IndexBuilder.h"
#include "support/StepThreads.h"
#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/shell/AboutBox.h"
#include "ui/shell/ActionRouter.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/ChangesWindowController.h"
#include "ui/common/IconCache.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/settings/OnboardingController.h"
#include "ui/mainwindow/PreviewWindow.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/quickbar/QuickPanel.h"
#include "ui/mainwindow/ResultsTableView.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Where a window's Part puts it.
enum class Place { centredOnScreen, quickBar, besideOrOverMain };

// Every window as a user opens it on a 1280 by 800 screen under a window manager: whole on the
// screen, where its Part puts it, with no two visible sibling views drawn over each other.
class WindowGeometry : public ::testing::Test, protected test::WindowModel {
protected:
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv noOnboarding{"TOVRICK_ONBOARDING", std::nullopt};
    test::ScopedEnv noSnapshot{"TOVRICK_SNAPSHOT", std::nullopt};
    test::ScopedEnv languagesVar{"TOVRICK_LANGUAGES", (home.dir() / "languages").string()};
    IconCache icons;
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    // Runs the main window's steps once launch() has handed over its starter; TearDown() waits for
    // them to finish.
    test::StepThreads steps;
    std::unique_ptr<test::WindowManager> windowManager;
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override {
        if (!test::haveX11()) GTEST_SKIP() << "no X server (xvfb-run is missing): no window to measure";
        windowManager = std::make_unique<test::WindowManager>();
        if (!windowManager->running()) GTEST_SKIP() << "openbox is missing";
        // A pointer at rest in the screen's middle, as after a click there.
        test::xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400")});
    }
    // The order matters: the delegate goes first so that its windows start no more steps, then the
    // running steps are waited for, and the window manager leaves last. This also runs after a
    // skip in SetUp(), when the delegate is still null and resetting it does nothing.
    void TearDown() override {
        delegate.reset();
        EXPECT_TRUE(steps.waitIdle());
        windowManager.reset();
    }

    // Builds the delegate on the fixture's own model and clock-driven parts, with callbacks that
    // do nothing, so that no test reaches outside through them. Only tests that need the whole
    // application call it; otherwise delegate stays null.
    void launch() {
        AppDelegate::Parts parts;
        // The delegate makes its settings window through this function, which captures the
        // fixture; the fixture outlives the delegate because TearDown() destroys it first.
        parts.makeSettings = [this] {
            return std::make_unique<SettingsWindowController>(SettingsWindowController::Services{
                model, center, timers, LanguageStore::shared(), Translator::shared(), [] {}});
        };
        AppDelegate::Services services{
            model,
            center,
            {model, center, timers, icons, thumbnails},
            {model.changes(), model.buildRoot(), center, timers, [](const std::string&) {}, [](const std::string&) {}},
            [] {},
            [](const std::string&) {},
            [] { return std::optional<std::string>(); }};
        // Has to be set before the services are passed to the delegate on the next line.
        services.main.startStep = steps.starter();
        delegate = std::make_unique<AppDelegate>(services, parts);
        delegate->launch();
        // Waits for the index build to end as well, so that a test can install its own index with
        // no build under way.
        ASSERT_TRUE(test::waitUntil([&] { return model.state().isReady() && !model.keeper().isBuilding(); }));
    }

    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Shown, framed by the window manager and settled.
    static bool settled(QWidget* window) {
        // An exposed window may not have its frame yet, so margins are waited for too. A frameless
        // window never gets any and passes once it is exposed.
        const bool framed = test::waitUntil([&] {
            const QWindow* handle = window->windowHandle();
            const bool frameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
            return window->isVisible() && handle && handle->isExposed() &&
                   (frameless || !handle->frameMargins().isNull());
        });
        // The window manager may still move it once framed (a busy machine takes its time): wait
        // until the frame has held still for a moment.
        QRect last = window->frameGeometry();
        // Marks the last time the frame was seen to change. The loop looks about every 50 ms and
        // needs 300 ms without a change: a move noticed after 250 ms starts the count again.
        auto stillSince = std::chrono::steady_clock::now();
        const bool still = test::waitUntil([&] {
            test::spin(50ms);
            const QRect now = window->frameGeometry();
            if (now != last) {
                last = now;
                stillSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - stillSince >= 300ms;
        });
        // Both waits count: a window that never got its frame also holds still.
        return framed && still;
    }

    // Measures the frame, title bar and borders included, against the screen area that panels
    // leave free.
    static void expectWhole(QWidget* window) {
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(available().contains(frame)) << "frame " << text(frame) << " leaves " << text(available());
    }

    // Allows 2 pixels each way for rounding, as QRect::center() works in whole pixels: an area
    // from x 0 to 1279 has its centre at 639, so 641 passes and 642 does not.
    static void expectCentred(const QRect& frame, const QRect& over) {
        EXPECT_NEAR(frame.center().x(), over.center().x(), 2) << text(frame) << " over " << text(over);
        EXPECT_NEAR(frame.center().y(), over.center().y(), 2) << text(frame) << " over " << text(over);
    }

    // Writes a rectangle as "x,y widthxheight", for example "340,84 600x400", for the failure
    // messages.
    static std::string text(const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    }

    // Views drawn over others on purpose (the text over an empty table, the gradient over the AI
    // segment) let the clicks through.
    static bool overlay(const QWidget* view) { return view->testAttribute(Qt::WA_TransparentForMouseEvents); }

    // Joins the class name with the object name and a button's text where there are any, so a
    // failure can tell apart siblings of the same class.
    static std::string nameOf(const QWidget* view) {
        std::string name = view->metaObject()->className();
        if (!view->objectName().isEmpty()) name += " " + view->objectName().toStdString();
        if (const auto* button = qobject_cast<const QAbstractButton*>(view))
            name += " “" + button->text().toStdString() + "”";
        return name;
    }

    // Compares the visible children of one parent pair by pair, then does the same inside each of
    // them. Only siblings are compared, because geometry() is relative to the parent. Rectangles
    // that merely touch do not intersect: one ending at x 99 and one starting at 100 pass.
    static void expectNoOverlap(const QWidget* parent) {
        std::vector<const QWidget*> shown;
        for (const QObject* child : parent->children()) {
            const auto* view = qobject_cast<const QWidget*>(child);
            // Child windows such as dialogs have a parent but lie in screen coordinates, so they
            // are left out along with hidden views.
            if (!view || view->isWindow() || !view->isVisible()) continue;
            shown.push_back(view);
        }
        for (size_t i = 0; i < shown.size(); ++i) {
            for (size_t j = i + 1; j < shown.size(); ++j) {
                // An overlay is exempt only from the comparison with its siblings; its own
                // children are still checked below.
                if (overlay(shown[i]) || overlay(shown[j])) continue;
                const QRect a = shown[i]->geometry(), b = shown[j]->geometry();
                EXPECT_FALSE(a.intersects(b)) << "in " << nameOf(parent) << ": " << nameOf(shown[i]) << " " << text(a)
                                              << " and " << nameOf(shown[j]) << " " << text(b);
            }
        }
        for (const QWidget* view : shown) expectNoOverlap(view);
    }

    // Nothing is measured until the window has settled, as its position before that is not final;
    // if it never settles, the other checks are dropped. For besideOrOverMain, main must not be
    // null.
    static void expectPlaced(QWidget* window, Place place, const QWidget* main = nullptr) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        ASSERT_TRUE(settled(window));
        expectWhole(window);
        const QRect frame = window->frameGeometry();
        switch (place) {
            case Place::centredOnScreen: expectCentred(frame, available()); break;
            case Place::quickBar:
                EXPECT_NEAR(frame.center().x(), available().center().x(), 2);
                // The top edge belongs 22 percent down the free area: with 800 pixels from y 0
                // that is 176, and 174 to 178 pass.
                EXPECT_NEAR(frame.top(), available().top() + 0.22 * available().height(), 2);
                break;
            case Place::besideOrOverMain: {
                const QRect mainFrame = main->frameGeometry();
                // Beside means that the two frames share no column of pixels: with a main window
                // from x 100 to 899, a frame starting at 900 counts. Any other frame has to be
                // centred over the main window.
                const bool beside = frame.left() > mainFrame.right() || frame.right() < mainFrame.left();
                if (!beside) expectCentred(frame, mainFrame);
                break;
            }
        }
        expectNoOverlap(window);
    }
};

TEST_F(WindowGeometry, EveryWindowOpensWholeOnTheScreenWhereItsPartPutsIt) {
    launch();
    MainWindowController& mainWindow = *delegate->main();
    expectPlaced(mainWindow.window(), Place::centredOnScreen);

    test::IndexBuilder index;
    const int32_t ann = index.folderAt("home/ann");
    index.add({.name = "scan.png", .in = ann, .size = 40'000, .mtime = 1765800000});
    index.installIn(model);
    mainWindow.searchField()->setText(QStringLiteral("scan"));
    mainWindow.runSearch(false);
    // Exactly one result, so row 0 selected below is sure to be scan.png.
    ASSERT_TRUE(test::waitUntil([&] { return !mainWindow.searching() && mainWindow.results().size() == 1; }));
    mainWindow.table()->selectRow(0);
    mainWindow.togglePreview();
    ASSERT_NE(mainWindow.previewWindow(), nullptr);
    expectPlaced(mainWindow.previewWindow(), Place::besideOrOverMain, mainWindow.window());
    mainWindow.togglePreview();

    delegate->showChanges();
    expectPlaced(delegate->changes()->window(), Place::centredOnScreen);
    delegate->changes()->window()->hide();

    delegate->showSettings();
    QWidget* settings = delegate->settingsWindow();
    expectPlaced(settings, Place::centredOnScreen);
    auto* aiSearch = settings->findChild<QCheckBox*>();
    for (QCheckBox* box : settings->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Search by description")) aiSearch = box;
    // A click flips the box, so it has to start unchecked for the click to switch AI search on.
    ASSERT_FALSE(aiSearch->isChecked());
    aiSearch->click();
    test::spin(300ms);
    {
        SCOPED_TRACE("AI search switched on");
        expectWhole(settings);
        expectNoOverlap(settings);
        // The window grows with its rows, and scrolls only once it fills the screen.
        const auto* general = settings->findChild<QScrollArea*>(QStringLiteral("general"));
        ASSERT_NE(general, nullptr);
        // A scroll bar is accepted only when the frame is within 2 pixels of the full height: with
        // 800 free, at least 798.
        if (general->verticalScrollBar()->isVisible()) {
            EXPECT_GE(settings->frameGeometry().height(), available().height() - 2);
        }
    }
    settings->hide();

    delegate->router()->action(Command::about)->trigger();
    QWidget* about = nullptr;
    // The about box is found by its type among the application's top-level windows.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<AboutBox*>(window)) about = window;
    ASSERT_NE(about, nullptr);
    expectPlaced(about, Place::centredOnScreen);
}

TEST_F(WindowGeometry, QuickBarAndEveryOnboardingPage) {
    ASSERT_TRUE(startReady());
    // This test does without launch(): the controllers are built straight on the fixture's model.
    QuickBarController::Services services{model, center, timers, icons, thumbnails};
    QuickBarController bar(services);
    bar.show(std::nullopt);
    expectPlaced(bar.panel(), Place::quickBar);
    bar.hide();

    for (int page = 0; page < OnboardingController::pageCount; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        // A new controller for each page, opened directly at that page and destroyed before the
        // next, so one page's window cannot be measured in place of another's.
        OnboardingController onboarding({model, center, {}, {}, {}}, page);
        onboarding.showWindow();
        expectPlaced(onboarding.window(), Place::centredOnScreen);
    }
}

}  // namespace
}  // namespace zarvo
