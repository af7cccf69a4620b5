#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "index/FileIndex.h"
#include "platform/ChildProcess.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/PicturedHome.h"
#include "support/ProgramRun.h"
#include "support/SessionBus.h"
#include "support/SharedRunner.h"
#include "support/WindowTest.h"
#include "support/X11Session.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a program on PATH prints, without its last line ends.
std::string outputOf(const std::string& name, const std::vector<std::string>& words) {
    const auto program = ChildProcess::findOnPath(name);
    if (!program) return "";
    std::vector<std::string> argv{*program};
    argv.insert(argv.end(), words.begin(), words.end());
    const auto output = ChildProcess::run(argv, -1, 4096, 5s);
    std::string text = output ? output->stdoutText : "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string xdotool(const std::vector<std::string>& words) { return outputOf("xdotool", words); }

// The application as a user starts it, on a small tree, on this X server (or with no display).
class ApplicationProcess : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir tree;
    test::NoDeveloperSwitches noSwitches;
    test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
    test::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
    std::optional<test::SessionBus> bus;
    std::optional<test::ScopedEnv> busAddress;

    void SetUp() override {
        test::writeFile(tree / "docs/report.txt", "report");
        // Past onboarding, which would hold the index back.
        Settings::d().setBool(SettingsKey::onboarded, true);
        if (!std::getenv("DISPLAY") || !ChildProcess::findOnPath("xdotool") || !ChildProcess::findOnPath("dbus-daemon"))
            GTEST_SKIP() << "needs an X server, xdotool and dbus-daemon";
        test::application();
        bus.emplace();
        ASSERT_FALSE(bus->address().empty());
        busAddress.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address());
    }

    // The main window's X id once it is on screen.
    std::string visibleWindow() {
        std::string id;
        test::waitUntil([&] { return !(id = xdotool({"search", "--onlyvisible", "--name", "^Zarvo$"})).empty(); }, 30s);
        return id.substr(0, id.find('\n'));
    }

    bool indexHolds(const std::string& name) {
        const auto saved = FileIndex::readFile((home.dir() / ".local/share/Zarvo/index.bin").string());
        if (!saved) return false;
        for (size_t id = 0; id < saved->first.count(); ++id) {
            if (saved->first.name(static_cast<int64_t>(id)) == name) return true;
        }
        return false;
    }
};

TEST_F(ApplicationProcess, ShowsItsWindowAndSavesTheIndexAtSigterm) {
    // A home's worth of files for the picture.
    test::writePicturedHome(tree.path(), 1765843200);  // 16 December 2025
    test::BackgroundProgram app("Zarvo", home.dir() / "app.log");
    ASSERT_TRUE(app.waitForLog(" entries walked ", 60s)) << app.log();
    const std::string window = visibleWindow();
    ASSERT_FALSE(window.empty()) << app.log();
    // Title bars and window switchers draw Zarvo's icon, not the X default.
    const auto xprop = ChildProcess::findOnPath("xprop");
    ASSERT_TRUE(xprop);
    const auto icon = ChildProcess::run({*xprop, "-id", window, "_NET_WM_ICON"}, -1, 1 << 20, 5s);
    ASSERT_TRUE(icon);
    EXPECT_NE(icon->stdoutText.find("Icon ("), std::string::npos) << icon->stdoutText.substr(0, 200);

    const QImage shot = test::application().primaryScreen()->grabWindow(std::stoul(window)).toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 620);
    const QString folder = QString::fromStdString(zarvo::test::binaryDir().string()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/application-started.png")));

    // A file made after the walk reaches index.bin only through the save at quit, once the running
    // application has it.
    test::writeFile(tree / "docs/late-arrival.txt", "late");
    {
        // With the root switch the tool walks the tree itself and never asks the application.
        const test::ScopedEnv askTheApplication{"TOVRICK_INDEX_ROOT", std::nullopt};
        EXPECT_TRUE(test::eventually(
            [&] {
                return test::runProgram("zarvo", {"late-arrival"}, home.dir().path()).out.find("late-arrival.txt") !=
                       std::string::npos;
            },
            60s))
            << app.log();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForEnd(30s), "exit 0") << app.log();
    EXPECT_TRUE(indexHolds("late-arrival.txt")) << app.log();
}

