/*
 * Tests that RunnerLeftovers::stop ends runners orphaned by an application that is gone and spares
 * the ones that merely resemble them. Real processes are started from a fake runner, and the tests
 * vary what tells a leftover apart: its executable, its arguments and its parent. Since stop
 * judges processes as it finds them, the helpers wait until each one shows the expected arguments
 * and parent before stop is called. The last test reaches the same clean-up through LlamaModel, at
 * the first start of a runner.
 */
#include "models/RunnerLeftovers.h"

#include <signal.h>
#include <sys/prctl.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "models/LlamaModel.h"
#include "platform/ChildProcess.h"
#include "platform/Processes.h"
#include "platform/SerialQueue.h"
#include "support/FakeRunner.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using std::chrono::milliseconds;
using test::isAlive;
using test::TempDir;

// Runners started the ways a leftover and its look-alikes come about: orphaned under a subreaper
// that is not Zarvo, under a shell named Zarvo that still runs, or as our own child.
class RunnerLeftoversTest : public ::testing::Test {
protected:
    RunnerLeftoversTest() {
        runner_ = test::installFakeRunner(dir_ / "bin/llama-server");
        model_ = test::writeScript(dir_ / "m.gguf", {{"neverReady", true}});
    }
    ~RunnerLeftoversTest() override {
        // Runners are killed before their parents are waited for: the shell named after the
        // application sits in "wait" until its runner ends, so the other order would use up the
        // ten seconds.
        for (const pid_t pid : started_) ::kill(pid, SIGKILL);
        for (const auto& parent : parents_) EXPECT_TRUE(parent->waitForEnd(10s));
        EXPECT_TRUE(test::nothingLeftOf(runner_));
    }

    std::vector<std::string> arguments(const std::filesystem::path& runner) const {
        return test::runnerArguments(runner, model_, test::unusedPort());
    }

    // Starts `arguments` in the background of a shell run as `parent` (with its own arguments in
    // front) and answers the runner's id once it runs the runner.
    pid_t startUnder(std::vector<std::string> parent, const std::string& afterwards,
                     const std::vector<std::string>& arguments) {
        // The number of runners started so far keeps the file names apart when one test starts
        // several.
        const std::string pidFile = (dir_ / ("pid" + std::to_string(started_.size()))).string();
        // The shell starts its own arguments in the background and writes the new id to the file.
        // The "sh" after the script fills $0; without it the runner's path would land there and be
        // missing from "$@".
        parent.insert(parent.end(), {"-c", "\"$@\" & echo $! > " + pidFile + afterwards, "sh"});
        parent.insert(parent.end(), arguments.begin(), arguments.end());
        auto shell = ChildProcess::Running::start(parent);
        EXPECT_TRUE(shell) << shell.error();
        if (!shell) return -1;
        parents_.push_back(std::move(*shell));
        pid_t pid = -1;
        // The file may still be missing or empty at first, hence the check for a positive id. The
        // arguments are compared too, because a new child still looks like the shell until it has
        // become the runner.
        EXPECT_TRUE(test::eventually([&] {
            std::ifstream(pidFile) >> pid;
            return pid > 0 && Processes::argumentsOf(pid) == arguments;
        }));
        started_.push_back(pid);
        return pid;
    }
    // Orphaned: the shell exits at once and the runner is handed to the keeper, a subreaper.
    pid_t startOrphan(const std::vector<std::string>& arguments) {
        const std::string keeper = (test::builtFakeRunner().parent_path() / "zarvo_orphan_keeper").string();
        const pid_t pid = startUnder({keeper, "/bin/sh"}, "", arguments);
        const pid_t keeperPid = parents_.back()->pid();
        // The runner passes to the keeper only when the shell has exited. Calling stop before that
        // would find it under its first parent.
        EXPECT_TRUE(test::eventually([&] { return Processes::parentOf(pid) == keeperPid; }));
        return pid;
    }
    pid_t startUnderZarvo(const std::vector<std::string>& arguments) {
        const auto shell = dir_ / "app" / RunnerLeftovers::applicationName;
        std::filesystem::create_directories(shell.parent_path());
        // The shell is copied, not linked, because a process run through a link shows the target
        // as its executable. An existing copy is kept, so the helper can be called twice in one
        // test.
        std::filesystem::copy_file("/bin/sh", shell, std::filesystem::copy_options::skip_existing);
        // The "wait" keeps the shell alive as the runner's parent; without it the runner would be
        // orphaned.
        const pid_t pid = startUnder({shell.string()}, "; wait", arguments);
        EXPECT_EQ(Processes::parentOf(pid), parents_.back()->pid());
        return pid;
    }
    // Whether the runner was signalled: it ends at once, or it is still there a while later.
    static bool endsSoon(pid_t pid) {
        // A runner that survives costs the full 300 milliseconds, while one that was stopped is
        // noticed as soon as it is gone.
        return test::eventually([&] { return !isAlive(pid); }, milliseconds(300));
    }

    TempDir dir_;
    std::filesystem::path runner_, model_;
    std::vector<std::shared_ptr<ChildProcess::Running>> parents_;
    std::vector<pid_t> started_;
};

