// The built application as `make run` starts it, on a temporary support folder: quitting on a
// signal while a tree keeps changing, and keeping its index current for the tool (each time a
// temporary tree in place of "/").

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "cli/CommandSocket.h"
#include "index/AppModel.h"
#include "index/FileIndex.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct JobExit {
    std::string status;  // "exit 0", "signal 11", ...
    std::string output;  // standard output and error together
};

// Creates, renames and deletes files and folders below `folder` until destroyed.
class Churn {
public:
    explicit Churn(fs::path folder) : folder_(std::move(folder)), thread_([this] { run(); }) {}
    ~Churn() {
        stop_ = true;
        thread_.join();
    }
    Churn(const Churn&) = delete;
    Churn& operator=(const Churn&) = delete;

private:
    void run() {
        std::error_code ignored;
        for (unsigned round = 0; !stop_; ++round) {
            const fs::path made = folder_ / ("made-" + std::to_string(round % 8));
            fs::create_directories(made / "inner", ignored);
            std::ofstream(made / "inner/file.txt") << round;
            std::ofstream(folder_ / ("loose-" + std::to_string(round % 16))) << round;
            fs::rename(made, folder_ / ("moved-" + std::to_string(round % 8)), ignored);
            fs::remove_all(folder_ / ("moved-" + std::to_string((round + 4) % 8)), ignored);
            fs::remove(folder_ / ("loose-" + std::to_string((round + 8) % 16)), ignored);
        }
    }

