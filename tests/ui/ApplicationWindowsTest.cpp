/*
 * Runs the real program as a child process and judges it from outside, by its exit status, its
 * log, the libraries mapped into it and the settings it leaves behind. The fixture prepares a
 * temporary home, a one-file tree and an environment without display variables; a test that wants
 * windows sets the offscreen platform before it starts the program. The two application tests
 * share one run that waits for the index walk, reads the memory map and then asks for an orderly
 * quit, while the command line test reads the loader's trace instead.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The application in a process of its own on a small tree, with or without a display.
class ApplicationWindows : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir tree;
    test::NoDeveloperSwitches noSwitches;
    test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
    test::ScopedEnv noDisplay{"DISPLAY", std::nullopt};
    test::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};

    void SetUp() override {
        test::writeFile(tree / "docs/report.txt", "report");
        // Past onboarding, which would hold the index back.
        Settings::d().setBool(SettingsKey::onboarded, true);
    }

    struct Run {
        std::string status;
        std::string log;
        std::string maps;  // the libraries mapped once the index was walked
    };

    Run runAndQuit() {
        test::BackgroundProgram app("Zarvo", home.dir() / "app.log");
        // This status is kept only if the process has not ended when the last wait runs out, so a
        // hang shows up as a readable mismatch with "exit 0".
        Run run{"still running after 60 s", "", ""};
        if (app.waitForLog(" entries walked ", 60s) && app.running()) {
            // Let the windows come up after the walk, then look at what the process loaded.
            std::this_thread::sleep_for(300ms);
            // The map has to be read before SIGTERM, since the /proc entry goes away with the
            // process. If the walk is never logged, the map stays empty.
            run.maps = test::readWhole("/proc/" + std::to_string(app.pid()) + "/maps");
            app.signal(SIGTERM);
        }
        run.status = app.waitForEnd(60s).value_or(run.status);
        run.log = app.log();
        return run;
    }
};

TEST_F(ApplicationWindows, WithADisplayShowsTheWindowsAndSavesTheirStateAtQuit) {
    test::ScopedEnv offscreen{"QT_QPA_PLATFORM", "offscreen"};
    const Run run = runAndQuit();
    EXPECT_EQ(run.status, "exit 0") << run.log;
    EXPECT_NE(run.maps.find("libzarvo_windows.so"), std::string::npos);
    EXPECT_NE(run.maps.find("libQt6Widgets"), std::string::npos);
    EXPECT_EQ(run.log.find("no display"), std::string::npos) << run.log;
    // The run has ended by now, so the file holds what the quit wrote.
    const std::string settings = test::readWhole(home.dir() / ".config/Zarvo/settings.json");
    EXPECT_NE(settings.find("\"mainWindowFrame\""), std::string::npos) << settings;
}

TEST_F(ApplicationWindows, WithoutADisplayServesTheEngineAloneAndNeverLoadsQt) {
    const Run run = runAndQuit();
    EXPECT_EQ(run.status, "exit 0") << run.log;
    EXPECT_NE(run.log.find("no display: running without windows\n"), std::string::npos) << run.log;
    // An empty map would satisfy the next check without proving anything, so it is ruled out
    // first.
    EXPECT_FALSE(run.maps.empty());
    EXPECT_EQ(run.maps.find("libQt6"), std::string::npos);
}

TEST_F(ApplicationWindows, TheCommandLineToolNeverLoadsQt) {
    test::ScopedEnv offscreen{"QT_QPA_PLATFORM", "offscreen"};
    // With this value the glibc loader reports each library it searches for and initialises on
    // stderr, which is why the checks below read the error output.
    test::ScopedEnv libraries{"LD_DEBUG", "libs"};
    const test::ProgramRun run = test::runProgram("zarvo", {"--help"}, home.dir().path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("calling init"), std::string::npos) << "the loader's trace is missing";
    EXPECT_EQ(run.err.find("libQt6"), std::string::npos);
}

}  // namespace
}  // namespace zarvo
