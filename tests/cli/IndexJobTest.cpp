// Runs the built application's index job, as `make run` does, against a temporary tree in place
// of "/", with a temporary support folder.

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
#include <sstream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "index/FileIndex.h"
#include "support/TestSupport.h"

extern char** environ;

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

// In the job's process: mounts of its own, so that the test can change what the support folder
// lies on without touching the machine's.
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

class IndexJob : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir tree;
    test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
    test::ScopedEnv noHomeSwitch{"TOVRICK_HOME", std::nullopt};
    const fs::path supportFolder = home.dir() / ".local/share/Zarvo";
    const fs::path indexFile = supportFolder / "index.bin";

    void SetUp() override {
        test::writeFile(tree / "docs/report.txt", "report");
        fs::create_directories(tree / "busy");
    }

    // `prepare` runs in the job's process just before the job starts, with the support folder;
    // when it answers false the job does not start and the status is "exit 77".
    JobExit runJob(bool (*prepare)(const char* support) = nullptr) {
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
        for (const auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? "exit " + std::to_string(WEXITSTATUS(raw))
                                        : "signal " + std::to_string(WTERMSIG(raw));
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return {status, text.str()};
    }
};

// Worker threads still running when the job returned from main once read tables that the exit
// was destroying: a crash in about one run in three.
TEST_F(IndexJob, EndsCleanlyWithAWholeIndexWhileTheTreeKeepsChanging) {
#if defined(__SANITIZE_ADDRESS__)
    const int runs = 5;  // a run takes about 2 s under the sanitizers, 0.2 s optimised
#else
    const int runs = 50;
#endif
    Churn churn(tree / "busy");
    for (int run = 1; run <= runs; ++run) {
        const JobExit exit = runJob();
        ASSERT_EQ(exit.status, "exit 0") << "run " << run << ":\n" << exit.output;
        ASSERT_TRUE(FileIndex::readFile(indexFile.string())) << "run " << run;
    }
}

TEST_F(IndexJob, SaysWhenTheIndexCouldNotBeSavedAndFails) {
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
        const JobExit exit = runJob(c.prepare);
        if (exit.status == "exit 77") {
            notPossible += std::string(" ") + c.what + ";";
            continue;
        }
        EXPECT_EQ(exit.status, "exit 1") << exit.output;
        const std::string reason = "the index could not be saved to " + indexFile.string() + ": " +
                                   std::generic_category().message(c.error);
        EXPECT_NE(exit.output.find(reason), std::string::npos) << exit.output;
        EXPECT_EQ(exit.output.find("saved in"), std::string::npos) << exit.output;
    }
    // Once the folder is writable again the next run saves.
    fs::remove_all(supportFolder);
    const JobExit exit = runJob();
    EXPECT_EQ(exit.status, "exit 0") << exit.output;
    EXPECT_NE(exit.output.find("walked and saved"), std::string::npos) << exit.output;
    if (!notPossible.empty()) GTEST_SKIP() << "no mount namespace here for" << notPossible;
}

}  // namespace
}  // namespace zarvo
