// The built application as `make run` starts it, on a temporary support folder: quitting on a
// signal while a tree keeps changing, and keeping its index current for the tool (each time a
// temporary tree in place of "/").

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "cli/CommandSocket.h"
#include "app/AppModel.h"
#include "index/FileIndex.h"
#include "platform/ChildProcess.h"
#include "platform/UniqueFd.h"
#include "support/FakeRunner.h"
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
    while (::write(fd, block, sizeof block) > 0) {}
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

class QuitOnSignal : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir tree;
    test::NoDeveloperSwitches noSwitches;
    test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
    test::ScopedEnv noDisplay{"DISPLAY", std::nullopt}, noPlatform{"QT_QPA_PLATFORM", std::nullopt};
    const fs::path supportFolder = home.dir() / ".local/share/Zarvo";
    const fs::path indexFile = supportFolder / "index.bin";

    void SetUp() override {
        test::writeFile(tree / "docs/report.txt", "report");
        fs::create_directories(tree / "busy");
    }

    // Starts the application and, once it has walked or loaded the tree, sends it the signal (a
    // start after the first quits while its catch-up walk runs). `prepare` runs
    // in the application's process just before it starts, with the support folder; when it answers
    // false the application does not start and the status is "exit 77".
    JobExit runUntil(int signal, bool (*prepare)(const char* support) = nullptr) {
        const std::string support = supportFolder.string();
        std::function<bool()> beforeStart;
        if (prepare) beforeStart = [&] { return prepare(support.c_str()); };
        test::BackgroundProgram app("Zarvo", home.dir() / "job.log", beforeStart);
        const auto hasIndex = [&] {
            const std::string told = app.log();
            return told.find(" entries walked ") != std::string::npos ||
                   told.find(" entries loaded ") != std::string::npos;
        };
        // One that could not start (77) has ended at once, and is not waited for.
        if (test::eventually([&] { return hasIndex() || !app.running(); }, 60s) && app.running()) app.signal(signal);
        return {app.waitForEnd(60s).value_or("still running after 60 s"), app.log()};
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
        const std::string reason =
            "the index could not be saved to " + indexFile.string() + ": " + std::generic_category().message(c.error);
        const size_t told = exit.output.find(reason);
        EXPECT_NE(told, std::string::npos) << exit.output;
        // Once for each kind of failure.
        if (told != std::string::npos) {
            EXPECT_EQ(exit.output.find(reason, told + 1), std::string::npos) << exit.output;
        }
    }
    // Once the folder is writable again the next run saves.
    fs::remove_all(supportFolder);
    const JobExit exit = runUntil(SIGTERM);
    EXPECT_EQ(exit.status, "exit 0") << exit.output;
    EXPECT_TRUE(FileIndex::readFile(indexFile.string()));
    if (!notPossible.empty()) GTEST_SKIP() << "no mount namespace here for" << notPossible;
}

