/*
 * Runs real programs, many of them /bin/sh scripts, through ChildProcess and checks both the
 * answer the caller gets and what is left behind in the system. Three ways of starting are
 * covered: a run that is waited for, a detached start, and a Running handle that can be queried,
 * terminated and dropped. Often the child is the witness: it prints or logs what it finds, and the
 * test compares that with /proc or with its own state. Where a child must first reach some state,
 * the test polls for it, so machine speed matters little.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/FakeRunner.h"
#include "support/Outcome.h"
#include "support/TestSupport.h"

// Used by the one test that calls posix_spawn directly; POSIX leaves this declaration to the
// program.
extern char** environ;

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;
using namespace std::chrono;

TEST(ChildProcess, CapturesStandardOutputAndReadsTheGivenInput) {
    TempDir dir;
    writeFile(dir / "in.txt", "from stdin");
    // Close-on-exec, yet the child must still read it: run has to put it in place as descriptor 0,
    // which survives the exec.
    const int fd = ::open((dir / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // After the script, sh takes the next word as $0, so "x y" arriving whole shows that arguments
    // are not split. The oops on standard error must stay out of the collected text.
    const auto out =
        ChildProcess::run({"/bin/sh", "-c", "printf 'args:%s;' \"$0\"; cat; echo oops >&2", "x y"}, fd, 1000, 5s);
    ::close(fd);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdoutText, "args:x y;from stdin");
    EXPECT_FALSE(out->truncated);
}

TEST(ChildProcess, FailuresGiveNothing) {
    // What was printed before a bad exit is dropped: a nonzero status gives no result, not a
    // partial one.
    EXPECT_FALSE(ChildProcess::run({"/bin/sh", "-c", "echo partial; exit 2"}, -1, 1000, 5s));
    EXPECT_FALSE(ChildProcess::run({"/bin/sh", "-c", "kill -9 $$"}, -1, 1000, 5s));
    EXPECT_FALSE(ChildProcess::run({"/nonexistent/program"}, -1, 1000, 5s));
    EXPECT_FALSE(ChildProcess::run({}, -1, 1000, 5s));
}

TEST(ChildProcess, StandardInputDefaultsToNothing) {
    // cat copies until end of file, so -1 has to supply an input that ends at once; otherwise the
    // 5 s would run out and nothing would come back.
    const auto out = ChildProcess::run({"/bin/cat"}, -1, 1000, 5s);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdoutText, "");
}

TEST(ChildProcess, OutputBeyondTheCapStopsTheChild) {
    // yes never ends by itself, so the cap has to stop it. A line is 11 bytes: 9,090 lines make
    // 99,990, and the cut falls 10 bytes into the next one, at the exact byte.
    const auto out = ChildProcess::run({"/bin/sh", "-c", "yes 0123456789"}, -1, 100'000, 10s);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->truncated);
    EXPECT_EQ(out->stdoutText.size(), 100'000u);
}

// Left alone, either sleep would end with status 0 and give a result, so getting nothing shows the
// limit was applied, during the reading and also after the output has closed.
TEST(ChildProcess, AChildThatRunsTooLongIsKilled) {
    EXPECT_FALSE(ChildProcess::run({"/bin/sleep", "30"}, -1, 1000, 200ms));
    // Closing its output first does not buy it more time.
    EXPECT_FALSE(ChildProcess::run({"/bin/sh", "-c", "echo early; exec >&-; exec sleep 30"}, -1, 1000, 200ms));
}

TEST(ChildProcess, DescriptorsAboveTwoAreNotInherited) {
    TempDir dir;
    writeFile(dir / "f", "x");
    const int opened = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    // F_DUPFD picks the lowest free descriptor from 40 up, well away from the low numbers that sh
    // and ls open for themselves.
    const int fd = ::fcntl(opened, F_DUPFD, 40);  // deliberately without close-on-exec
    ::close(opened);
    ASSERT_GE(fd, 40);
    const auto out = ChildProcess::run({"/bin/sh", "-c", "ls /proc/self/fd | sort -n | tr '\\n' ' '"}, -1, 1000, 5s);
    ::close(fd);
    ASSERT_TRUE(out);
    // The spaces on both sides keep 40 from matching inside a longer number such as 140.
    EXPECT_EQ(out->stdoutText.find(" " + std::to_string(fd) + " "), std::string::npos) << out->stdoutText;
}

TEST(ChildProcess, SucceedsWhenTheProgramExitsCleanlyInTime) {
    // The shell's status is that of cat, which ends only if its input does.
    EXPECT_TRUE(ChildProcess::succeeds({"/bin/sh", "-c", "echo out; echo err >&2; cat"}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({"/bin/sh", "-c", "exit 3"}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({"/bin/sh", "-c", "kill -9 $$"}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({"/nonexistent/program"}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({"/bin/sleep", "30"}, 200ms));
}

TEST(ChildProcess, FindsProgramsOnlyInAbsolutePathFolders) {
    TempDir bin;
    writeFile(bin / "tool", "#!/bin/sh\n");
    ::chmod((bin / "tool").c_str(), 0755);
    writeFile(bin / "plain", "not executable");
    {
        // With the relative entry first, finding tool also shows that such an entry does not end
        // the search.
        ScopedEnv path("PATH", "relative:" + bin.str());
        EXPECT_EQ(ChildProcess::findOnPath("tool"), (bin / "tool").string());
        EXPECT_FALSE(ChildProcess::findOnPath("plain"));
        EXPECT_FALSE(ChildProcess::findOnPath("../tool"));
        // Joined to a folder, an empty name gives the folder itself, which exists and has execute
        // permission.
        EXPECT_FALSE(ChildProcess::findOnPath(""));
    }
    ScopedEnv none("PATH", std::nullopt);
    EXPECT_FALSE(ChildProcess::findOnPath("tool"));
}

// A file that is not there yet reads as empty text, which lets a test poll for it.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An opener may run the chosen application in the foreground for as long as it is open: it is
// started in a session of its own, not waited for, and reaped once it ends.
TEST(DetachedChild, IsNotWaitedForRunsInASessionOfItsOwnAndIsReaped) {
    TempDir dir;
    // The session is the sixth field of the stat line, hence five skipped names before it. The
    // script then loops until the file go appears, so the test decides when it ends.
    const std::string script = "read -r _ _ _ _ _ session _ < /proc/$$/stat; echo \"$$ $session\" > '" +
                               (dir / "started").string() + "'; while [ ! -e '" + (dir / "go").string() +
                               "' ]; do sleep 0.05; done";
    ASSERT_TRUE(ChildProcess::startDetached({"/bin/sh", "-c", script}));
    // The shell creates the file before echo fills it; the final newline shows that both numbers
    // are there.
    ASSERT_TRUE(test::eventually([&] { return fileText(dir / "started").ends_with("\n"); }));
    pid_t pid = 0;
    pid_t session = 0;
    std::istringstream(fileText(dir / "started")) >> pid >> session;
    EXPECT_EQ(session, pid) << "it leads a session of its own";
    EXPECT_NE(session, ::getsid(0));
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid)));  // still running: not stopped

    writeFile(dir / "go", "");
    // The test never waits for this child itself, so the entry can vanish only if it is reaped
    // elsewhere.
    EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }))
        << "ended and reaped: not even a zombie is left";
}

TEST(DetachedChild, AProgramThatCannotStartIsAFailure) {
    TempDir dir;
    writeFile(dir / "not-executable", "#!/bin/sh\n");
    // One path is missing and the next lacks execute permission: both errors must reach the
    // caller, though a detached child is not waited for.
    EXPECT_FALSE(ChildProcess::startDetached({(dir / "missing").string()}));
    EXPECT_FALSE(ChildProcess::startDetached({(dir / "not-executable").string()}));
    EXPECT_FALSE(ChildProcess::startDetached({}));
}

TEST(RunningChild, StartsWithNothingInheritedButTheNullDevice) {
    TempDir dir;
    const auto runner = test::installFakeRunner(dir / "llama-server");
    const auto model = test::writeScript(dir / "m.gguf", {{"neverReady", true}});
    // What the child must not inherit: a blocked signal, an ignored one and an open descriptor.
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR2, &ignore, &previous);
    const int opened = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
    const int leaked = ::fcntl(opened, F_DUPFD, 50);
    ::close(opened);

    auto started = ChildProcess::Running::start(test::runnerArguments(runner, model, test::unusedPort()));
    ::close(leaked);
    ::sigaction(SIGUSR2, &previous, nullptr);
    // Everything is put back before the result is asserted: a failing ASSERT leaves the test at
    // once, and later tests would inherit the blocked signal.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(started) << started.error();
    auto child = std::move(*started);
    ASSERT_TRUE(test::eventually([&] { return !test::runnerLog(model, "start").empty(); }));
    const auto start = test::runnerLog(model, "start").front();
    EXPECT_EQ(start["pid"], child->pid());
    EXPECT_EQ(start["fds"], nlohmann::json({0, 1, 2}));
    EXPECT_EQ(start["stdio"], nlohmann::json({"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(start["sigBlocked"], "0000000000000000");
    // Signals 32 and 33 belong to the C library, whose posix_spawn leaves them ignored in the new
    // program until that program's own C library claims them; the rest must be at their defaults.
    const uint64_t ignored = std::stoull(start["sigIgnored"].get<std::string>(), nullptr, 16);
    // Bit n - 1 stands for signal n, so bits 31 and 32 are masked out for signals 32 and 33. An
    // inherited SIGUSR2 would remain and fail this.
    EXPECT_EQ(ignored & ~((uint64_t{1} << 31) | (uint64_t{1} << 32)), 0u) << start["sigIgnored"];
    child->terminate();
    EXPECT_TRUE(child->waitForEnd(10s));
    EXPECT_TRUE(test::nothingLeftOf(runner));
}

TEST(RunningChild, AFailedStartSaysWhy) {
    TempDir dir;
    writeFile(dir / "plain", "not a program");
    // The reasons are the C library's texts for ENOENT, EACCES and EINVAL.
    const struct {
        std::vector<std::string> argv;
        std::string reason;
    } cases[] = {
        {{(dir / "missing").string()}, "No such file or directory"},
        {{(dir / "plain").string()}, "Permission denied"},
        {{}, "Invalid argument"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcomeOf(ChildProcess::Running::start(c.argv)), c.reason);
    }
}

TEST(RunningChild, AnEndedChildIsReapedAndNoLongerRuns) {
    auto started = ChildProcess::Running::start({"/bin/sh", "-c", "exit 3"});
    ASSERT_TRUE(started) << started.error();
    auto child = std::move(*started);
    // Status 3 is no failure here: waitForEnd tells only whether the child ended within the limit.
    ASSERT_TRUE(child->waitForEnd(10s));
    EXPECT_FALSE(child->isRunning());
    // Reaped: not even a zombie is left under its id.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child->pid())));
}

TEST(RunningChild, LeavesTheStatusesOfOtherChildrenAlone) {
    pid_t other = -1;
    char* const argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>("exit 7"), nullptr};
    ASSERT_EQ(::posix_spawn(&other, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    auto started = ChildProcess::Running::start({"/bin/sh", "-c", "exit 0"});
    ASSERT_TRUE(started) << started.error();
    auto child = std::move(*started);
    ASSERT_TRUE(child->waitForEnd(10s));
    int status = 0;
    // Had the handle waited for just any child, this status would be gone and waitpid would fail
    // with ECHILD.
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(RunningChild, TerminateEndsAChildAtOnceAndKillsOneThatIgnoresItAfterTheGrace) {
    TempDir dir;
    const auto runner = test::installFakeRunner(dir / "llama-server");
    const struct {
        bool ignoresTerm;
        milliseconds grace;
        milliseconds stillRunningAt;  // zero: ends well before the grace
    } cases[] = {{false, 30s, 0ms}, {true, 600ms, 300ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ignoresTerm);
        const auto model = test::writeScript(dir / "m.gguf", {{"neverReady", true}, {"ignoreTerm", c.ignoresTerm}});
        // Both cases share one log. A start entry left by the first would end the wait below
        // before the second child has set its signals up.
        std::filesystem::remove(dir / "m.gguf.log");
        auto started = ChildProcess::Running::start(test::runnerArguments(runner, model, test::unusedPort()));
        ASSERT_TRUE(started) << started.error();
        auto child = std::move(*started);
        // Terminated only once it has set its signals up, as a runner that has started.
        ASSERT_TRUE(test::eventually([&] { return !test::runnerLog(model, "start").empty(); }));
        // Read before the request, so the measured time cannot come out shorter than the grace.
        const auto asked = steady_clock::now();
        child->terminate(c.grace);
        if (c.stillRunningAt > 0ms) {
            // With a grace of 600 ms, the child must still run 300 ms after the request, so
            // terminate may not block until the end.
            EXPECT_FALSE(child->waitForEnd(c.stillRunningAt));
            EXPECT_TRUE(child->isRunning());
        }
        ASSERT_TRUE(child->waitForEnd(10s));
        // The 10 s bound lies well under the 30 s grace, so this child ended by the request and
        // not by the later kill.
        if (c.stillRunningAt == 0ms) EXPECT_LT(steady_clock::now() - asked, 10s);
        else EXPECT_GE(steady_clock::now() - asked, c.grace);
    }
    EXPECT_TRUE(test::nothingLeftOf(runner));
}

TEST(RunningChild, TheLastHandleGoingStopsTheChild) {
    TempDir dir;
    const auto runner = test::installFakeRunner(dir / "llama-server");
    const auto model = test::writeScript(dir / "m.gguf", {{"neverReady", true}});
    auto started = ChildProcess::Running::start(test::runnerArguments(runner, model, test::unusedPort()));
    ASSERT_TRUE(started) << started.error();
    // Moved, not copied, so that started keeps no handle and the reset drops the last one. No
    // start entry is awaited: the child may still be starting up.
    auto child = std::move(*started);
    child.reset();
    EXPECT_TRUE(test::nothingLeftOf(runner));
}

}  // namespace
}  // namespace zarvo
