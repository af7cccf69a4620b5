/*
 * Runs LlamaModel against real child processes of a fake runner. A model file here is a script of
 * directions for that runner, and its path is also the key under which the runner's starts, health
 * checks and completions are logged. A test writes a script, asks through the model, then compares
 * the reply or error with the log. Idle time moves only by the manual clock, while loading,
 * timeouts and process ends take real time, hence the polling with eventually. The fixture ends
 * the model before it looks for leftover processes.
 */
#include "models/LlamaModel.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "models/AIModelChoice.h"
#include "models/AISearchError.h"
#include "platform/LoopbackHttp.h"
#include "platform/SerialQueue.h"
#include "support/FakeRunner.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using namespace std::chrono;
using nlohmann::json;
using test::isAlive;
using test::runnerLog;
using test::ScopedEnv;
using test::TempDir;

// Expected for a runner that ends before it is ready, whether by itself or because stop() was
// called during loading.
constexpr char couldNotLoad[] = "The model couldn't be loaded. The file may not be a GGUF model.";
constexpr char tooLong[] = "The model took too long to load.";

// The fake runner as the only llama-server on PATH, a model on a manual clock for the idle timer,
// and short polls so that loading takes moments.
class LlamaModelTest : public ::testing::Test {
protected:
    LlamaModelTest() {
        // Runners that end leave their own children (the impostor) to us rather than to init.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The runner must be in place before the first request; constructing the model does not
        // need it, as the test that removes it again shows.
        runner_ = test::installFakeRunner(bin_ / "llama-server");
        model_.emplace(timing(), timers_, idle_);
    }
    // The model goes first, since its runner is still a live process until then. The check uses
    // EXPECT because a fatal assertion returns from the function, which gtest does not support in
    // a destructor.
    ~LlamaModelTest() override {
        model_.reset();
        EXPECT_TRUE(test::nothingLeftOf(runner_))
            << "a runner or a zombie outlived the test: " << ::testing::PrintToString(test::processesRunning(runner_))
            << ::testing::PrintToString(test::zombieChildren());
    }

