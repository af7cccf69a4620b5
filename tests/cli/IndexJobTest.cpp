// Runs the built application's index job, as `make run` does, against a temporary tree in place
// of "/", with a temporary support folder.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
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

class IndexJob : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir tree;
    test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
    test::ScopedEnv noHomeSwitch{"TOVRICK_HOME", std::nullopt};
    const fs::path indexFile = home.dir() / ".local/share/Zarvo/index.bin";

    void SetUp() override {
        test::writeFile(tree / "docs/report.txt", "report");
        fs::create_directories(tree / "busy");
    }

    JobExit runJob() {
        const fs::path log = home.dir() / "job.log";
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
        std::string program = std::string(ZARVO_BINARY_DIR) + "/Zarvo";
        char* argv[] = {program.data(), nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out);
        if (spawned != 0) return {"not started: " + std::string(strerror(spawned)), ""};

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

}  // namespace
}  // namespace zarvo