TEST_F(RunnerLeftoversTest, AnOrphanWithExactlyOurArgumentsIsStoppedAndNoLookAlike) {
    const std::vector<std::string> ours = arguments(runner_);
    // The slots count from the executable at 0 in the order given by test::runnerArguments: 4 is
    // the address, 6 the port, 8 the layers, 10 the context size and 13 the number of slots. If
    // that order changes, the cases below must change with it.
    auto changed = [&](size_t slot, const std::string& value) {
        auto other = ours;
        other[slot] = value;
        return other;
    };
    auto without = [&](size_t slot) {
        auto other = ours;
        other.erase(other.begin() + static_cast<long>(slot));
        return other;
    };
    auto with = [&](const std::string& extra) {
        auto other = ours;
        other.push_back(extra);
        return other;
    };
    // Only the port may differ between leftovers, and it must be a plainly written number: the one
    // with a leading zero has the same value as ours and is still refused.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool leftover;
    } cases[] = {
        {"ours", ours, true},
        {"another port", changed(6, std::to_string(test::unusedPort())), true},
        {"all interfaces", changed(4, "0.0.0.0"), false},
        {"other layers", changed(8, "98"), false},
        {"a larger context", changed(10, "8192"), false},
        {"with the web pages", without(11), false},
        {"more slots", changed(13, "4"), false},
        {"one more option", with("--verbose"), false},
        {"a port with a leading zero", changed(6, "0" + ours[6]), false},
        {"a port that is no number", changed(6, "http"), false},
    };
    std::vector<pid_t> pids;
    // All ten run at once and stop is called a single time, so it has to pick both leftovers out
    // from among the look-alikes.
    for (const auto& c : cases) pids.push_back(startOrphan(c.arguments));
    RunnerLeftovers::stop(runner_.string());
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(endsSoon(pids[k]), cases[k].leftover);
    }
}

TEST_F(RunnerLeftoversTest, RunnersOfARunningZarvoOursAndOtherExecutablesAreLeftAlone) {
    const pid_t underZarvo = startUnderZarvo(arguments(runner_));
    auto started = ChildProcess::Running::start(arguments(runner_));
    ASSERT_TRUE(started) << started.error();
    const auto own = std::move(*started);
    const auto elsewhere = test::installFakeRunner(dir_ / "other/llama-server");
    const pid_t otherExecutable = startOrphan(arguments(elsewhere));
    // Right after its start the child may still show the test program as its executable; waiting
    // makes sure that stop sees a runner and spares it for its parent.
    ASSERT_TRUE(test::eventually([&] { return Processes::executableOf(own->pid()) == runner_.string(); }));

    RunnerLeftovers::stop(runner_.string());
    EXPECT_FALSE(endsSoon(underZarvo));
    EXPECT_FALSE(endsSoon(own->pid()));
    // This one is orphaned just like a leftover, but it runs a different file from the one stop
    // was given.
    EXPECT_FALSE(endsSoon(otherExecutable));
    // The test's own child is not in started_, so the fixture would not end it.
    own->terminate();
    EXPECT_TRUE(own->waitForEnd(10s));
    ::kill(otherExecutable, SIGKILL);
    // The fixture's destructor looks for processes of runner_ alone, so the second executable is
    // checked here.
    EXPECT_TRUE(test::nothingLeftOf(elsewhere));
}

TEST_F(RunnerLeftoversTest, TheRunnerLinkedOnPathIsKnownByItsTarget) {
    const auto link = dir_ / "path/llama-server";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(runner_, link);
    const pid_t orphan = startOrphan(arguments(runner_));
    // The orphan was started by its real path and stop is given the link, so the two match only if
    // the link is resolved first.
    RunnerLeftovers::stop(link.string());
    EXPECT_TRUE(endsSoon(orphan));
}

TEST_F(RunnerLeftoversTest, TheFirstStartOfARunStopsLeftoversOnceAndNoneAfter) {
    test::ScopedEnv path("PATH", runner_.parent_path().string());
    const pid_t before = startOrphan(arguments(runner_));
    LlamaModel::Timing fast;
    // Shorter times than a real runner needs, to keep two starts and a stop quick.
    fast.pollInterval = milliseconds(10);
    fast.stopGrace = milliseconds(500);
    const auto ready = test::writeScript(dir_ / "ready.gguf", json::object());
    {
        // Declared before the model that uses it, so it is destroyed after the model.
        SerialQueue idle("tovrick.test.llama");
        LlamaModel model(fast, TimerQueue::shared(), idle);
        const Cancellation never;
        // The first question starts a runner, and that start clears away the orphan from before.
        EXPECT_EQ(model.ask("s", "u", ready.string(), never), "yes");
        EXPECT_TRUE(endsSoon(before));
        const pid_t after = startOrphan(arguments(runner_));
        // Stopping the model makes the next question start a new runner. An orphan that appeared
        // in between survives this second start, which shows that the search for leftovers is not
        // repeated.
        model.stop();
        EXPECT_EQ(model.ask("s", "u", ready.string(), never), "yes");
        EXPECT_FALSE(endsSoon(after));
    }
}

}  // namespace
}  // namespace zarvo