    // With 240 polls, the 10 ms interval bounds loading at roughly 2.4 seconds plus the time the
    // polls take. Scripts that load successfully have to stay well below that.
    static LlamaModel::Timing timing() {
        LlamaModel::Timing fast;
        fast.pollInterval = milliseconds(10);
        fast.requestTimeout = milliseconds(10'000);
        fast.healthTimeout = milliseconds(2'000);
        // Longer than the 300 ms load of the runner that ignores the stop request, so that it does
        // become ready within its grace. A shorter grace would kill it first and leave that case
        // untested.
        fast.stopGrace = milliseconds(500);
        return fast;
    }

    // The returned path serves both as the model file to ask and as the name to pass to runnerLog.
    std::string script(const std::string& name, const json& directions) {
        return test::writeScript(dir_ / name, directions).string();
    }
    std::string ask(const std::string& modelFile) { return model_->ask("system text", "user text", modelFile, never_); }
    // Advances the idle clock; a timer that fell due has run once this returns.
    void idleFor(Duration time) {
        clock_.advance(time);
        // The queue is serial, so this empty block finishes only after the blocks queued before
        // it.
        idle_.sync([] {});
    }
    // Index 6 is the value after "--port": the runner, "-m", the model, "--host" and the address
    // come before the flag.
    static int port(const json& start) { return std::stoi(start["argv"][6].get<std::string>()); }

    test::TempHome home_;
    TempDir bin_, dir_;
    ScopedEnv path_{"PATH", bin_.str()};
    std::filesystem::path runner_;
    // Declaration order matters: the queue of timers refers to the clock, and the model uses both
    // timers_ and idle_. Members are destroyed in reverse, so each outlives its users.
    ManualClock clock_;
    TimerQueue timers_{clock_};
    SerialQueue idle_{"tovrick.test.llama"};
    const Cancellation never_;
    // Optional so that the destructor can end it early and a test can replace it with one that has
    // other timings.
    std::optional<LlamaModel> model_;
};

TEST_F(LlamaModelTest, TheFirstRequestStartsTheRunnerWaitsUntilItIsReadyAndAsks) {
    // Loading for 200 ms spans several 10 ms polls, which is what makes at least two health checks
    // certain enough to expect.
    const std::string model = script("first.gguf", {{"loadMs", 200}, {"content", "  Yes.\n"}});
    EXPECT_FALSE(model_->isReady());
    EXPECT_EQ(model_->ask("be brief", "is it?", model, never_), "  Yes.\n") << "returned as it stands";
    EXPECT_TRUE(model_->isReady());

    const auto starts = runnerLog(model, "start");
    ASSERT_EQ(starts.size(), 1u);
    // The port differs from run to run, so it is read from the log and put into the expected
    // arguments.
    const int port = LlamaModelTest::port(starts[0]);
    EXPECT_EQ(starts[0]["argv"],
              json({runner_.string(), "-m", model, "--host", "127.0.0.1", "--port", std::to_string(port), "-ngl", "99",
                    "-c", "4096", "--no-webui", "--parallel", "1"}));
    EXPECT_GT(port, 0);
    EXPECT_GE(runnerLog(model, "health").size(), 2u) << "asked again while the model loaded";

    const auto completions = runnerLog(model, "completion");
    ASSERT_EQ(completions.size(), 1u);
    const json& body = completions[0]["body"];
    EXPECT_EQ(
        body,
        json({{"messages", {{{"role", "system"}, {"content", "be brief"}}, {{"role", "user"}, {"content", "is it?"}}}},
              {"temperature", 0},
              {"max_tokens", 40},
              {"chat_template_kwargs", {{"enable_thinking", false}}}}));
    // The json comparison above treats 0 and 0.0 as equal, so the integer type needs its own
    // check.
    EXPECT_TRUE(body["temperature"].is_number_integer());
    EXPECT_TRUE(body["max_tokens"].is_number_integer());
    EXPECT_EQ(completions[0]["contentType"], "application/json");
}

TEST_F(LlamaModelTest, ARunnerThatIsReadyOnlyGetsTheCompletion) {
    const std::string model = script("m.gguf", json::object());
    ask(model);
    // How many polls the first load takes depends on the machine; what counts is that later
    // requests add none.
    const size_t healthChecks = runnerLog(model, "health").size();
    ask(model);
    ask(model);
    EXPECT_EQ(runnerLog(model, "start").size(), 1u);
    EXPECT_EQ(runnerLog(model, "health").size(), healthChecks);
    EXPECT_EQ(runnerLog(model, "completion").size(), 3u);
}

TEST_F(LlamaModelTest, TheRunnerIsStoppedTenMinutesAfterTheLastReplyAndStartedAgainWhenNeeded) {
    const std::string model = script("m.gguf", json::object());
    ask(model);
    const pid_t first = runnerLog(model, "start").back()["pid"];
    idleFor(seconds(300));
    ask(model);  // every reply re-arms the timer
    // Now 899 seconds after the first reply but 599 after the second, so the runner must still be
    // there. Two more seconds make 601 and pass the ten minutes.
    idleFor(seconds(599));
    EXPECT_TRUE(model_->isReady());
    EXPECT_TRUE(isAlive(first));
    idleFor(seconds(2));
    EXPECT_TRUE(test::eventually([&] { return !model_->isReady() && !isAlive(first); }));
    EXPECT_TRUE(test::nothingLeftOf(runner_));

    EXPECT_EQ(ask(model), "yes");
    EXPECT_EQ(runnerLog(model, "start").size(), 2u);
}

TEST_F(LlamaModelTest, AnotherModelFileReplacesTheRunner) {
    const std::string first = script("first.gguf", json::object());
    // The long load leaves a wide gap between the logged start and readiness, in which the model
    // can be seen as not ready.
    const std::string second = script("second.gguf", {{"loadMs", 1500}, {"content", "second"}});
    ask(first);
    const pid_t firstRunner = runnerLog(first, "start").back()["pid"];
    // Returns without waiting for the load. The later ask joins this launch, which is why the
    // second file shows a single start.
    model_->warmUp(second);
    ASSERT_TRUE(test::eventually([&] { return !runnerLog(second, "start").empty(); }));
    EXPECT_FALSE(model_->isReady()) << "ready before the new runner answered";
    EXPECT_TRUE(test::eventually([&] { return !isAlive(firstRunner); }));
    EXPECT_EQ(ask(second), "second");
    EXPECT_TRUE(model_->isReady());
    EXPECT_EQ(runnerLog(second, "start").size(), 1u);
    EXPECT_EQ(runnerLog(first, "start").size(), 1u);
}

TEST_F(LlamaModelTest, ARunnerThatEndsWhileLoadingMeansTheFileIsNoModel) {
    const std::string notAModel = (dir_ / "notes.gguf").string();
    test::writeFile(notAModel, "just some text\n");
    const std::string exits = script("exits.gguf", {{"neverReady", true}, {"exitDuringLoadMs", 100}});
    // The first file holds no directions at all, the second makes the runner exit 100 ms into
    // loading. Both must lead to the same sentence.
    for (const std::string& model : {notAModel, exits}) {
        SCOPED_TRACE(model);
        try {
            ask(model);
            ADD_FAILURE() << "answered";
        } catch (const AISearchError& error) {
            EXPECT_EQ(error.kind(), AISearchError::Case::unavailable);
            EXPECT_EQ(error.errorDescription(), couldNotLoad);
        }
        EXPECT_FALSE(model_->isReady());
    }
}

TEST_F(LlamaModelTest, AModelThatNeverLoadsIsStoppedAfter240PollsAndTriedAfreshNextTime) {
    const std::string model = script("slow.gguf", {{"neverReady", true}});
    size_t pollsBefore = 0;
    // The second round shows that a timeout is not remembered: the same file gets a new runner and
    // a new set of polls.
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        const auto started = std::chrono::steady_clock::now();
        try {
            ask(model);
            ADD_FAILURE() << "answered";
        } catch (const AISearchError& error) {
            EXPECT_EQ(error.errorDescription(), tooLong);
        }
        // 239 pauses between 240 polls; a loaded machine only makes it longer.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 239 * milliseconds(10));
        EXPECT_EQ(runnerLog(model, "start").size(), attempt);
        // Polls before the runner listens are refused and never reach its log.
        const size_t polls = runnerLog(model, "health").size();
        // The log keeps growing over both rounds, so the limit is 240 after the first and 480
        // after the second.
        EXPECT_LE(polls, 240 * attempt);
        EXPECT_GT(polls, pollsBefore) << "the fresh runner was not polled";
        pollsBefore = polls;
        EXPECT_TRUE(test::nothingLeftOf(runner_)) << "the runner was not stopped";
    }
}

TEST_F(LlamaModelTest, ErrorRepliesAndRepliesThatHoldNoAnswerAreBadRepliesAndNotJsonIsADecodingError) {
    // Three groups: a status that is no success is a bad reply even when the body would pass as an
    // answer; valid JSON of the wrong shape is one too; a body that is not JSON lets the parser's
    // own exception through.
    const struct {
        const char* name;
        json directions;
        bool decodingError;
    } cases[] = {
        {"error 500", {{"status", 500}, {"replyBody", R"({"error":{"code":500,"message":"boom"}})"}}, false},
        {"error 503 shaped like an answer", {{"status", 503}, {"content", "yes"}}, false},
        {"error 400 shaped like an answer", {{"status", 400}, {"content", "yes"}}, false},
        {"redirect shaped like an answer", {{"status", 302}, {"headers", {{"Location", "/health"}}}}, false},
        {"not an object", {{"replyBody", "[1]"}}, false},
        {"no choices", {{"replyBody", R"({"choices":[]})"}}, false},
        {"choice not an object", {{"replyBody", R"({"choices":["yes"]})"}}, false},
        {"no message", {{"replyBody", R"({"choices":[{"text":"yes"}]})"}}, false},
        {"content a number", {{"replyBody", R"({"choices":[{"message":{"content":7}}]})"}}, false},
        {"content null", {{"replyBody", R"({"choices":[{"message":{"content":null}}]})"}}, false},
        {"not json", {{"replyBody", "<html>busy</html>"}}, true},
        {"empty", {{"replyBody", ""}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file and so replaces the runner of the case before.
        const std::string model = script(std::string(c.name) + ".gguf", c.directions);
        if (c.decodingError) {
            EXPECT_THROW(ask(model), json::parse_error);
        } else {
            try {
                ask(model);
                ADD_FAILURE() << "answered";
            } catch (const AISearchError& error) {
                EXPECT_EQ(error.kind(), AISearchError::Case::badReply);
            }
        }
    }
    // A reply, even an unreadable one, re-arms the idle timer.
    idleFor(seconds(601));
    EXPECT_TRUE(test::eventually([&] { return !model_->isReady(); }));
    EXPECT_TRUE(test::nothingLeftOf(runner_));
}

TEST_F(LlamaModelTest, AlternativesAreAskedUnderTheirSchemaAndReadFromTheAnswer) {
    const std::string model =
        script("m.gguf", {{"content", "```json\n{\"Invoice\": [\"bill\", \"receipt\"], \"car\": \"auto\"}\n```"}});
    const std::vector<std::string> words{"invoice", "car"};
    const Alternatives found = model_->alternatives(words, "the car invoice", model, never_);
    // The code fence is stripped and "Invoice" is matched to the asked word regardless of case.
    // The value for "car" is a string instead of a list, so that word stays with no alternatives.
    EXPECT_EQ(found, (Alternatives{{"invoice", {"bill", "receipt"}}, {"car", {}}}));

    const auto completions = runnerLog(model, "completion");
    ASSERT_EQ(completions.size(), 1u);
    const json& body = completions[0]["body"];
    EXPECT_EQ(body["messages"],
              json({{{"role", "system"}, {"content", std::string(AIPrompt::alternativesInstructions)}},
                    {{"role", "user"}, {"content", AIPrompt::request(words, "the car invoice")}}}));
    EXPECT_EQ(body["max_tokens"], 200);
    EXPECT_EQ(body["temperature"], 0);
    EXPECT_EQ(body["chat_template_kwargs"], json({{"enable_thinking", false}}));
    EXPECT_EQ(body["response_format"],
              json({{"type", "json_schema"},
                    {"json_schema", {{"name", "alternatives"}, {"schema", AIPrompt::schema(words)}}}}));

    // The reply itself is valid JSON here and only its content is prose. That makes it a bad
    // reply, unlike a body that cannot be parsed.
    const std::string prose = script("prose.gguf", {{"content", "Sure, here you go: bill, receipt."}});
    try {
        model_->alternatives(words, "the car invoice", prose, never_);
        ADD_FAILURE() << "answered";
    } catch (const AISearchError& error) {
        EXPECT_EQ(error.kind(), AISearchError::Case::badReply);
    }
}

TEST_F(LlamaModelTest, ConcurrentFirstRequestsShareOneLaunch) {
    // Loading for 300 ms gives the other threads time to arrive while the first launch is still
    // under way.
    const std::string model = script("m.gguf", {{"loadMs", 300}});
    std::vector<std::thread> askers;
    std::atomic<int> answered{0};
    for (int k = 0; k < 4; ++k)
        askers.emplace_back([&] {
            if (ask(model) == "yes") ++answered;
        });
    for (auto& asker : askers) asker.join();
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(runnerLog(model, "start").size(), 1u);
    EXPECT_EQ(runnerLog(model, "completion").size(), 4u);
}

TEST_F(LlamaModelTest, AModelChangeWhileARequestRunsEndsThatRequest) {
    // The delay exceeds the request timeout of 10 seconds, so this request cannot succeed by
    // waiting.
    const std::string slow = script("slow.gguf", {{"replyDelayMs", 20'000}});
    const std::string other = script("other.gguf", {{"content", "other"}});
    std::atomic<bool> transportFailed{false};
    std::thread waiting([&] {
        try {
            ask(slow);
        } catch (const LoopbackHttp::TransportError&) {
            transportFailed = true;
        }
    });
    // The change must come while the request is in flight; the logged completion proves that the
    // runner has received it.
    ASSERT_TRUE(test::eventually([&] { return !runnerLog(slow, "completion").empty(); }));
    const auto started = steady_clock::now();
    EXPECT_EQ(ask(other), "other");
    waiting.join();
    EXPECT_TRUE(transportFailed);
    // The request's own timeout raises the same exception after 10 seconds. Ending sooner shows
    // that replacing the runner broke the connection.
    EXPECT_LT(steady_clock::now() - started, seconds(10)) << "the request waited for its reply instead";
    EXPECT_TRUE(model_->isReady());
}

TEST_F(LlamaModelTest, ARunnerThatDiedIsNoticedByTheNextRequest) {
    const std::string model = script("m.gguf", {{"dieAfterRequests", 1}});
    ask(model);
    const pid_t first = runnerLog(model, "start").back()["pid"];
    // The request that meets the dead runner fails and is not repeated for the caller; only the
    // one after it starts a new process.
    EXPECT_THROW(ask(model), LoopbackHttp::TransportError);
    // Gone and reaped: a process still tearing down its threads holds its sockets a moment longer.
    ASSERT_TRUE(test::eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(first)); }));
    EXPECT_EQ(ask(model), "yes");
    EXPECT_EQ(runnerLog(model, "start").size(), 2u);
}

TEST_F(LlamaModelTest, ARunnerThatHangsRunsIntoTheRequestTimeOut) {
    LlamaModel::Timing shortWait = timing();
    shortWait.requestTimeout = milliseconds(300);
    // Replaces the fixture's model before any request, so no runner has to be stopped. The 300 ms
    // timeout then meets a reply held back for 60 seconds.
    model_.emplace(shortWait, timers_, idle_);
    const std::string model = script("hangs.gguf", {{"replyDelayMs", 60'000}});
    const auto started = steady_clock::now();
    EXPECT_THROW(ask(model), LoopbackHttp::TransportError);
    EXPECT_LT(steady_clock::now() - started, seconds(10));
}

TEST_F(LlamaModelTest, ACancelledWaitForLoadingLeavesTheRunnerLoading) {
    const std::string model = script("slow.gguf", {{"neverReady", true}});
    Cancellation cancellation;
    std::thread canceller([&] {
        // Three logged health checks mean that the request is inside its wait for loading, so the
        // cancellation hits that wait and not the launch.
        test::eventually([&] { return runnerLog(model, "health").size() >= 3; });
        cancellation.cancel();
    });
    EXPECT_THROW(model_->ask("s", "u", model, cancellation), Cancelled);
    canceller.join();
    const pid_t runner = runnerLog(model, "start").back()["pid"];
    EXPECT_TRUE(isAlive(runner));
    model_->stop();
    EXPECT_TRUE(test::eventually([&] { return !isAlive(runner); }));
}

TEST_F(LlamaModelTest, StoppingARunnerWhileItLoadsFailsTheRequestWaitingForIt) {
    // One ends at once; the other ignores the request, finishes loading within its grace and answers.
    for (const bool ignoresTerm : {false, true}) {
        SCOPED_TRACE(ignoresTerm);
        const std::string model =
            script(ignoresTerm ? "stubborn.gguf" : "plain.gguf", {{"loadMs", 300}, {"ignoreTerm", ignoresTerm}});
        std::thread stopper([&] {
            // Stopping only after a health check has been logged makes sure there is a loading
            // runner to stop.
            test::eventually([&] { return !runnerLog(model, "health").empty(); });
            model_->stop();
        });
        try {
            ask(model);
            ADD_FAILURE() << "answered through a stopped runner";
        } catch (const AISearchError& error) {
            EXPECT_EQ(error.errorDescription(), couldNotLoad);
        }
        stopper.join();
        // The stubborn runner is ready after 300 ms of its 500 ms grace and could have answered.
        // The waiting request must not take that as success.
        EXPECT_TRUE(runnerLog(model, "completion").empty());
        EXPECT_FALSE(model_->isReady());
    }
}

TEST_F(LlamaModelTest, WithoutARunnerOrWhenItCannotStartTheSentenceSaysSo) {
    const std::string model = script("m.gguf", json::object());
    // The model already exists at this point, so the failure shows that the runner is looked up
    // when it is needed.
    std::filesystem::remove(runner_);
    try {
        ask(model);
        ADD_FAILURE() << "answered";
    } catch (const AISearchError& error) {
        EXPECT_EQ(error.errorDescription(), ModelSentence::runnerMissing);
    }
    // Executable, but its interpreter does not exist.
    test::writeFile(runner_, "#!/nonexistent/interpreter\n");
    ::chmod(runner_.c_str(), 0755);
    try {
        ask(model);
        ADD_FAILURE() << "answered";
    } catch (const AISearchError& error) {
        // The file is there, but the system reports a missing script interpreter with the same
        // error as a missing file.
        EXPECT_EQ(error.errorDescription(), "The model runner couldn't start: No such file or directory");
    }
    EXPECT_FALSE(model_->isReady());
}

TEST_F(LlamaModelTest, ARunnerThatDoesNotOwnItsPortIsStoppedBeforeAnyRequest) {
    // Another process, started by the runner, answers on the port. A health check alone would look
    // fine, so ownership of the port has to be settled before a prompt is sent.
    const std::string model = script("impostor.gguf", {{"impostor", true}});
    try {
        ask(model);
        ADD_FAILURE() << "answered through a port the runner does not hold";
    } catch (const AISearchError& error) {
        EXPECT_THAT(error.errorDescription(), ::testing::StartsWith("The model runner couldn't start: "));
    }
    EXPECT_TRUE(runnerLog(model, "completion").empty());
    EXPECT_FALSE(model_->isReady());
    // The impostor ends with the runner and comes to us to be reaped.
    ASSERT_TRUE(test::eventually([&] { return !runnerLog(model, "impostor").empty(); }));
    const pid_t impostor = runnerLog(model, "impostor").front()["pid"];
    // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has been
    // reaped. It works on this grandchild only because the fixture made the test process a
    // subreaper.
    EXPECT_TRUE(test::eventually([&] { return ::waitpid(impostor, nullptr, WNOHANG) == impostor; }));
}

TEST_F(LlamaModelTest, StoppingKillsARunnerThatIgnoresTheRequestAfterTheGrace) {
    const std::string model = script("stubborn.gguf", {{"ignoreTerm", true}});
    ask(model);
    const pid_t runner = runnerLog(model, "start").back()["pid"];
    // Taken before the stop, so the measured span covers the whole grace.
    const auto stopped = std::chrono::steady_clock::now();
    model_->stop();
    EXPECT_FALSE(model_->isReady());
    EXPECT_TRUE(test::eventually([&] { return !isAlive(runner); }));
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, timing().stopGrace) << "the grace was not given";

    // Before exit the stop waits for the end, also of a runner replaced moments ago.
    const std::string other = script("other.gguf", json::object());
    // This runner ignores the stop request, so it is still within its grace when the other has
    // answered and stopBeforeExit is called.
    ask(model);
    ask(other);
    model_->stopBeforeExit();
    // Checked once and without polling: the processes have to be gone when the call returns.
    EXPECT_TRUE(test::processesRunning(runner_).empty());
}

TEST(LlamaModelPort, IsOneTheSystemGivesOutOrAFallbackInItsRange) {
    const uint16_t port = LlamaModel::freePort();
    EXPECT_GT(port, 0);
    // Without room for a socket the system gives no port.
    const auto withoutDescriptors = [] {
        // A limit of 0 keeps the process from opening any new descriptor. It holds for the whole
        // process, so this runs in the child of a death test, which reports through its exit code:
        // 0 for a port from 47000 to 48999.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_NOFILE, &none);
        const uint16_t fallback = LlamaModel::freePort();
        ::_exit(fallback >= 47000 && fallback < 49000 ? 0 : 1);
    };
    EXPECT_EXIT(withoutDescriptors(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zarvo