TEST_F(ApplicationProcess, ASecondLaunchBringsTheFirstWindowForwardAndExits) {
    test::BackgroundProgram first("Zarvo", home.dir() / "first.log");
    ASSERT_TRUE(first.waitForLog(" entries walked ", 60s)) << first.log();
    const std::string window = visibleWindow();
    ASSERT_FALSE(window.empty()) << first.log();
    // Bringing a window forward is the window manager's work, as it is on a desktop.
    const auto openbox = ChildProcess::findOnPath("openbox");
    if (!openbox) GTEST_SKIP() << "needs openbox";
    auto started = ChildProcess::Running::start({*openbox, "--sm-disable"});
    ASSERT_TRUE(started) << started.error();
    const auto manager = std::move(*started);
    // Ready once it names itself on the root window.
    ASSERT_TRUE(test::waitUntil(
        [] {
            return outputOf("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
        },
        10s));

    // A window of the test's own takes the front and the keyboard.
    QWidget cover;
    cover.setWindowTitle(QStringLiteral("cover"));
    cover.setGeometry(0, 0, 1280, 800);
    cover.show();
    ASSERT_TRUE(test::waitUntil([&] { return cover.windowHandle() && cover.windowHandle()->isExposed(); }));
    // The window manager may still be settling the windows it just took over.
    const std::string coverId = std::to_string(cover.winId());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            xdotool({"windowfocus", "--sync", coverId});
            return xdotool({"getwindowfocus"}) == coverId;
        },
        10s));

    const test::ProgramRun second = test::runProgram("Zarvo", {}, home.dir().path());
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out.find("Walking"), std::string::npos) << "a second index was started: " << second.out;
    EXPECT_EQ(second.err.find("already running"), std::string::npos) << second.err;
    EXPECT_TRUE(test::waitUntil([&] { return xdotool({"getwindowfocus"}) == window; }, 10s))
        << "focus is on " << xdotool({"getwindowfocus"});

    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForEnd(30s), "exit 0") << first.log();
    manager->terminate();
}

TEST_F(ApplicationProcess, TheMainWindowOpensWhereItWasLeftAfterEachRestart) {
    // The window manager frames the window, as on a desktop: its title bar must not push the
    // window down at each start.
    const test::WindowManager manager;
    if (!manager.running()) GTEST_SKIP() << "needs openbox";

    std::vector<std::string> places;
    for (int start = 0; start < 4; ++start) {
        test::BackgroundProgram app("Zarvo", home.dir() / ("app" + std::to_string(start) + ".log"));
        const std::string window = visibleWindow();
        ASSERT_FALSE(window.empty()) << app.log();
        // Settled: the window manager may still move a window it has just framed, so the place
        // counts once it held for a second.
        std::string place;
        int held = 0;
        test::waitUntil(
            [&] {
                const std::string now = xdotool({"getwindowgeometry", window});
                held = !now.empty() && now == std::exchange(place, now) ? held + 1 : 0;
                if (held < 4) test::spin(250ms);
                return held >= 4;
            },
            30s);
        places.push_back(place.substr(place.find("Position:")));
        app.signal(SIGTERM);
        ASSERT_EQ(app.waitForEnd(30s), "exit 0") << app.log();
    }
    for (size_t start = 1; start < places.size(); ++start) EXPECT_EQ(places[start], places[0]) << "start " << start;
}