    const fs::path folder_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// In the application's process: mounts of its own, so that the test can change what the support
// folder lies on without touching the machine's.
bool privateMounts() {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Permission bits do not stop root: a read-only mount stops everyone.
bool readOnlySupport(const char* support) {
    return privateMounts() && mount(support, support, nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, support, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool fullSupport(const char* support) {
    if (!privateMounts() || mount("zarvo-test", support, "tmpfs", 0, "size=256k,mode=0700") != 0) return false;
    std::string filler = std::string(support) + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    static char block[4096];
    while (::write(fd, block, sizeof block) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

class QuitOnSignal : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir tree;
    test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
    test::ScopedEnv noHomeSwitch{"TOVRICK_HOME", std::nullopt};
    test::ScopedEnv noDisplay{"DISPLAY", std::nullopt}, noPlatform{"QT_QPA_PLATFORM", std::nullopt};
    const fs::path supportFolder = home.dir() / ".local/share/Zarvo";
    const fs::path indexFile = supportFolder / "index.bin";

    void SetUp() override {
        test::writeFile(tree / "docs/report.txt", "report");
        fs::create_directories(tree / "busy");
    }

    // Starts the application and, once it has walked the tree, sends it the signal. `prepare` runs
    // in the application's process just before it starts, with the support folder; when it answers
    // false the application does not start and the status is "exit 77".
    JobExit runUntil(int signal, bool (*prepare)(const char* support) = nullptr) {
        const fs::path log = home.dir() / "job.log";
        const std::string support = supportFolder.string();
        std::string program = std::string(ZARVO_BINARY_DIR) + "/Zarvo";
        char* argv[] = {program.data(), nullptr};
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(nothing, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (prepare && !prepare(support.c_str())) ::_exit(77);
            ::execve(argv[0], argv, environ);
            ::_exit(127);
        }
        ::close(nothing);
        ::close(out);
        if (pid < 0) return {"not started", ""};

        std::string status = "still running after 60 s";
        bool signalled = false;
        for (const auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? "exit " + std::to_string(WEXITSTATUS(raw))
                                        : "signal " + std::to_string(WTERMSIG(raw));
                pid = -1;
                break;
            }
            if (!signalled && test::readWhole(log).find(" entries walked ") != std::string::npos) {
                ::kill(pid, signal);
                signalled = true;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        return {status, test::readWhole(log)};
    }
};

// Worker threads still running when the application returned from main once read tables that the
// exit was destroying: a crash in about one run in three. Ctrl-C and SIGTERM quit alike.
TEST_F(QuitOnSignal, EndsCleanlyWithAWholeIndexWhileTheTreeKeepsChanging) {
#if defined(__SANITIZE_ADDRESS__)
    const int runs = 5;  // a run takes about 2 s under the sanitizers, 0.2 s optimised
#else
    const int runs = 50;
#endif
    Churn churn(tree / "busy");
    for (int run = 1; run <= runs; ++run) {
        const JobExit exit = runUntil(run % 2 ? SIGTERM : SIGINT);
        ASSERT_EQ(exit.status, "exit 0") << "run " << run << ":\n" << exit.output;
        ASSERT_TRUE(FileIndex::readFile(indexFile.string())) << "run " << run;
    }
}

// A save that did not happen is never reported as one: the application says why on stderr and
// quits with status 1.
TEST_F(QuitOnSignal, SaysWhenTheIndexCouldNotBeSavedAndFails) {
    const struct {
        const char* what;
        bool (*prepare)(const char* support);
        int error;
    } cases[] = {
        {"a folder in the file's place", nullptr, EISDIR},
        {"a read-only support folder", readOnlySupport, EROFS},
        {"a full disk", fullSupport, ENOSPC},
    };
    std::string notPossible;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(supportFolder);
        fs::create_directories(c.prepare ? supportFolder : indexFile / "blocker");
        const JobExit exit = runUntil(SIGTERM, c.prepare);
        if (exit.status == "exit 77") {
            notPossible += std::string(" ") + c.what + ";";
            continue;
        }
        EXPECT_EQ(exit.status, "exit 1") << exit.output;
        const std::string reason = "the index could not be saved to " + indexFile.string() + ": " +
                                   std::generic_category().message(c.error);
        const size_t told = exit.output.find(reason);
        EXPECT_NE(told, std::string::npos) << exit.output;
        // Once for each kind of failure.
        if (told != std::string::npos) EXPECT_EQ(exit.output.find(reason, told + 1), std::string::npos) << exit.output;
    }
    // Once the folder is writable again the next run saves.
    fs::remove_all(supportFolder);
    const JobExit exit = runUntil(SIGTERM);
    EXPECT_EQ(exit.status, "exit 0") << exit.output;
    EXPECT_TRUE(FileIndex::readFile(indexFile.string()));
    if (!notPossible.empty()) GTEST_SKIP() << "no mount namespace here for" << notPossible;
}

class LiveApplication : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScopedEnv noRoot{"TOVRICK_INDEX_ROOT", std::nullopt};
    test::ScopedEnv noHomeSwitch{"TOVRICK_HOME", std::nullopt};
    test::ScopedEnv noDisplay{"DISPLAY", std::nullopt}, noPlatform{"QT_QPA_PLATFORM", std::nullopt};
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv region{"TOVRICK_REGION", "US"};
    pid_t app = -1;

    void TearDown() override {
        if (app > 0) {
            ::kill(app, SIGKILL);
            ::waitpid(app, nullptr, 0);
        }
    }

    void start() {
        std::string program = std::string(ZARVO_BINARY_DIR) + "/Zarvo";
        const fs::path log = home.dir() / "application.log";
        app = ::fork();
        if (app == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            // The application walks the home folder alone, so that the test does not wait for a walk
            // of the whole disk; its paths are then told from there. The tool keeps asking it.
            ::setenv("TOVRICK_INDEX_ROOT", home.str().c_str(), 1);
            char* argv[] = {program.data(), nullptr};
            ::execve(argv[0], argv, environ);
            ::_exit(127);
        }
    }

    // Whether the application answers searches (its index built) before it ends or long passes.
    bool serving() {
        const auto giveUp = std::chrono::steady_clock::now() + 600s;
        while (std::chrono::steady_clock::now() < giveUp) {
            if (::waitpid(app, nullptr, WNOHANG) == app) {
                app = -1;
                return false;
            }
            const auto answer = CLI::askApp(CLI::Request{"no-such-name-anywhere", false, false});
            if (answer && !answer->error) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The exit status after the signal, -1 when the signal ended the process.
    int stop(int signal) {
        ::kill(app, signal);
        int status = 0;
        ::waitpid(app, &status, 0);
        app = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test::ProgramRun zarvo(const std::vector<std::string>& words) { return test::runProgram("zarvo", words, home.dir().path()); }
};

TEST_F(LiveApplication, KeepsItsIndexCurrentAnswersTheToolAndSavesOnQuit) {
    start();
    ASSERT_TRUE(serving()) << test::readWhole(home.dir() / "application.log");

    const fs::path created = home.dir() / "Documents/quarterly-8a7c2f.txt";
    test::writeFile(created, "numbers");
    // The file appears once the journal's batch has been handled; no time bound is the point here.
    test::ProgramRun run;
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    do {
        run = zarvo({"quarterly-8a7c2f"});
        if (run.status == 0) break;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < giveUp);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "/Documents/quarterly-8a7c2f.txt\n");
    EXPECT_EQ(run.err, "");  // answered by the application: no saved-index note

    EXPECT_EQ(stop(SIGTERM), 0);
    // Gone: the tool reads the index saved at the quit, which holds the file too.
    const auto saved = zarvo({"quarterly-8a7c2f"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "/Documents/quarterly-8a7c2f.txt\n");
    EXPECT_NE(saved.err.find("Zarvo isn't open, so these come from the index it saved "), std::string::npos);
}

}  // namespace
}  // namespace zarvo