// Serving no socket is no reason to let a second application walk, watch and save the same index
// beside the first: the first says why it serves none, the second says who runs and ends.
TEST_F(QuitOnSignal, AnApplicationWithoutItsSocketStillKeepsASecondOneOut) {
    const std::string longData = (home.dir() / std::string(110, 'd')).string();
    const struct {
        const char* what;
        std::optional<std::string> dataHome;  // in place of the home's own
        bool fileAtSocket;
        bool (*prepare)(const char* support);
        std::string problem;
    } cases[] = {
        {"a regular file at the socket's place", std::nullopt, true, nullptr, "cli.sock is there and is not a socket"},
        {"a socket path over 103 bytes", longData, false, nullptr, "cli.sock is longer than 103 bytes"},
        {"a read-only support folder", std::nullopt, false, readOnlySupport, "Read-only file system"},
    };
    std::string notPossible;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<test::ScopedEnv> data;
        if (c.dataHome) data.emplace("XDG_DATA_HOME", *c.dataHome);
        const fs::path support = fs::path(c.dataHome.value_or(supportFolder.parent_path().string())) / "Zarvo";
        fs::remove_all(support);
        fs::create_directories(support);
        if (c.fileAtSocket) test::writeFile(support / "cli.sock", "not a socket");
        const std::string supportText = support.string();
        std::function<bool()> beforeStart;
        if (c.prepare) beforeStart = [&] { return c.prepare(supportText.c_str()); };

        test::BackgroundProgram first("Zarvo", home.dir() / "first.log", beforeStart);
        if (!first.waitForLog(" entries walked ", 60s) && first.waitForEnd(1s) == "exit 77") {
            notPossible += std::string(" ") + c.what + ";";
            continue;
        }
        EXPECT_NE(first.log().find("no command socket: "), std::string::npos) << first.log();
        EXPECT_NE(first.log().find(c.problem), std::string::npos) << first.log();
        test::BackgroundProgram second("Zarvo", home.dir() / "second.log");
        EXPECT_EQ(second.waitForEnd(30s), "exit 0") << second.log();
        EXPECT_NE(second.log().find("Zarvo is already running"), std::string::npos) << second.log();
        EXPECT_EQ(second.log().find(" entries "), std::string::npos) << "it walked or loaded: " << second.log();
        EXPECT_TRUE(first.running()) << first.log();
    }
    if (!notPossible.empty()) GTEST_SKIP() << "no mount namespace here for" << notPossible;
}