TEST_F(ApplicationProcess, FinishingOnboardingWithItsOfferTakenAddsTheZarvoCommand) {
    // Only a folder of the test's home on the search path, so that nothing else is written to.
    const fs::path bin = home.dir() / ".local/bin";
    fs::create_directories(bin);
    const test::ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};
    const test::ScopedEnv lastPage{"TOVRICK_ONBOARDING", "4"};
    test::BackgroundProgram app("Zarvo", home.dir() / "app.log");
    std::string window;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !(window = xdotool({"search", "--onlyvisible", "--name", "^Welcome to Zarvo$"})).empty();
        },
        30s))
        << app.log();
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(app.waitForLog(" entries walked ", 60s)) << app.log();

    // "Start Searching" sits in the window's bottom right corner, 20 points in from both edges.
    const std::string geometry = xdotool({"getwindowgeometry", "--shell", window});
    const auto number = [&](const std::string& key) {
        const size_t at = geometry.find(key + "=");
        return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + key.size() + 1));
    };
    const int width = number("WIDTH"), height = number("HEIGHT");
    ASSERT_GT(width, 100) << geometry;
    ASSERT_GT(height, 100) << geometry;
    xdotool({"mousemove", "--window", window, std::to_string(width - 50), std::to_string(height - 32), "click", "1"});

    const fs::path link = bin / "zarvo";
    EXPECT_TRUE(test::waitUntil([&] { return fs::is_symlink(link); }, 10s)) << app.log();
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(link, error), zarvo::test::binaryDir() / "Zarvo");
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForEnd(30s), "exit 0") << app.log();
}

// A rebuild asked for from the menu runs beside the whole index it will replace: the tool is
// answered from that index meanwhile, with a note, and a quit during the rebuild saves it, with
// the changes made before the rebuild, which the restart then finds.
TEST_F(ApplicationProcess, DuringARebuildTheToolIsAnsweredAndAQuitSavesTheIndex) {
    // Enough entries that the rebuild's walk outlasts a few questions of the tool.
    for (int folder = 0; folder < 400; ++folder) {
        const fs::path at = tree / "bulk" / std::to_string(folder);
        fs::create_directories(at);
        for (int file = 0; file < 1000; ++file) {
            const int fd = ::open((at / std::to_string(file)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    test::BackgroundProgram app("Zarvo", home.dir() / "app.log");
    ASSERT_TRUE(app.waitForLog(" entries walked ", 120s)) << app.log();
    const std::string window = visibleWindow();
    ASSERT_FALSE(window.empty()) << app.log();

    // The tool asks the application only when it is not pointed at a tree of its own.
    const test::ScopedEnv askTheApplication{"TOVRICK_INDEX_ROOT", std::nullopt};
    const auto tool = [&](const std::vector<std::string>& words) {
        return test::runProgram("zarvo", words, home.dir().path());
    };
    for (int k = 0; k < 50; ++k) test::writeFile(tree / "made" / ("lease-" + std::to_string(k) + ".txt"), "x");
    ASSERT_TRUE(test::eventually([&] { return tool({"--count", "lease-"}).out == "50\n"; }, 60s)) << app.log();

    // Zarvo menu, then its third item: About, Settings, Rebuild Index.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--window", window, "20", "10", "click", "1"});
    xdotool({"key", "--delay", "50", "Down", "Down", "Down", "Return"});
    test::ProgramRun during;
    ASSERT_TRUE(test::eventually(
        [&] {
            during = tool({"--count", "lease-"});
            return during.err.find("rebuilding") != std::string::npos;
        },
        30s))
        << "last answer: " << during.status << " " << during.out << during.err << app.log();
    app.signal(SIGTERM);
    std::printf("during the rebuild: status %d, %s%s", during.status, during.out.c_str(), during.err.c_str());
    EXPECT_EQ(during.status, 0);
    EXPECT_EQ(during.out, "50\n");
    EXPECT_EQ(during.err, "Zarvo is rebuilding its index; these come from the index it had before.\n");
    EXPECT_EQ(app.waitForEnd(30s), "exit 0") << app.log();
    const std::string told = app.log();
    ASSERT_EQ(told.find(" entries walked "), told.rfind(" entries walked ")) << "the rebuild ended before the quit";
    EXPECT_TRUE(indexHolds("lease-49.txt")) << told;

    test::BackgroundProgram restarted("Zarvo", home.dir() / "restart.log");
    ASSERT_TRUE(restarted.waitForLog(" entries loaded ", 60s)) << restarted.log();
    const test::ProgramRun after = tool({"--count", "lease-"});
    std::printf("after the restart: status %d, %s%s", after.status, after.out.c_str(), after.err.c_str());
    EXPECT_EQ(after.out, "50\n") << after.err;
    restarted.signal(SIGTERM);
    EXPECT_EQ(restarted.waitForEnd(60s), "exit 0") << restarted.log();
}

TEST_F(ApplicationProcess, WithoutADisplayTheEngineAloneAnswersTheTool) {
    const test::ScopedEnv noDisplay{"DISPLAY", std::nullopt};
    test::BackgroundProgram app("Zarvo", home.dir() / "app.log");
    ASSERT_TRUE(app.waitForLog(" entries walked ", 60s)) << app.log();
    EXPECT_NE(app.log().find("no display: running without windows"), std::string::npos) << app.log();

    {
        // The tool asks the application only when it is not pointed at a tree of its own.
        const test::ScopedEnv ownTree{"TOVRICK_INDEX_ROOT", std::nullopt};
        const test::ProgramRun tool = test::runProgram("zarvo", {"report"}, home.dir().path());
        EXPECT_EQ(tool.status, 0) << tool.err;
        EXPECT_NE(tool.out.find("report.txt"), std::string::npos) << tool.out;
        EXPECT_EQ(tool.err, "") << "the tool searched on its own";
    }

    const test::ProgramRun second = test::runProgram("Zarvo", {}, home.dir().path());
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("Zarvo is already running"), std::string::npos) << second.err;

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForEnd(30s), "exit 0") << app.log();
}

}  // namespace
}  // namespace zarvo

