#include "platform/LoopbackHttp.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ChildProcess.h"
#include "support/FakeRunner.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using namespace std::chrono;
using nlohmann::json;
using test::TempDir;

// The fake runner on a port of its own, following `script`.
class LoopbackServer : public ::testing::Test {
protected:
    void serve(const json& script) {
        runner_ = test::installFakeRunner(dir_ / "llama-server");
        model_ = test::writeScript(dir_ / "m.gguf", script);
        port_ = test::unusedPort();
        auto started = ChildProcess::Running::start(test::runnerArguments(runner_, model_, port_));
        ASSERT_TRUE(started) << started.error();
        child_ = std::move(*started);
        // A reply of any status means that the runner listens. Only a TransportError is taken as
        // not ready yet and tried again.
        ASSERT_TRUE(test::eventually([&] {
            try {
                LoopbackHttp::get(port_, "/health", 1s);
                return true;
            } catch (const LoopbackHttp::TransportError&) {
                return false;
            }
        }));
    }
    void TearDown() override {
        // child_ is still null when the runner could not be started.
        if (child_) child_->terminate();
        child_.reset();
        EXPECT_TRUE(test::nothingLeftOf(runner_));
    }

    TempDir dir_;
    std::filesystem::path runner_, model_;
    uint16_t port_ = 0;
    std::shared_ptr<ChildProcess::Running> child_;
};

TEST_F(LoopbackServer, GetsAndPostsJsonWithStatusAndBody) {
    serve({{"content", "  answer\n"}, {"status", 500}});
    const auto health = LoopbackHttp::get(port_, "/health", 5s);
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(json::parse(health.body), json({{"status", "ok"}}));

    // Longer than curl's threshold for waiting on "100 Continue".
    const json body{{"messages", {{{"role", "user"}, {"content", std::string(5000, 'x')}}}}};
    const auto reply = LoopbackHttp::postJson(port_, "/v1/chat/completions", body.dump(), 5s);
    // An error status comes back in the reply with its body; it is not thrown.
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(json::parse(reply.body)["choices"][0]["message"]["content"], "  answer\n");
    const auto logged = test::runnerLog(model_, "completion");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["body"], body);
    EXPECT_EQ(logged[0]["contentType"], "application/json");
}

TEST_F(LoopbackServer, NoProxyIsAskedEvenWhenTheEnvironmentNamesOne) {
    // Nothing listens there: a request sent through it would fail. Set before the runner's threads
    // start.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(test::unusedPort());
    test::ScopedEnv http("http_proxy", proxy), all("ALL_PROXY", proxy), upper("HTTP_PROXY", proxy);
    test::ScopedEnv none("no_proxy", std::nullopt), noneUpper("NO_PROXY", std::nullopt);
    serve(json::object());
    EXPECT_EQ(LoopbackHttp::get(port_, "/health", 5s).status, 200);
}

TEST_F(LoopbackServer, ARedirectIsNotFollowed) {
    serve({{"status", 302}, {"headers", {{"Location", "/health"}}}, {"replyBody", "moved"}});
    // serve() has already asked for /health at least once, so the count is compared with itself
    // and not with zero. A redirect that was followed would add one.
    const size_t healthBefore = test::runnerLog(model_, "health").size();
    const auto reply = LoopbackHttp::postJson(port_, "/v1/chat/completions", "{}", 5s);
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.body, "moved");
    EXPECT_EQ(test::runnerLog(model_, "completion").size(), 1u);
    EXPECT_EQ(test::runnerLog(model_, "health").size(), healthBefore);
}

TEST_F(LoopbackServer, FailuresToGetAReplyAreTransportErrors) {
    serve({{"replyDelayMs", 30000}});
    const auto asked = steady_clock::now();
    EXPECT_THROW(LoopbackHttp::postJson(port_, "/v1/chat/completions", "{}", 300ms), LoopbackHttp::TransportError);
    // Far below the runner's delay of 30 s, so it was the 300 ms limit that ended the wait.
    EXPECT_LT(steady_clock::now() - asked, 5s);
    EXPECT_THROW(LoopbackHttp::get(test::unusedPort(), "/health", 1s), LoopbackHttp::TransportError);
}

TEST_F(LoopbackServer, AnOversizedReplyIsRefused) {
    // 17 << 20 is 17,825,792 bytes. Running out of time would throw the same TransportError, hence
    // the long limit of 30 s.
    serve({{"replyBytes", 17 << 20}});
    EXPECT_THROW(LoopbackHttp::postJson(port_, "/v1/chat/completions", "{}", 30s), LoopbackHttp::TransportError);
}

}  // namespace
}  // namespace zarvo