// Read-only data home, in the application's own mounts, with no support folder in it.
bool readOnlyDataHome(const char* support) {
    const std::string parent = fs::path(support).parent_path().string();
    return privateMounts() && mount(parent.c_str(), parent.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, parent.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// A support folder that cannot be made keeps a second application out all the same, and what goes
// wrong is told by its cause: the folder, not a missing file. The tool, which cannot reach the
// application, says that it runs and why it cannot be asked, not that there is no saved index.
TEST_F(QuitOnSignal, ASupportFolderThatCannotBeMadeIsNamedAsTheCauseAndStillKeepsASecondOneOut) {
    const fs::path dataFile = home.dir() / "data-home-file";
    const struct {
        const char* what;
        std::optional<fs::path> dataHome;  // in place of the home's own
        bool (*prepare)(const char* support);
        const char* why;  // what stopped the folder, as the application sees it
        const char* toolSays;  // the start of the tool's error, in the test's own mounts
    } cases[] = {
        {"a read-only data home", std::nullopt, readOnlyDataHome, "Read-only file system",
         "zarvo: Zarvo is running but cannot be asked: "},
        {"a file in place of the data home", dataFile, nullptr, "Not a directory",
         "zarvo: Zarvo is running but cannot be asked: the support folder "},
    };
    test::writeFile(dataFile, "");
    std::string notPossible;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<test::ScopedEnv> data;
        if (c.dataHome) data.emplace("XDG_DATA_HOME", c.dataHome->string());
        const fs::path support = fs::path(c.dataHome.value_or(supportFolder.parent_path())) / "Zarvo";
        fs::remove_all(supportFolder);
        fs::create_directories(supportFolder.parent_path());
        const std::string supportText = support.string();
        std::function<bool()> beforeStart;
        if (c.prepare) beforeStart = [&] { return c.prepare(supportText.c_str()); };

        test::BackgroundProgram first("Zarvo", home.dir() / "first.log", beforeStart);
        const std::string cause = "the support folder " + supportText + " could not be created (" + c.why + ")";
        if (!first.waitForLog(cause, 60s) && first.waitForEnd(1s) == "exit 77") {
            notPossible += std::string(" ") + c.what + ";";
            continue;
        }
        EXPECT_NE(first.log().find("the index could not be saved to " + supportText + "/index.bin: " + cause),
                  std::string::npos)
            << first.log();
        EXPECT_EQ(first.log().find("No such file or directory"), std::string::npos) << first.log();

        test::BackgroundProgram second("Zarvo", home.dir() / "second.log");
        EXPECT_EQ(second.waitForEnd(30s), "exit 0") << second.log();
        EXPECT_NE(second.log().find("Zarvo is already running"), std::string::npos) << second.log();
        EXPECT_EQ(second.log().find(" entries "), std::string::npos) << "it walked or loaded: " << second.log();

        test::ScopedEnv askTheApplication("TOVRICK_INDEX_ROOT", std::nullopt);
        const test::ProgramRun tool = test::runProgram("zarvo", {"-l", "report"}, home.dir().path());
        EXPECT_EQ(tool.status, 2) << tool.err;
        EXPECT_TRUE(tool.err.starts_with(c.toolSays)) << tool.err;
        EXPECT_EQ(tool.err.find("no saved index"), std::string::npos) << tool.err;
        EXPECT_TRUE(first.running()) << first.log();
    }
    if (!notPossible.empty()) GTEST_SKIP() << "no mount namespace here for" << notPossible;
}

// What another user can put at /tmp/zarvo-<uid> before the user's first start, and how it looks
// afterwards: it must be left as it was, and nothing of the user's must be in it.
std::string describe(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return "nothing";
    std::string told = "uid " + std::to_string(status.st_uid) + ", mode " + std::to_string(status.st_mode & 07777);
    if (S_ISLNK(status.st_mode)) return "link to " + fs::read_symlink(path).string() + ", " + told;
    if (S_ISDIR(status.st_mode)) {
        told = "folder, " + told;
        for (const auto& entry : fs::directory_iterator(path)) told += ", holding " + entry.path().filename().string();
        return told;
    }
    return "file of " + std::to_string(status.st_size) + " bytes, " + told;
}

// Back to the mounts the test process started with, at the end of the scope. A build folder below
// /tmp (a checkout there) is mounted again at its place, as the programs the test starts are in it.
class PrivateTmp {
public:
    PrivateTmp() : original_(::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
        if (!original_ || !privateMounts()) return;
        // Opened in the new mounts: a bind mount takes its source from the caller's own.
        const fs::path build = test::binaryDir();
        const UniqueFd buildFolder(::open(build.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        mounted_ = buildFolder && mount("zarvo-test", "/tmp", "tmpfs", 0, "mode=1777") == 0 &&
                   keptVisible(build, buildFolder.get());
    }
    ~PrivateTmp() {
        if (original_) ::setns(original_.get(), CLONE_NEWNS);
    }
    bool mounted() const { return mounted_; }

private:
    static bool keptVisible(const fs::path& folder, int opened) {
        if (!folder.string().starts_with("/tmp/")) return true;
        std::error_code failed;
        fs::create_directories(folder, failed);
        const std::string source = "/proc/self/fd/" + std::to_string(opened);
        return !failed && mount(source.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }

    UniqueFd original_;
    bool mounted_ = false;
};

// Two starts on one support folder, one with a runtime folder and one without, in either order,
// whatever another user planted at /tmp/zarvo-<uid> first: the second says that Zarvo runs, and
// ends without walking; what was planted is left as it was.
TEST(OneApplication, ASecondStartIsKeptOutWhateverItsEnvironmentAndWhatAnotherUserPlanted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: another user's folder in a /tmp of the test's own";
    const PrivateTmp tmp;
    if (!tmp.mounted()) GTEST_SKIP() << "no mount namespace here for a /tmp of the test's own";
    test::TempHome home;
    test::TempDir tree;
    test::NoDeveloperSwitches noSwitches;
    test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
    test::ScopedEnv noDisplay{"DISPLAY", std::nullopt}, noPlatform{"QT_QPA_PLATFORM", std::nullopt};
    test::writeFile(tree / "docs/report.txt", "report");
    const fs::path runtime = home.dir() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path planted = "/tmp/zarvo-" + std::to_string(::geteuid()), theirs = "/tmp/theirs";
    constexpr uid_t otherUser = 65534;
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"nothing planted", [] {}},
        {"another user's folder",
         [&] {
             fs::create_directory(planted);
             ::chown(planted.c_str(), otherUser, otherUser);
             ::chmod(planted.c_str(), 0700);
         }},
        {"a link to another user's folder",
         [&] {
             fs::create_directory(theirs);
             ::chown(theirs.c_str(), otherUser, otherUser);
             ::chmod(theirs.c_str(), 0777);
             fs::create_directory_symlink(theirs, planted);
         }},
        {"a file", [&] { test::writeFile(planted, "in the way"); }},
    };
    for (const auto& c : cases) {
        for (const bool firstHasRuntime : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (firstHasRuntime ? ", the first start with a runtime folder"
                                                                : ", the second start with a runtime folder"));
            fs::remove_all(planted);
            fs::remove_all(theirs);
            c.plant();
            const std::string before = describe(planted), theirsBefore = describe(theirs);
            const auto start = [&](bool withRuntime, const char* log) {
                const test::ScopedEnv runtimeVar(
                    "XDG_RUNTIME_DIR", withRuntime ? std::optional(runtime.string()) : std::nullopt);
                return std::make_unique<test::BackgroundProgram>("Zarvo", home.dir() / log);
            };
            const auto first = start(firstHasRuntime, "first.log");
            ASSERT_TRUE(first->waitForLog(" entries ", 60s)) << first->log();
            const auto second = start(!firstHasRuntime, "second.log");
            EXPECT_EQ(second->waitForEnd(30s), "exit 0") << second->log();
            EXPECT_EQ(second->log(), "Zarvo is already running\n");
            EXPECT_TRUE(first->running()) << first->log();
            first->signal(SIGTERM);
            EXPECT_EQ(first->waitForEnd(60s), "exit 0") << first->log();
            if (before != "nothing") {
                EXPECT_EQ(describe(planted), before);
            }
            EXPECT_EQ(describe(theirs), theirsBefore);
            EXPECT_TRUE(fs::is_empty(runtime)) << "nothing is made in the runtime folder";
        }
    }
}

// Another user who made the support or the settings folder first (a shared HOME such as /tmp), or a
// folder of the user's that others may write in: the application says which folder and why and
// does not start, and changes nothing there nor through the links planted there; the tool says so
// too and answers nothing from there, neither from a socket nor from a saved index.
TEST_F(QuitOnSignal, AFolderOfAnotherUserOrOneOthersMayWriteInIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    constexpr uid_t otherUser = 65534;
    const fs::path settingsFolder = home.dir() / ".config/Zarvo", notes = home.dir() / "notes.txt";
    const auto theirIndex = [&] {
        const fs::path planted = supportFolder / "index.bin";
        ASSERT_TRUE(FileIndex::scan(tree.str(), {}, true).writeFile(planted.string(), 1));
        ASSERT_EQ(::lchown(planted.c_str(), otherUser, otherUser), 0);
    };
    const auto linkToNotes = [&](const fs::path& link) {
        return [&, link] {
            fs::create_symlink(notes, link);
            ASSERT_EQ(::lchown(link.c_str(), otherUser, otherUser), 0);
        };
    };
    const std::string support = "the support folder " + supportFolder.string(),
                      settings = "the settings folder " + settingsFolder.string();
    const struct {
        const char* what;
        fs::path folder;
        uid_t owner;
        mode_t mode;
        std::function<void()> plant;
        std::string problem;
    } cases[] = {
        {"another user's support folder with their index", supportFolder, otherUser, 0777, theirIndex,
         support + " belongs to another user"},
        {"another user's support folder with a link to the user's notes", supportFolder, otherUser, 0777,
         linkToNotes(supportFolder / "index.bin"), support + " belongs to another user"},
        {"another user's settings folder with a link to the user's notes", settingsFolder, otherUser, 0777,
         linkToNotes(settingsFolder / "settings.json"), settings + " belongs to another user"},
        {"the user's support folder that anyone may write in", supportFolder, 0, 0777, theirIndex,
         support + " can be written by other users"},
        {"the user's settings folder that its group may write in", settingsFolder, 0, 0770,
         linkToNotes(settingsFolder / "settings.json"), settings + " can be written by other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(supportFolder);
        fs::remove_all(settingsFolder);
        test::writeFile(notes, "my notes");
        fs::create_directories(c.folder);
        c.plant();
        ASSERT_EQ(::chown(c.folder.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
        const std::string before = describe(c.folder);

        test::BackgroundProgram app("Zarvo", home.dir() / "app.log");
        EXPECT_EQ(app.waitForEnd(30s), "exit 1") << app.log();
        EXPECT_EQ(app.log(), "Zarvo does not start: " + c.problem + "\n");
        EXPECT_EQ(describe(c.folder), before);
        EXPECT_EQ(test::readWhole(notes), "my notes");

        test::ScopedEnv askTheApplication("TOVRICK_INDEX_ROOT", std::nullopt);
        const test::ProgramRun tool = test::runProgram("zarvo", {"-l", "report"}, home.dir().path());
        EXPECT_EQ(tool.status, 2);
        EXPECT_EQ(tool.out, "");
        EXPECT_EQ(tool.err, "zarvo: nothing was searched: " + c.problem + "\n");
    }
}

// A link at index.bin, to a file of the user's or to nothing: the start takes it for no index and
// walks, and the save puts the index in the link's place instead of writing through it.
TEST_F(QuitOnSignal, ALinkAtTheIndexFileIsReplacedByTheIndex) {
    const fs::path notes = home.dir() / "notes.txt", madeByLink = home.dir() / "made-by-link";
    for (const fs::path& target : {notes, madeByLink}) {
        SCOPED_TRACE(target.filename().string());
        fs::remove_all(supportFolder);
        fs::create_directories(supportFolder);
        test::writeFile(notes, "my notes");
        fs::create_symlink(target, indexFile);
        const JobExit exit = runUntil(SIGTERM);
        EXPECT_EQ(exit.status, "exit 0") << exit.output;
        EXPECT_FALSE(fs::is_symlink(indexFile));
        EXPECT_TRUE(FileIndex::readFile(indexFile.string()));
        EXPECT_EQ(test::readWhole(notes), "my notes");
        EXPECT_FALSE(fs::exists(fs::symlink_status(madeByLink)));
        for (const auto& entry : fs::directory_iterator(home.dir().path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

class LiveApplication : public ::testing::Test {
protected:
    test::TempHome home;
    test::NoDeveloperSwitches noSwitches;
    test::ScopedEnv noDisplay{"DISPLAY", std::nullopt}, noPlatform{"QT_QPA_PLATFORM", std::nullopt};
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv region{"TOVRICK_REGION", "US"};
    std::optional<test::BackgroundProgram> app;

    void start() {
        // The application walks the home folder alone, so that the test does not wait for a walk
        // of the whole disk; its paths are then told from there. The tool keeps asking it.
        test::ScopedEnv root{"TOVRICK_INDEX_ROOT", home.str()};
        app.emplace("Zarvo", home.dir() / "application.log");
    }

    // Whether the application answers searches (its index built) before it ends or long passes.
    bool serving() {
        const auto giveUp = std::chrono::steady_clock::now() + 600s;
        while (std::chrono::steady_clock::now() < giveUp) {
            if (!app->running()) return false;
            const auto asked = CLI::askApp(CLI::Request{"no-such-name-anywhere", false, false});
            const auto* answer = std::get_if<CLI::Response>(&asked);
            if (answer && !answer->error) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // "exit N" or "signal N" once the signal ended it.
    std::string stop(int signal) {
        app->signal(signal);
        return app->waitForEnd(120s).value_or("still running after 120 s");
    }

    test::ProgramRun zarvo(const std::vector<std::string>& words) {
        return test::runProgram("zarvo", words, home.dir().path());
    }
};

TEST_F(LiveApplication, KeepsItsIndexCurrentAnswersTheToolAndSavesOnQuit) {
    start();
    ASSERT_TRUE(serving()) << app->log();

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

    EXPECT_EQ(stop(SIGTERM), "exit 0");
    // Gone: the tool reads the index saved at the quit, which holds the file too.
    const auto saved = zarvo({"quarterly-8a7c2f"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "/Documents/quarterly-8a7c2f.txt\n");
    EXPECT_NE(saved.err.find("Zarvo isn't open, so these come from the index it saved "), std::string::npos);
}

// Without a model, a search by description says so and how to add one, whether the application
// ran it or the tool did on the index it saved.
TEST_F(LiveApplication, AnAiSearchWithoutAModelSaysSoWhoeverRunsIt) {
    test::writeFile(home.dir() / "Documents/car-tax.pdf", "x");
    const std::string note =
        "The on-device model isn't available on Linux. Only Zarvo\u2019s own rules read the "
        "description. To add a model, choose a GGUF model file with Add Your Own Model\u2026 in "
        "Zarvo\u2019s settings, and put llama-server in llama/ beside Zarvo or on PATH.\n";
    start();
    ASSERT_TRUE(serving()) << app->log();
    const test::ProgramRun running = zarvo({"--ai", "car"});
    EXPECT_EQ(running.out, "/Documents/car-tax.pdf\n");
    EXPECT_NE(running.err.find(note), std::string::npos) << running.err;

    EXPECT_EQ(stop(SIGTERM), "exit 0");
    const test::ProgramRun stopped = zarvo({"--ai", "car"});
    EXPECT_EQ(stopped.out, "/Documents/car-tax.pdf\n");
    EXPECT_NE(stopped.err.find(note), std::string::npos) << stopped.err;
}

// Files that rank equal keep their order while the list is asked for again: the first of them,
// moved away and back, returns under a new id and is listed where it stood, and the index saved at
// the quit, whose ids differ again, lists them alike.
TEST_F(LiveApplication, FilesThatRankEqualKeepTheirOrderAcrossLiveUpdates) {
    for (const char* folder : {"a", "b", "c", "d", "e", "f"})
        test::writeFile(home.dir() / "Documents" / folder / "tied-5e0b.txt", "x");
    start();
    ASSERT_TRUE(serving()) << app->log();
    const auto listed = [&](size_t lines) {
        test::ProgramRun run;
        const auto giveUp = std::chrono::steady_clock::now() + 120s;
        do {
            run = zarvo({"tied-5e0b"});
            if (static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')) == lines) break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < giveUp);
        return run.out;
    };
    const std::string before = listed(6);
    ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 6) << before;

    const fs::path first = home.dir() / before.substr(1, before.find('\n') - 1);
    const fs::path parked = first.parent_path() / "parked.txt";
    fs::rename(first, parked);
    const std::string without = listed(5);
    ASSERT_EQ(std::count(without.begin(), without.end(), '\n'), 5) << without;
    fs::rename(parked, first);
    EXPECT_EQ(listed(6), before);

    EXPECT_EQ(stop(SIGTERM), "exit 0");
    EXPECT_EQ(zarvo({"tied-5e0b"}).out, before) << "from the saved index";
}

// A listing that needs no exact total, answered from the newest entries the application keeps,
// lists the rows of the exact answer after each change the watches bring in: a file made, an old
// one touched, one moved ahead of the clock, a listed one deleted. A request that does not say so
// is told every match.
TEST_F(LiveApplication, TheFirstRowsOfAListingWithoutTheTotalAreTheExactAnswersAcrossLiveUpdates) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (int i = 0; i < 400; ++i) {
        const fs::path file = home.dir() / "Documents" / ("e-" + std::to_string(i) + ".txt");
        test::writeFile(file, "x");
        fs::last_write_time(file, old);
    }
    // The first rows, newer than every other.
    for (int i = 0; i < 15; ++i)
        test::writeFile(home.dir() / "Documents" / ("e-fresh-file-" + std::to_string(i) + ".txt"), "x");
    start();
    ASSERT_TRUE(serving()) << app->log();
    const auto ask = [](bool exactTotal) {
        CLI::Request request{"e", false, false, false, 10};
        request.exactTotal = exactTotal;
        const auto asked = CLI::askApp(request);
        CLI::Response answer;
        if (const auto* response = std::get_if<CLI::Response>(&asked)) answer = *response;
        else answer.error = "no answer";
        return answer;
    };
    // The rows of the exact answer, once they hold `change`'s mark, and those of the listing that
    // says it needs no total, once it tells fewer than every match (as when it stopped early).
    const auto sameRows = [&](const std::function<bool(const CLI::Response&)>& changed) {
        CLI::Response exact, listed;
        const bool told = test::eventually(
            [&] {
                exact = ask(true);
                listed = ask(false);
                return !exact.error && changed(exact) && listed.total < exact.total;
            },
            120s);
        EXPECT_TRUE(told) << exact.total << " and " << listed.total << ": " << testing::PrintToString(exact.paths)
                          << testing::PrintToString(listed.paths);
        EXPECT_EQ(listed.paths, exact.paths);
        EXPECT_EQ(exact.total, std::stoul(zarvo({"--count", "e"}).out)) << "a request that does not say is told all";
        return exact.paths;
    };
    const auto lists = [](const std::string& path) {
        return [path](const CLI::Response& answer) {
            return std::find(answer.paths.begin(), answer.paths.end(), path) != answer.paths.end();
        };
    };
    sameRows([](const CLI::Response&) { return true; });
    test::writeFile(home.dir() / "Documents/e-made.txt", "x");
    sameRows(lists("/Documents/e-made.txt"));
    fs::last_write_time(home.dir() / "Documents/e-7.txt", fs::file_time_type::clock::now());
    sameRows(lists("/Documents/e-7.txt"));
    fs::last_write_time(home.dir() / "Documents/e-9.txt",
                        fs::file_time_type::clock::now() + std::chrono::hours(24 * 400));
    sameRows([](const CLI::Response&) { return true; });
    fs::remove(home.dir() / "Documents/e-made.txt");
    sameRows([&](const CLI::Response& answer) { return !lists("/Documents/e-made.txt")(answer); });
    EXPECT_EQ(stop(SIGTERM), "exit 0");
}

// A search whose model call runs long (a runner that takes 70 s to reply, where the model's limit
// is 45 s) does not hold quitting up: the application ends at once, with the runner stopped and the
// index saved.
TEST_F(LiveApplication, QuitsAtOnceWhileASearchWaitsForTheModel) {
    test::TempDir bin, models;
    const fs::path runner = test::installFakeRunner(bin / "llama-server");
    const fs::path model = test::writeScript(models / "model.gguf", {{"replyDelayMs", 70'000}});
    test::ScopedEnv path("PATH", bin.str());
    test::ScopedEnv chosen("TOVRICK_MODEL_FILE", model.string());
    test::writeFile(home.dir() / "Documents/car-tax.pdf", "x");
    start();
    ASSERT_TRUE(serving()) << app->log();

    test::ProgramRun asked;
    std::thread tool([&] { asked = zarvo({"--ai", "car"}); });
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (test::runnerLog(model, "completion").empty() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(test::runnerLog(model, "completion").empty()) << app->log();

    const fs::path indexFile = home.dir() / ".local/share/Zarvo/index.bin";
    fs::remove(indexFile);
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(stop(SIGTERM), "exit 0") << app->log();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 20s) << "quitting waited for the model's limit";
    tool.join();
    EXPECT_EQ(asked.err, "zarvo: Zarvo closed the connection without answering\n");
    EXPECT_TRUE(test::nothingLeftOf(runner));
    EXPECT_TRUE(FileIndex::readFile(indexFile.string()));
}

// A disk mounted inside the home folder, outside the volume folders: its entries are found while
// it is mounted, in place of what the folder held, and the folder's own entries once it is gone.
class MountedDisk {
public:
    explicit MountedDisk(fs::path at) : at_(std::move(at)) {}
    ~MountedDisk() {
        if (mounted_) run({"/usr/bin/umount", "-l", at_.string()});
    }
    // Why no loop-mounted ext4 image can be had here; nothing when it is mounted.
    std::optional<std::string> mount(const fs::path& image, const fs::path& contents) {
        if (geteuid() != 0) return "needs root for a loop mount";
        if (!fs::exists("/dev/loop-control")) return "needs loop devices";
        if (!run({"/usr/sbin/mkfs.ext4", "-q", "-F", "-d", contents.string(), image.string(), "8M"}))
            return "needs mkfs.ext4";
        if (!run({"/usr/bin/mount", "-o", "loop", image.string(), at_.string()})) return "a loop mount failed";
        mounted_ = true;
        return std::nullopt;
    }
    bool unmount() {
        mounted_ = !run({"/usr/bin/umount", at_.string()});
        return !mounted_;
    }

private:
    static bool run(const std::vector<std::string>& argv) {
        const auto output = ChildProcess::run(argv, -1, 4096, 30s);
        return output.has_value();
    }
    const fs::path at_;
    bool mounted_ = false;
};

TEST_F(LiveApplication, ADiskMountedInsideTheHomeIsGraftedAndPrunedAsAVolumeIs) {
    const fs::path mountPoint = home.dir() / "usbmnt";
    test::writeFile(mountPoint / "own-3f9c.txt", "the folder's own");
    test::TempDir scratch;
    for (const char* file : {"Photos/usbholiday-3f9c.jpg", "Photos/beach-3f9c.jpg", "notes-3f9c.txt"})
        test::writeFile(scratch / "contents" / file, "x");
    start();
    ASSERT_TRUE(serving()) << app->log();
    const auto found = [&](const std::string& word) { return zarvo({word}).out; };
    // The time until the tool's answer for `word` is `wanted`; nothing when it never came.
    const auto until = [&](const std::string& word, const std::string& wanted) -> std::optional<double> {
        const auto from = std::chrono::steady_clock::now();
        if (!test::eventually([&] { return found(word) == wanted; }, 120s)) return std::nullopt;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    EXPECT_EQ(found("own-3f9c"), "/usbmnt/own-3f9c.txt\n");

    MountedDisk disk(mountPoint);
    if (const auto missing = disk.mount(scratch / "usb.img", scratch / "contents")) {
        stop(SIGTERM);
        GTEST_SKIP() << *missing;
    }
    const auto mounted = until("usbholiday-3f9c", "/usbmnt/Photos/usbholiday-3f9c.jpg\n");
    ASSERT_TRUE(mounted) << app->log();
    std::printf("the mounted disk's entries found after %.2f s\n", *mounted);
    EXPECT_EQ(found("3f9c"),
              "/usbmnt/notes-3f9c.txt\n/usbmnt/Photos/beach-3f9c.jpg\n/usbmnt/Photos/usbholiday-3f9c.jpg\n");
    // The disk's folders are watched like any other.
    test::writeFile(mountPoint / "Photos/later-3f9c.jpg", "x");
    EXPECT_TRUE(until("later-3f9c", "/usbmnt/Photos/later-3f9c.jpg\n"));

    ASSERT_TRUE(disk.unmount());
    const auto unmounted = until("3f9c", "/usbmnt/own-3f9c.txt\n");
    ASSERT_TRUE(unmounted) << found("3f9c");
    std::printf("the folder's own entries back after %.2f s\n", *unmounted);
    // The folder is watched again.
    test::writeFile(mountPoint / "after-3f9c.txt", "x");
    EXPECT_TRUE(until("after-3f9c", "/usbmnt/after-3f9c.txt\n"));
    EXPECT_EQ(stop(SIGTERM), "exit 0");
}

}  // namespace
}  // namespace zarvo