namespace zarvo {
namespace {

// Screenshot mode on a saved index: a home folder's worth of names, the tree on disk the same, so
// that the walk that follows the load finds what the index held.
class ScreenshotMode : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir tree;
    test::TempDir pictures;
    test::NoDeveloperSwitches noSwitches;
    test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
    test::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (xvfb-run is missing): no screenshot";
        test::writePicturedHome(tree.path(), 1765843200);  // 16 December 2025
        const fs::path support = home.dir() / ".local/share/Zarvo";
        fs::create_directories(support);
        fs::permissions(support, fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_TRUE(FileIndex::scan(tree.str(), {}, true).compacted().writeFile((support / "index.bin").string(), 1));
    }
};

TEST_F(ScreenshotMode, WritesEachWindowInOrderAndSaysSo) {
    const test::ScopedEnv folder{"TOVRICK_SNAPSHOT", pictures.str()};
    const test::ScopedEnv query{"TOVRICK_QUERY", "report"};
    const test::ScopedEnv selectFirst{"TOVRICK_SELECT_FIRST", ""};
    const test::ScopedEnv changes{"TOVRICK_CHANGES", ""};
    const test::ScopedEnv settings{"TOVRICK_SETTINGS", ""};
    const test::ScopedEnv quickText{"TOVRICK_QUICK", "report"};
    const test::ScopedEnv delay{"TOVRICK_DELAY", "3"};
    const test::ScopedEnv exit{"TOVRICK_EXIT", ""};
    test::BackgroundProgram app("Zarvo", home.dir() / "app.log");
    ASSERT_TRUE(app.waitForLog(" entries loaded ", 30s)) << app.log();
    // Changes while the pictures wait, for the changes window to list.
    std::this_thread::sleep_for(500ms);
    test::writeFile(tree / "home/ann/Documents/report for Monday.txt", "new");
    fs::remove(tree / "home/ann/Downloads/report-draft.docx");
    ASSERT_EQ(app.waitForEnd(60s), "exit 0") << app.log();

    const std::string log = app.log();
    EXPECT_NE(log.find("snapshot written\n"), std::string::npos) << log;
    const fs::path main = pictures / "main.png", list = pictures / "changes.png",
                   settingsPicture = pictures / "settings.png", quick = pictures / "quick.png";
    ASSERT_TRUE(fs::exists(main) && fs::exists(list) && fs::exists(settingsPicture) && fs::exists(quick)) << log;
    EXPECT_LE(fs::last_write_time(main), fs::last_write_time(list));
    EXPECT_LE(fs::last_write_time(list), fs::last_write_time(settingsPicture));
    EXPECT_LE(fs::last_write_time(settingsPicture), fs::last_write_time(quick));
    const QImage picture(QString::fromStdString(main.string()));
    EXPECT_GE(picture.width(), 620);
    // The bar as the screen shows it: its rounded corners clear, its text as typed, not selected.
    const QImage bar(QString::fromStdString(quick.string()));
    ASSERT_FALSE(bar.isNull());
    EXPECT_EQ(bar.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() / 2).alpha(), 255);
    const QColor highlight = test::application().palette().color(QPalette::Highlight);
    int highlighted = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < bar.width() / 2; ++x) highlighted += bar.pixelColor(x, y).rgb() == highlight.rgb();
    EXPECT_EQ(highlighted, 0) << "the field's text is selected";

    const fs::path kept = zarvo::test::binaryDir() / "screenshots";
    fs::create_directories(kept);
    fs::copy_file(main, kept / "snapshot-main.png", fs::copy_options::overwrite_existing);
    fs::copy_file(list, kept / "snapshot-changes.png", fs::copy_options::overwrite_existing);
    fs::copy_file(settingsPicture, kept / "snapshot-settings.png", fs::copy_options::overwrite_existing);
    fs::copy_file(quick, kept / "snapshot-quick.png", fs::copy_options::overwrite_existing);
}

TEST_F(ScreenshotMode, DescribeModeShowsTheBestGuessesFirstWithTheirBadges) {
    Settings::d().setBool(SettingsKey::aiSearch, true);
    const test::ScopedEnv folder{"TOVRICK_SNAPSHOT", pictures.str()};
    const test::ScopedEnv description{"TOVRICK_DESCRIBE", "quarterly report"};
    const test::ScopedEnv picks{"TOVRICK_FAKE_PICKS", "2"};
    const test::ScopedEnv delay{"TOVRICK_DELAY", "3"};
    const test::ScopedEnv exit{"TOVRICK_EXIT", ""};
    test::BackgroundProgram app("Zarvo", home.dir() / "app.log");
    ASSERT_EQ(app.waitForEnd(60s), "exit 0") << app.log();
    const fs::path main = pictures / "main.png";
    ASSERT_TRUE(fs::exists(main)) << app.log();
    const fs::path kept = zarvo::test::binaryDir() / "screenshots";
    fs::create_directories(kept);
    fs::copy_file(main, kept / "main-window-describe.png", fs::copy_options::overwrite_existing);
}

// Either window waits for a model that answers nothing for longer than the test runs when the user
// quits: the application must not wait for it.
TEST_F(ScreenshotMode, QuittingWhileAWindowWaitsForTheModelDoesNotWaitForIt) {
    const struct {
        const char* window;
        std::vector<std::pair<const char*, const char*>> environment;
    } cases[] = {
        {"quick bar", {{"TOVRICK_QUICK", "quarterly report notes"}}},
        // Other words come without the model, so that the first question is the check of the top files.
        {"main window", {{"TOVRICK_DESCRIBE", "quarterly report"}, {"TOVRICK_AI_ALTS", R"({"report": ["summary"]})"}}},
    };
    Settings::d().setBool(SettingsKey::aiSearch, true);
    Settings::d().setBool(SettingsKey::describeMode, true);
    const test::ScopedEnv folder{"TOVRICK_SNAPSHOT", pictures.str()};
    const test::ScopedEnv delay{"TOVRICK_DELAY", "600"};
    for (const auto& c : cases) {
        test::SharedRunner runner;
        runner.script({{"replyDelayMs", 120'000}});
        std::vector<std::unique_ptr<test::ScopedEnv>> environment;
        for (const auto& [name, value] : c.environment)
            environment.push_back(std::make_unique<test::ScopedEnv>(name, value));
        test::BackgroundProgram app("Zarvo", home.dir() / "app.log");
        for (const auto end = std::chrono::steady_clock::now() + 60s; runner.completions().empty();) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << c.window << ": the model was never asked\n"
                                                             << app.log();
            std::this_thread::sleep_for(20ms);
        }

        const auto asked = std::chrono::steady_clock::now();
        app.signal(SIGTERM);
        EXPECT_EQ(app.waitForEnd(30s), "exit 0") << c.window << "\n" << app.log();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << c.window;
        EXPECT_TRUE(test::nothingLeftOf(runner.runner())) << c.window << ": the runner outlived the application";
    }
}

}  // namespace
}  // namespace zarvo
