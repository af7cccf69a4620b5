// The command socket in process: the server on a temporary support folder, raw clients that send
// exactly the bytes a case needs, and the built tool asking it.

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/CommandLineTool.h"
#include "cli/CommandServer.h"
#include "cli/CommandSocket.h"
#include "app/AppModel.h"
#include "index/FileIndex.h"
#include "index/IndexKeeper.h"
#include "platform/ParallelChunks.h"
#include "platform/RequestLoad.h"
#include "platform/Paths.h"
#include "search/ContentFixtures.h"
#include "search/IndexedTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

namespace zarvo {

struct AppModelProbe {
    // As the look at the folders without a watch tells it.
    static void setLiveUpdatesLimited(AppModel& model, bool limited) { model.keeper().setLiveUpdatesLimited(limited); }
    // As a full build after lost events tells it, with the index beside the walk.
    static void setCatchingUp(AppModel& model, bool catchingUp) {
        model.keeper().setState(catchingUp ? IndexState::scanning(0, true, true) : IndexState::ready());
    }
};

}  // namespace zarvo

namespace zarvo::CLI {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

UniqueFd connectTo(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
    // A test that goes wrong fails instead of hanging.
    setSocketTimeout(fd.get(), SO_RCVTIMEO, 20s);
    return fd;
}

// Everything the server sent until it closed; nothing when it closed without a byte.
std::optional<std::string> readToEnd(int fd) {
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    if (got.empty()) return std::nullopt;
    return got;
}

std::optional<std::string> talk(const std::string& path, const std::string& bytes, bool halfClose = false) {
    const UniqueFd fd = connectTo(path);
    if (!fd) return "(no connection)";
    sendAll(fd.get(), bytes);
    if (halfClose) ::shutdown(fd.get(), SHUT_WR);
    return readToEnd(fd.get());
}

std::string requestLine(const std::string& words) { return encode(Request{words, false, false}) + "\n"; }

// A socket file with a listener behind it that never accepts: connecting works, nobody answers.
UniqueFd silentListener(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
    if (::listen(fd.get(), 8) != 0) return UniqueFd();
    return fd;
}

std::set<std::string> threadNames() {
    std::set<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name = test::readWhole(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.insert(name);
    }
    return names;
}

// The threads of this process named `name` that run below the priority `niceness`.
size_t threadsBelow(const std::string& name, int niceness) {
    size_t below = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (test::readWhole(task.path() / "comm") != name + "\n") continue;
        std::istringstream fields(test::readWhole(task.path() / "stat"));
        std::string field;
        std::getline(fields, field, ')');
        int k = 3;
        for (; k <= 19 && fields >> field; ++k) {}  // from the state, field 3, to the nice value, field 19
        // A thread that ended meanwhile has nothing left to read.
        if (k == 20 && std::stoi(field) > niceness) ++below;
    }
    return below;
}

// A request sent while others hold the workers, once its answer has come (within 20 s).
UniqueFd askedWhileHeld(const std::string& path, const std::string& words) {
    UniqueFd client = connectTo(path);
    sendAll(client.get(), requestLine(words));
    pollfd answered{client.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&answered, 1, 20'000), 1) << words;
    return client;
}

size_t openDescriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// One thread of this process as the kernel tells of it, read through descriptors opened once, so
// that it can be watched while the process has no descriptor to spare.
class ThreadWatch {
public:
    explicit ThreadWatch(const std::string& name) {
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            if (test::readWhole(task.path() / "comm") != name + "\n") continue;
            status_.reset(::open((task.path() / "status").c_str(), O_RDONLY | O_CLOEXEC));
            syscall_.reset(::open((task.path() / "syscall").c_str(), O_RDONLY | O_CLOEXEC));
        }
    }
    explicit operator bool() const { return status_ && syscall_; }

    // How often it has gone to sleep.
    long sleeps() const {
        const std::string text = "\n" + read(status_);
        const size_t at = text.find("\nvoluntary_ctxt_switches:");
        return at == std::string::npos ? -1 : std::atol(text.c_str() + at + std::strlen("\nvoluntary_ctxt_switches:"));
    }
    // Whether it waits in poll(2).
    bool polling() const {
        const long call = std::atol(read(syscall_).c_str());
#ifdef SYS_poll
        if (call == SYS_poll) return true;
#endif
        return call == SYS_ppoll;
    }

private:
    static std::string read(const UniqueFd& file) {
        char text[4096];
        const ssize_t got = ::pread(file.get(), text, sizeof text, 0);
        return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
    }

    UniqueFd status_, syscall_;
};

class CommandSocket : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScopedEnv noRoot{"TOVRICK_INDEX_ROOT", std::nullopt};
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv region{"TOVRICK_REGION", "US"};
    const std::string path = socketPath();

    std::mutex receivedLock;
    std::vector<Request> received;

    // Paths: the words; a hint when described; an error when "ai" is set.
    Response echo(const Request& request) {
        {
            std::lock_guard guard(receivedLock);
            received.push_back(request);
        }
        Response response;
        response.paths = {request.words};
        if (request.describe) response.hint = "described";
        if (request.ai) response.error = "ai";
        return response;
    }

    CommandServer::Options options(std::function<Response(const Request&)> answer = nullptr) {
        if (!answer) answer = [this](const Request& request) { return echo(request); };
        return options(
            [answer = std::move(answer)](const Request& request, const StopToken&) { return answer(request); });
    }
    CommandServer::Options options(std::function<Response(const Request&, const StopToken&)> answer) {
        CommandServer::Options options;
        options.socketPath = path;
        options.answer = std::move(answer);
        return options;
    }

    Expected<std::unique_ptr<CommandServer>> serve(std::function<Response(const Request&)> answer = nullptr) {
        return CommandServer::start(options(std::move(answer)));
    }

    size_t receivedCount() {
        std::lock_guard guard(receivedLock);
        return received.size();
    }
    // A copy taken under the lock: a server's worker may be adding the next request meanwhile.
    Request lastReceived() {
        std::lock_guard guard(receivedLock);
        return received.empty() ? Request{} : received.back();
    }
};

TEST_F(CommandSocket, OneLineEachWay) {
    const auto server = serve();
    ASSERT_TRUE(server);
    const struct {
        const char* label;
        std::string bytes;
        bool halfClose;
        std::optional<std::string> reply;
    } cases[] = {
        {"plain request",
         R"({"words":"tax","describe":false,"ai":false})"
         "\n",
         false, "{\"paths\":[\"tax\"]}\n"},
        {"further bytes ignored",
         R"({"words":"tax","describe":false,"ai":false})"
         "\n"
         R"({"words":"other")",
         false, "{\"paths\":[\"tax\"]}\n"},
        {"no line feed, then the write side shut", R"({"words":"tax","describe":false,"ai":false})", true,
         "{\"paths\":[\"tax\"]}\n"},
        {"every field crosses, extra keys ignored",
         R"({"ai":true,"extra":[1],"describe":true,"words":"x y"})"
         "\n",
         false, "{\"error\":\"ai\",\"hint\":\"described\",\"paths\":[\"x y\"]}\n"},
        {"a line feed alone", "\n", false, std::nullopt},
        {"nothing at all", "", true, std::nullopt},
        {"describe missing",
         R"({"words":"tax","ai":false})"
         "\n",
         false, std::nullopt},
        {"ai missing",
         R"({"words":"tax","describe":false})"
         "\n",
         false, std::nullopt},
        {"words missing",
         R"({"describe":false,"ai":false})"
         "\n",
         false, std::nullopt},
        {"describe of the wrong type",
         R"({"words":"tax","describe":"yes","ai":false})"
         "\n",
         false, std::nullopt},
        {"words of the wrong type",
         R"({"words":5,"describe":false,"ai":false})"
         "\n",
         false, std::nullopt},
        {"not an object",
         R"(["tax",false,false])"
         "\n",
         false, std::nullopt},
        {"not JSON", "tax please\n", false, std::nullopt},
        {"words not UTF-8", "{\"words\":\"t\xff\",\"describe\":false,\"ai\":false}\n", false, std::nullopt},
        {"an extra number beyond a double",
         R"({"words":"big","describe":false,"ai":false,"x":1e999,"y":[-1E+99999]})"
         "\n",
         false, "{\"paths\":[\"big\"]}\n"},
        {"a huge number in words stays text",
         R"({"words":"1e999","describe":false,"ai":false})"
         "\n",
         false, "{\"paths\":[\"1e999\"]}\n"},
        {"count of the wrong type",
         R"({"words":"tax","describe":false,"ai":false,"count":1})"
         "\n",
         false, std::nullopt},
        {"a negative limit",
         R"({"words":"tax","describe":false,"ai":false,"limit":-1})"
         "\n",
         false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(talk(path, c.bytes, c.halfClose), c.reply) << c.label;
    EXPECT_EQ(receivedCount(), 6u);
}

// What the tool asks for beyond the words crosses; a request of an older tool, which names none of
// it, asks for every path and the exact total.
TEST(CommandLines, RequestsSayWhatTheAnswerNeeds) {
    const struct {
        Request request;
        const char* wire;
    } cases[] = {
        {{"tax", false, false}, R"({"ai":false,"describe":false,"words":"tax"})"},
        {{"tax", true, false, true}, R"({"ai":false,"count":true,"describe":true,"words":"tax"})"},
        {{"tax", false, false, false, 50}, R"({"ai":false,"describe":false,"limit":50,"words":"tax"})"},
        {{"tax", false, false, false, 20, true},
         R"({"ai":false,"describe":false,"facts":true,"limit":20,"words":"tax"})"},
        {{"tax", false, false, false, 50, false, false},
         R"({"ai":false,"describe":false,"exactTotal":false,"limit":50,"words":"tax"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.request), c.wire);
        const auto back = decodeRequest(c.wire);
        ASSERT_TRUE(back) << c.wire;
        EXPECT_EQ(back->words, c.request.words);
        EXPECT_EQ(back->describe, c.request.describe);
        EXPECT_EQ(back->countOnly, c.request.countOnly);
        EXPECT_EQ(back->limit, c.request.limit);
        EXPECT_EQ(back->withFacts, c.request.withFacts);
        EXPECT_EQ(back->exactTotal, c.request.exactTotal);
    }
}

// Any JSON reader sees U+FFFD; our tool gets the bytes back, also for a name that really holds U+FFFD
// beside one that does not.
TEST_F(CommandSocket, NamesThatAreNotUtf8CrossByteForByte) {
    const std::vector<std::string> names{"/a/caf\xe9.txt", "/ok", "/a/caf\xef\xbf\xbd.txt", "/\xff\xfe\"q\"\n"};
    const auto server = serve([&](const Request&) { return Response{names, "h\xfe", std::nullopt}; });
    ASSERT_TRUE(server);
    EXPECT_EQ(talk(path, requestLine("b")),
              "{\"exactPaths\":[[0,\"2f612f636166e92e747874\"],[3,\"2ffffe2271220a\"]],\"hint\":\"h\xef\xbf\xbd\","
              "\"paths\":[\"/a/caf\xef\xbf\xbd.txt\",\"/ok\",\"/a/caf\xef\xbf\xbd.txt\",\"/"
              "\xef\xbf\xbd\xef\xbf\xbd\\\"q\\\"\\n\"]}\n");
    const auto asked = askApp(Request{"b", false, false}, AppLink{path, 10s, 10s});
    const auto* answer = std::get_if<Response>(&asked);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->paths, names);
}

TEST_F(CommandSocket, AnAnswerThatFailsClosesWithoutReplyAndTheServerGoesOn) {
    std::atomic<int> calls{0};
    const auto server = serve([&](const Request& request) -> Response {
        if (calls++ == 0) throw std::runtime_error("boom");
        return Response{{request.words}, std::nullopt, std::nullopt};
    });
    ASSERT_TRUE(server);
    EXPECT_EQ(talk(path, requestLine("a")), std::nullopt);
    EXPECT_EQ(talk(path, requestLine("b")), "{\"paths\":[\"b\"]}\n");
}

// A client that closes its connection before its answer is ready has given up: the work is told so
// and may stop. One that has only shut its writing side still waits, and is answered.
TEST_F(CommandSocket, AnAnswerNobodyWaitsForAnyMoreIsGivenUp) {
    std::atomic<bool> asked{false}, toldGivenUp{false};
    const auto server = CommandServer::start(options([&](const Request& request, const StopToken& cancelled) {
        if (request.words == "half")
            return Response{{cancelled.stopRequested() ? "given up" : "wanted"}, std::nullopt, std::nullopt};
        asked = true;
        // Well before the client's own wait would run out.
        toldGivenUp = test::eventually([&] { return cancelled.stopRequested(); }, answerLimit / 2);
        return Response{};
    }));
    ASSERT_TRUE(server);
    EXPECT_EQ(talk(path, requestLine("half"), true), "{\"paths\":[\"wanted\"]}\n");
    {
        const UniqueFd client = connectTo(path);
        ASSERT_TRUE(client);
        ASSERT_TRUE(sendAll(client.get(), requestLine("gone")));
        ASSERT_TRUE(test::eventually([&] { return asked.load(); }, 30s));
    }
    EXPECT_TRUE(test::eventually([&] { return toldGivenUp.load(); }, 30s));
}

TEST_F(CommandSocket, BytesWithoutALineFeedAreTakenAtTheDeadline) {
    auto settings = options();
    settings.requestDeadline = 200ms;
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);
    // The client neither ends the line nor shuts its side: the deadline ends the message.
    EXPECT_EQ(talk(path, R"({"words":"late","describe":false,"ai":false})"), "{\"paths\":[\"late\"]}\n");
}

TEST_F(CommandSocket, AClientTricklingBytesCannotHoldAWorker) {
    auto settings = options();
    settings.workers = 1;
    settings.requestDeadline = 300ms;
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);

    const UniqueFd slow = connectTo(path);
    ASSERT_TRUE(slow);
    std::atomic<bool> otherAnswered{false};
    std::atomic<int> trickled{0};
    std::thread trickle([&] {
        // One byte at a time, never a line feed, until the server hangs up or the test ends.
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (!otherAnswered && std::chrono::steady_clock::now() < giveUp && sendAll(slow.get(), "{")) {
            ++trickled;
            std::this_thread::sleep_for(20ms);
        }
    });
    // The one worker is reading the slow client: the bytes sent so far were taken.
    EXPECT_TRUE(test::eventually(
        [&] {
            int unread = -1;
            return trickled > 0 && ::ioctl(slow.get(), SIOCOUTQ, &unread) == 0 && unread == 0;
        },
        30s));
    EXPECT_EQ(talk(path, requestLine("quick")), "{\"paths\":[\"quick\"]}\n");
    otherAnswered = true;
    trickle.join();
    // The slow client is let go at its deadline, without a reply.
    pollfd hungUp{slow.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&hungUp, 1, 20'000), 1);
    EXPECT_EQ(readToEnd(slow.get()), std::nullopt);
}

TEST_F(CommandSocket, RequestsAreCappedAtOneMebibyte) {
    const auto server = serve([](const Request& request) {
        return Response{{std::to_string(request.words.size())}, {}, {}};
    });
    ASSERT_TRUE(server);
    const size_t frame = encode(Request{"", false, false}).size();
    const size_t limit = size_t{1} << 20;
    const std::string fits = encode(Request{std::string(limit - frame, 'w'), false, false}) + "\n";
    ASSERT_EQ(fits.size(), limit + 1);
    EXPECT_EQ(talk(path, fits), "{\"paths\":[\"" + std::to_string(limit - frame) + "\"]}\n");
    const std::string over = encode(Request{std::string(limit - frame + 1, 'w'), false, false}) + "\n";
    EXPECT_EQ(talk(path, over), "{\"error\":\"the request is larger than 1 MiB\",\"paths\":[]}\n");
    // The tool prints it, whatever of its request was left unsent.
    const auto asked = askApp(Request{std::string(4 * limit, 'w'), false, false}, AppLink{path, 10s, 10s});
    const auto* answer = std::get_if<Response>(&asked);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, "the request is larger than 1 MiB");
}

TEST_F(CommandSocket, RequestsBeyondTheQueueAreToldAtOnceThatZarvoIsBusy) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    auto settings = options([&](const Request& request) {
        ++started;
        released.wait();
        return Response{{request.words}, {}, {}};
    });
    settings.workers = 1;
    settings.queueLimit = 1;
    settings.longLimit = 0;  // the first request keeps its worker, so that the second stays queued
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);

    const UniqueFd first = connectTo(path);
    sendAll(first.get(), requestLine("first"));
    ASSERT_TRUE(test::eventually([&] { return started > 0; }));
    const UniqueFd second = connectTo(path);  // waits in the queue
    sendAll(second.get(), requestLine("second"));
    const UniqueFd third = connectTo(path);  // the queue is full: told at once
    sendAll(third.get(), requestLine("third"));
    pollfd hungUp{third.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&hungUp, 1, 20'000), 1);  // while the others still wait
    EXPECT_EQ(readToEnd(third.get()), "{\"error\":\"Zarvo is busy with other requests: try again\",\"paths\":[]}\n");
    release.set_value();
    EXPECT_EQ(readToEnd(first.get()), "{\"paths\":[\"first\"]}\n");
    EXPECT_EQ(readToEnd(second.get()), "{\"paths\":[\"second\"]}\n");
}

// A request that takes long gives its worker's place to a new worker, so that the requests after it
// are answered at once; past the limit of long requests, a long one keeps its place. The ones that
// use the processor go on below the user's priority, places given or not (unless they ask the
// model), and their workers leave once they end; one that only waits keeps it however long it waits.
TEST_F(CommandSocket, LongRequestsGiveTheirWorkersPlacesToNewOnesUpToTheirLimit) {
    const struct {
        size_t longLimit;
        bool ai;
        bool burns;
        bool quickAnswered;
        size_t lowered;
    } cases[] = {
        {4, false, true, true, 4}, {2, false, true, false, 4}, {4, true, true, true, 0}, {4, false, false, true, 0}};
    for (const auto& c : cases) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> started{0};
        auto settings = options([&](const Request& request) {
            if (request.words == "slow") {
                ++started;
                if (c.burns)
                    while (released.wait_for(0s) != std::future_status::ready) {}
                else released.wait();
            }
            return Response{{request.words}, {}, {}};
        });
        settings.workers = 2;
        settings.longLimit = c.longLimit;
        const auto server = CommandServer::start(settings);
        ASSERT_TRUE(server);
        std::vector<UniqueFd> slow;
        for (int i = 0; i < 4; ++i) {
            slow.push_back(connectTo(path));
            sendAll(slow.back().get(), encode(Request{"slow", c.ai, c.ai}) + "\n");
        }
        EXPECT_TRUE(test::eventually([&] { return started == 4; }, 30s)) << c.longLimit;
        const int niceness = ::getpriority(PRIO_PROCESS, 0);
        EXPECT_TRUE(test::eventually([&] { return threadsBelow("zarvo.cli", niceness) == c.lowered; }, 30s));
        const UniqueFd quick = connectTo(path);
        sendAll(quick.get(), requestLine("quick"));
        pollfd answered{quick.get(), POLLIN, 0};
        EXPECT_EQ(::poll(&answered, 1, c.quickAnswered ? 20'000 : 1'000), c.quickAnswered ? 1 : 0) << c.longLimit;
        EXPECT_EQ(threadsBelow("zarvo.cli", niceness), c.lowered);
        release.set_value();
        for (const UniqueFd& client : slow) EXPECT_EQ(readToEnd(client.get()), "{\"paths\":[\"slow\"]}\n");
        EXPECT_EQ(readToEnd(quick.get()), "{\"paths\":[\"quick\"]}\n");
        EXPECT_TRUE(test::eventually([&] { return threadsBelow("zarvo.cli", niceness) == 0; }, 30s));
        EXPECT_EQ(readToEnd(askedWhileHeld(path, "after").get()), "{\"paths\":[\"after\"]}\n");
    }
}

// A request that its search tells heavy goes below the user's priority at once, before it has used
// its heavy time, and gives its place: the quick ones that come meanwhile are answered at once.
TEST_F(CommandSocket, ARequestItsSearchTellsHeavyGoesBehindTheOthersAtOnce) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto settings = options([&](const Request& request) {
        if (request.words == "heavy") {
            RequestLoad::heavy();
            released.wait();
        }
        return Response{{request.words + " " + std::to_string(::getpriority(PRIO_PROCESS, 0))}, {}, {}};
    });
    settings.workers = 1;
    settings.quickTime = std::chrono::hours(1);
    settings.heavyTime = std::chrono::hours(1);
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);
    const int niceness = ::getpriority(PRIO_PROCESS, 0);
    const UniqueFd heavy = connectTo(path);
    sendAll(heavy.get(), requestLine("heavy"));
    EXPECT_TRUE(test::eventually([&] { return threadsBelow("zarvo.cli", niceness) == 1; }, 30s));
    const UniqueFd quick = connectTo(path);
    sendAll(quick.get(), requestLine("quick"));
    EXPECT_EQ(readToEnd(quick.get()), "{\"paths\":[\"quick " + std::to_string(niceness) + "\"]}\n");
    release.set_value();
    EXPECT_NE(readToEnd(heavy.get()), "{\"paths\":[\"heavy " + std::to_string(niceness) + "\"]}\n");
}

// A request that arrives while every worker answers one that has not yet taken its quick time is
// not kept waiting for that time: one of them gives its place up at once. Waiting, it keeps the
// user's priority.
TEST_F(CommandSocket, ARequestArrivingWhileEveryWorkerAnswersGetsAPlaceAtOnce) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    auto settings = options([&](const Request& request) {
        if (request.words.starts_with("slow")) {
            ++started;
            released.wait();
        }
        return Response{{request.words}, {}, {}};
    });
    settings.workers = 2;
    settings.quickTime = std::chrono::hours(1);
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);
    std::vector<UniqueFd> slow;
    for (const char* words : {"slow 1", "slow 2"}) {
        slow.push_back(connectTo(path));
        sendAll(slow.back().get(), requestLine(words));
        ASSERT_TRUE(test::eventually([&] { return started == static_cast<int>(slow.size()); }, 30s));
    }
    const int niceness = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(threadsBelow("zarvo.cli", niceness), 0u);
    const UniqueFd quick = askedWhileHeld(path, "quick");
    EXPECT_EQ(threadsBelow("zarvo.cli", niceness), 0u);
    release.set_value();
    EXPECT_EQ(readToEnd(slow[0].get()), "{\"paths\":[\"slow 1\"]}\n");
    EXPECT_EQ(readToEnd(slow[1].get()), "{\"paths\":[\"slow 2\"]}\n");
    EXPECT_EQ(readToEnd(quick.get()), "{\"paths\":[\"quick\"]}\n");
}

// Holds the exit of the thread that set it until `until` is ready, and tells that it is exiting.
struct ExitHeld {
    std::shared_future<void> until;
    std::atomic<bool>* exiting = nullptr;
    ~ExitHeld() {
        if (!exiting) return;
        *exiting = true;
        until.wait();
    }
};
thread_local ExitHeld exitHeld;

// A worker whose request gave its place and ended may take long to leave (below the user's
// priority): a request that comes while every worker answers gets a place all the same.
TEST_F(CommandSocket, AWorkerSlowToLeaveHoldsUpNoRequestThatComesAfterIt) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> leaving{false}, holding{false}, exiting{false};
    auto settings = options([&](const Request& request) {
        if (request.words == "leaves slowly") {
            exitHeld.until = released;
            exitHeld.exiting = &exiting;
            leaving = true;
            // Until the next request has taken its place.
            test::eventually([&] { return holding.load(); }, 30s);
        } else if (request.words == "holds") {
            holding = true;
            released.wait();
        }
        return Response{{request.words}, {}, {}};
    });
    settings.workers = 1;
    settings.quickTime = std::chrono::hours(1);
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);
    const UniqueFd leaves = connectTo(path);
    sendAll(leaves.get(), requestLine("leaves slowly"));
    ASSERT_TRUE(test::eventually([&] { return leaving.load(); }, 30s));
    const UniqueFd holds = connectTo(path);
    sendAll(holds.get(), requestLine("holds"));
    EXPECT_EQ(readToEnd(leaves.get()), "{\"paths\":[\"leaves slowly\"]}\n");
    ASSERT_TRUE(test::eventually([&] { return exiting.load(); }, 30s));
    const UniqueFd quick = askedWhileHeld(path, "quick");
    release.set_value();
    EXPECT_EQ(readToEnd(holds.get()), "{\"paths\":[\"holds\"]}\n");
    EXPECT_EQ(readToEnd(quick.get()), "{\"paths\":[\"quick\"]}\n");
}

// Of the requests that hold every worker, the one that has used the most processor time gives its
// place up to a newcomer, though another came first: the quick ones keep their priority.
TEST_F(CommandSocket, TheRequestThatHasUsedTheMostProcessorTimeMakesRoomFirst) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> waiting{false}, burnt{false};
    auto settings = options([&](const Request& request) {
        if (request.words == "waits") {
            waiting = true;
            released.wait();
        } else if (request.words == "burns") {
            const auto start = std::clock();
            while (released.wait_for(0s) != std::future_status::ready)
                if (std::clock() - start > CLOCKS_PER_SEC / 20) burnt = true;
        }
        return Response{{request.words + " " + std::to_string(::getpriority(PRIO_PROCESS, 0))}, {}, {}};
    });
    settings.workers = 2;
    settings.quickTime = std::chrono::hours(1);
    settings.heavyTime = std::chrono::milliseconds(10);  // less than the burner has used
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);
    const UniqueFd waits = connectTo(path);
    sendAll(waits.get(), requestLine("waits"));
    ASSERT_TRUE(test::eventually([&] { return waiting.load(); }, 30s));
    const UniqueFd burns = connectTo(path);
    sendAll(burns.get(), requestLine("burns"));
    ASSERT_TRUE(test::eventually([&] { return burnt.load(); }, 30s));
    const UniqueFd quick = askedWhileHeld(path, "quick");
    release.set_value();
    const std::string niceness = std::to_string(::getpriority(PRIO_PROCESS, 0));
    EXPECT_EQ(readToEnd(waits.get()), "{\"paths\":[\"waits " + niceness + "\"]}\n");
    EXPECT_NE(readToEnd(burns.get()), "{\"paths\":[\"burns " + niceness + "\"]}\n");
    EXPECT_EQ(readToEnd(quick.get()), "{\"paths\":[\"quick " + niceness + "\"]}\n");
}

// What the pool's helpers spend on a request's reads counts as its own: a request whose worker
// only waits for its helpers still goes below the user's priority once it has given its place.
TEST_F(CommandSocket, WhatTheHelpersSpendOnARequestCountsAsItsOwn) {
    if (ParallelChunks::threads() < 2) GTEST_SKIP() << "no helpers on one processor";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> burnt{false};
    auto settings = options([&](const Request& request) {
        if (request.words == "helped") {
            // The worker holds the first chunk while a helper burns the processor on the second,
            // then waits.
            ParallelChunks::run(2, [&](size_t, bool onCaller) {
                if (onCaller) {
                    test::eventually([&] { return burnt.load(); }, 30s);
                    return;
                }
                const auto start = std::clock();
                while (std::clock() - start < CLOCKS_PER_SEC / 20) {}
                burnt = true;
            });
            released.wait();
        }
        return Response{{request.words}, {}, {}};
    });
    settings.workers = 1;
    settings.quickTime = std::chrono::hours(1);
    settings.heavyTime = std::chrono::milliseconds(10);
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);
    const UniqueFd helped = connectTo(path);
    sendAll(helped.get(), requestLine("helped"));
    ASSERT_TRUE(test::eventually([&] { return burnt.load(); }, 30s));
    const UniqueFd quick = askedWhileHeld(path, "quick");
    const int niceness = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_TRUE(test::eventually([&] { return threadsBelow("zarvo.cli", niceness) == 1; }, 30s));
    release.set_value();
    EXPECT_EQ(readToEnd(helped.get()), "{\"paths\":[\"helped\"]}\n");
    EXPECT_EQ(readToEnd(quick.get()), "{\"paths\":[\"quick\"]}\n");
}

TEST_F(CommandSocket, AClientGoneBeforeTheAnswerDoesNotStopTheProcess) {
    std::promise<void> clientGone;
    std::shared_future<void> gone = clientGone.get_future().share();
    std::atomic<int> calls{0};
    const auto server = serve([&](const Request& request) {
        if (calls++ == 0) gone.wait();
        return Response{std::vector<std::string>(20'000, "/a/long/enough/path/" + request.words), {}, {}};
    });
    ASSERT_TRUE(server);
    {
        const UniqueFd client = connectTo(path);
        sendAll(client.get(), requestLine("x"));
    }
    clientGone.set_value();  // the answer goes to a closed socket: an error, not SIGPIPE
    const auto next = talk(path, requestLine("y"));
    ASSERT_TRUE(next);
    EXPECT_EQ(decodeResponse(next->substr(0, next->size() - 1))->paths.size(), 20'000u);
}

TEST_F(CommandSocket, TheSocketAndItsFolderAreTheUsersAlone) {
    const fs::path folder = fs::path(path).parent_path();
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const auto server = serve();
    ASSERT_TRUE(server);
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(CommandSocket, OneInstanceServesAFolder) {
    auto first = serve();
    ASSERT_TRUE(first);
    struct stat before {};
    ::lstat(path.c_str(), &before);
    const auto refused = serve();  // while the first serves
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "another process serves " + path);
    struct stat after {};
    ::lstat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(talk(path, requestLine("still")), "{\"paths\":[\"still\"]}\n");

    first->reset();  // its socket file stays behind, dead
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    const auto next = serve();
    ASSERT_TRUE(next);
    EXPECT_EQ(talk(path, requestLine("next")), "{\"paths\":[\"next\"]}\n");
}

TEST_F(CommandSocket, AHeldLockKeepsASecondInstanceOut) {
    fs::create_directories(fs::path(path).parent_path());
    UniqueFd held(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);  // as another process serving the folder would
    EXPECT_FALSE(serve());
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    held.reset();
    EXPECT_TRUE(serve());
}

TEST_F(CommandSocket, ADeadSocketFileIsReplaced) {
    fs::create_directories(fs::path(path).parent_path());
    silentListener(path);  // bound, then closed at once: the file stays
    ASSERT_TRUE(fs::is_socket(fs::symlink_status(path)));
    const auto server = serve();
    ASSERT_TRUE(server);
    EXPECT_EQ(talk(path, requestLine("fresh")), "{\"paths\":[\"fresh\"]}\n");
}

TEST_F(CommandSocket, ALiveSocketOfAnotherProcessIsNeverRemoved) {
    fs::create_directories(fs::path(path).parent_path());
    const UniqueFd other = silentListener(path);  // a server that does not take the lock file
    ASSERT_TRUE(other);
    struct stat before {};
    ::lstat(path.c_str(), &before);
    EXPECT_FALSE(serve());
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(connectTo(path));  // still reaches the other listener
}

TEST_F(CommandSocket, AnythingButASocketAtThePathIsLeftAlone) {
    const fs::path at(path);
    const struct {
        const char* label;
        std::function<void()> make;
        std::function<bool()> unchanged;
    } cases[] = {
        {"regular file", [&] { test::writeFile(at, "keep me"); }, [&] { return test::readWhole(at) == "keep me"; }},
        {"folder", [&] { fs::create_directories(at / "inside"); }, [&] { return fs::exists(at / "inside"); }},
        {"link",
         [&] {
             fs::create_directories(at.parent_path());
             fs::create_symlink(home.str(), at);
         },
         [&] { return fs::is_symlink(at) && fs::read_symlink(at) == home.str(); }},
    };
    for (const auto& c : cases) {
        c.make();
        EXPECT_FALSE(serve()) << c.label;
        EXPECT_TRUE(c.unchanged()) << c.label;
        fs::remove_all(at);
    }
}

TEST_F(CommandSocket, SocketPathsOfMoreThan103BytesAreRefusedOnBothSides) {
    test::TempDir base;
    const auto pathOfLength = [&](size_t length) {
        const std::string folder = base.str() + "/";
        const std::string name = "/cli.sock";
        return folder + std::string(length - folder.size() - name.size(), 'f') + name;
    };
    const std::string longest = pathOfLength(103);
    const std::string tooLong = pathOfLength(104);

    auto settings = options();
    settings.socketPath = tooLong;
    EXPECT_FALSE(CommandServer::start(settings));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tooLong)));
    // Linux itself would take the longer path: a listener there must not be reached.
    fs::create_directories(fs::path(tooLong).parent_path());
    const UniqueFd listener = silentListener(tooLong);
    ASSERT_TRUE(listener);
    EXPECT_TRUE(std::holds_alternative<NotRunning>(askApp(Request{"x", false, false}, AppLink{tooLong, 1s, 1s})));
    ::fcntl(listener.get(), F_SETFL, O_NONBLOCK);
    EXPECT_LT(::accept(listener.get(), nullptr, nullptr), 0);  // nobody connected

    settings.socketPath = longest;
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);
    const auto asked = askApp(Request{"x", false, false}, AppLink{longest, 10s, 10s});
    const auto* answer = std::get_if<Response>(&asked);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->paths, std::vector<std::string>{"x"});
}

TEST_F(CommandSocket, AnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    const auto server = serve();
    ASSERT_TRUE(server);
    const std::string line = requestLine("theirs");
    sockaddr_un address = *socketAddress(path);

    // 0: as expected; 1: could not become the other user; 2: connected; 3: got an answer.
    const auto asNobody = [&](bool expectConnect) {
        const pid_t child = test::forkFlushed();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                ::_exit(expectConnect ? 2 : 0);
            if (!expectConnect) ::_exit(2);
            (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            char byte;
            ::_exit(::read(fd, &byte, 1) > 0 ? 3 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The folder and the socket keep everyone else out.
    EXPECT_EQ(asNobody(false), 0);
    // Even when someone opens them up, the server hangs up on another user.
    for (fs::path folder = fs::path(path).parent_path(); folder != home.dir().path().parent_path();
         folder = folder.parent_path())
        ::chmod(folder.c_str(), 0711);
    ::chmod(path.c_str(), 0666);
    EXPECT_EQ(asNobody(true), 0);
    EXPECT_EQ(receivedCount(), 0u);
    EXPECT_EQ(talk(path, requestLine("mine")), "{\"paths\":[\"mine\"]}\n");
}

// The tool's end: a server run by another user (here nobody, at a socket of its own) gets no word
// of the request, and the answer it would give is not taken for the application's.
TEST_F(CommandSocket, TheToolSendsNothingToAServerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    const fs::path folder = home.dir() / "theirs";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    for (fs::path above = folder.parent_path(); above != home.dir().path().parent_path(); above = above.parent_path())
        ::chmod(above.c_str(), 0711);
    const std::string theirSocket = (folder / "cli.sock").string();
    int listening[2], heard[2];
    ASSERT_EQ(::pipe(listening), 0);
    ASSERT_EQ(::pipe(heard), 0);
    const pid_t child = test::forkFlushed();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const UniqueFd listener = silentListener(theirSocket);
        if (!listener || ::chmod(theirSocket.c_str(), 0666) != 0 || ::write(listening[1], "l", 1) != 1) ::_exit(2);
        const UniqueFd client(::accept(listener.get(), nullptr, nullptr));
        setSocketTimeout(client.get(), SO_RCVTIMEO, 10s);
        const std::string got = readLine(client.get(), 1 << 20).value_or("");
        sendAll(client.get(), encode(Response{{"/made/up.pdf"}, std::nullopt, std::nullopt}) + "\n");
        ::_exit(::write(heard[1], got.data(), got.size()) == static_cast<ssize_t>(got.size()) ? 0 : 3);
    }
    ::close(listening[1]);
    ::close(heard[1]);
    char byte = 0;
    ASSERT_EQ(::read(listening[0], &byte, 1), 1) << "the other user's server did not start";

    const AppAnswer asked = askApp(Request{"my secret tax words", false, false}, AppLink{theirSocket, 10s, 10s});
    const auto* refused = std::get_if<NoUsableAnswer>(&asked);
    ASSERT_TRUE(refused) << "their answer was taken";
    EXPECT_EQ(refused->why, theirSocket + " is served by another user's program: nothing was sent to it");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string theyHeard;
    for (ssize_t got; (got = ::read(heard[0], &byte, 1)) > 0;) theyHeard += byte;
    ::close(listening[0]);
    ::close(heard[0]);
    EXPECT_EQ(theyHeard, "");
}

TEST_F(CommandSocket, AcceptingOutlivesRunningOutOfDescriptors) {
    const auto server = serve();
    ASSERT_TRUE(server);
    const ThreadWatch acceptor("Zarvo commands");
    ASSERT_TRUE(acceptor) << "no thread of the server's name";
    ASSERT_TRUE(test::eventually([&] { return acceptor.polling(); }));
    const long asleep = acceptor.sleeps();
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Made before the shortage: the sanitizers' first check of a type needs a descriptor.
    const std::string line = requestLine("starved");
    const sockaddr_un address = *socketAddress(path);
    rlimit tight = original;
    tight.rlim_cur = openDescriptors() + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<UniqueFd> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.emplace_back(fd);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    sendAll(client.get(), line);
    // Woken by the client, it could not accept it and waits again.
    EXPECT_TRUE(test::eventually([&] { return acceptor.sleeps() > asleep && acceptor.polling(); }));
    fillers.clear();
    ::setrlimit(RLIMIT_NOFILE, &original);
    setSocketTimeout(client.get(), SO_RCVTIMEO, 20s);
    EXPECT_EQ(readToEnd(client.get()), "{\"paths\":[\"starved\"]}\n");
    EXPECT_EQ(talk(path, requestLine("after")), "{\"paths\":[\"after\"]}\n");
}

TEST_F(CommandSocket, ThreadNamesFitLinux) {
    const auto server = serve();
    ASSERT_TRUE(server);
    const auto names = threadNames();
    EXPECT_TRUE(names.count("Zarvo commands"));
    EXPECT_TRUE(names.count("zarvo.cli"));
}

TEST_F(CommandSocket, StoppingClosesEveryDescriptor) {
    const size_t before = openDescriptors();
    {
        const auto server = serve();
        ASSERT_TRUE(server);
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(talk(path, requestLine("n")));
        const UniqueFd idle = connectTo(path);  // still open when the server stops
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Clients that connect and say nothing, and clients that never read their answer, hold no worker:
// with them all still connected, another request is answered.
TEST_F(CommandSocket, IdleClientsAndClientsThatDoNotReadHoldNoWorker) {
    std::atomic<int> bigAnswers{0};
    auto settings = options([&](const Request& request) {
        if (request.words == "big") ++bigAnswers;
        return Response{
            std::vector<std::string>(request.words == "big" ? 20'000 : 1, "/a/long/enough/path/" + request.words),
            {},
            {}};
    });
    settings.workers = 2;
    settings.connectionLimit = 64;
    settings.requestDeadline = 60s;
    settings.sendTimeout = 60s;
    const auto server = CommandServer::start(settings);
    ASSERT_TRUE(server);

    std::vector<UniqueFd> idle;
    for (int i = 0; i < 100; ++i) idle.push_back(connectTo(path));  // more than the limit: the oldest go
    std::vector<UniqueFd> notReading;
    for (int i = 0; i < 8; ++i) {
        notReading.push_back(connectTo(path));
        sendAll(notReading.back().get(), requestLine("big"));  // a 500 kB answer, never read
    }
    // The big answers are worked out and wait to be taken: two workers, each answer held by none.
    ASSERT_TRUE(test::eventually([&] { return bigAnswers == 8; }, 30s)) << bigAnswers;
    EXPECT_EQ(talk(path, requestLine("quick")), "{\"paths\":[\"/a/long/enough/path/quick\"]}\n");
    // The idle ones beyond the limit were let go, the longest waiting first.
    pollfd first{idle.front().get(), POLLIN, 0};
    EXPECT_EQ(::poll(&first, 1, 0), 1);
    pollfd last{idle.back().get(), POLLIN, 0};
    EXPECT_EQ(::poll(&last, 1, 0), 0);
    // Those that read late still get their whole answer.
    const auto late = readToEnd(notReading.front().get());
    ASSERT_TRUE(late);
    EXPECT_EQ(decodeResponse(late->substr(0, late->size() - 1))->paths.size(), 20'000u);
}

// A request still being answered when the server stops (a model call may take a minute) does not
// hold the stop; its answer is dropped.
TEST_F(CommandSocket, StoppingDoesNotWaitForAnAnswerStillBeingWorkedOut) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto settings = options([released, started, finished](const Request& request) {
        *started = true;
        released.wait_for(60s);
        *finished = true;
        return Response{{request.words}, {}, {}};
    });
    settings.stopGrace = 100ms;
    auto serving = CommandServer::start(settings);
    ASSERT_TRUE(serving) << serving.error();
    std::unique_ptr<CommandServer> server = std::move(*serving);
    const UniqueFd client = connectTo(path);
    sendAll(client.get(), requestLine("slow"));
    ASSERT_TRUE(test::eventually([&] { return started->load(); }));
    server.reset();
    EXPECT_FALSE(*finished);
    // Closed at the stop, without an answer: the end of the stream, not the receive time-out, though
    // the worker still holds the connection.
    char byte = 0;
    EXPECT_EQ(::read(client.get(), &byte, 1), 0);
    release->set_value();
    EXPECT_TRUE(test::eventually([&] { return finished->load(); }));
}

TEST(CommandLines, OneMessageFromWhatThePeerSent) {
    const struct {
        const char* label;
        std::vector<std::string> writes;
        size_t maxBytes;
        std::optional<std::string> message;
    } cases[] = {
        {"up to the line feed", {"abc\ndef\n"}, 100, "abc"},
        {"a line in pieces", {"ab", "c", "d\nrest"}, 100, "abcd"},
        {"no line feed before the end", {"abc"}, 100, "abc"},
        {"an empty line", {"\n"}, 100, ""},
        {"nothing", {}, 100, std::nullopt},
        {"exactly the cap", {"abcde\n"}, 5, "abcde"},
        {"over the cap", {"abcdef\n"}, 5, std::nullopt},
        {"over the cap without a line feed", {"abc", "def"}, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        const UniqueFd reader(pair[0]);
        {
            const UniqueFd writer(pair[1]);
            std::thread feed([&] {
                for (const auto& piece : c.writes) {
                    sendAll(writer.get(), piece);
                    std::this_thread::sleep_for(5ms);
                }
            });
            feed.join();
        }
        EXPECT_EQ(readLine(reader.get(), c.maxBytes), c.message) << c.label;
    }
}

void noteSignal(int) {}

TEST(CommandLines, ASignalDoesNotCutARead) {
    struct sigaction action {};
    action.sa_handler = noteSignal;  // no SA_RESTART: the read sees EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        const UniqueFd reader(pair[0]), writer(pair[1]);
        std::optional<std::string> got;
        std::thread reading([&] { got = readLine(reader.get(), 100); });
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(20ms);
            ::pthread_kill(reading.native_handle(), SIGUSR1);
        }
        sendAll(writer.get(), "after the signals\n");
        reading.join();
        EXPECT_EQ(got, "after the signals");
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(CommandLines, ResponsesDecodeStrictly) {
    const struct {
        const char* text;
        bool usable;
        std::optional<std::string> hint;
    } cases[] = {
        {R"({"paths":["/a"]})", true, std::nullopt},
        {R"({"paths":[],"hint":null,"error":null})", true, std::nullopt},
        {R"({"paths":["/a"],"hint":"note","more":1})", true, "note"},
        {R"({"hint":"note"})", false, std::nullopt},
        {R"({"paths":"/a"})", false, std::nullopt},
        {R"({"paths":[1]})", false, std::nullopt},
        {R"({"paths":[],"hint":3})", false, std::nullopt},
        {R"({"paths":[["/a"]]})", false, std::nullopt},
        {R"({"paths":[{"p":"/a"}]})", false, std::nullopt},
        {R"({"paths":{"p":"/a"}})", false, std::nullopt},
        {R"({"paths":["/a"],"hint":{"t":"note"}})", false, std::nullopt},
        {R"({"paths":["/a","/b"],"more":{"paths":[1],"hint":2},"hint":"note"})", true, "note"},
        {R"({"paths":["/a"],"error":"down","hint":"note"})", true, "note"},
        {R"({"paths":["/a"]} {})", false, std::nullopt},
        {R"({"paths":["/a")", false, std::nullopt},
        {R"([])", false, std::nullopt},
        {R"("paths")", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto response = decodeResponse(c.text);
        EXPECT_EQ(response.has_value(), c.usable) << c.text;
        if (response) {
            EXPECT_EQ(response->hint, c.hint) << c.text;
        }
    }
}

// "total" says how many were found when fewer paths were asked for; an application that sends no
// "total" sent every path. "exactPaths" puts bytes back in their place, and a broken one is no answer.
TEST(CommandLines, ResponsesCarryTheTotalAndTheExactBytes) {
    const struct {
        const char* text;
        std::optional<size_t> total;  // nothing: not usable
        std::vector<std::string> paths;
    } cases[] = {
        {R"({"paths":["/a","/b"]})", 2, {"/a", "/b"}},
        {R"({"paths":["/a"],"total":70000})", 70000, {"/a"}},
        {R"({"paths":[],"total":12})", 12, {}},
        {R"({"paths":["/a","/b"],"total":1})", 2, {"/a", "/b"}},
        {R"({"paths":["/a"],"total":-1})", std::nullopt, {}},
        {R"({"paths":["/a"],"total":"3"})", std::nullopt, {}},
        {R"({"paths":["/\ufffd","/b"],"exactPaths":[[0,"2fe9"]]})", 2, {"/\xe9", "/b"}},
        {R"({"paths":["/a"],"exactPaths":[[1,"2fe9"]]})", std::nullopt, {}},
        {R"({"paths":["/a"],"exactPaths":[[0,"2fe"]]})", std::nullopt, {}},
        {R"({"paths":["/a"],"exactPaths":[[0,"2fzz"]]})", std::nullopt, {}},
        {R"({"paths":["/a"],"exactPaths":[[0]]})", std::nullopt, {}},
        {R"({"paths":["/a"],"exactPaths":{"0":"2fe9"}})", std::nullopt, {}},
        // The index's facts, one for each path.
        {R"({"facts":[[true,0,5],[false,12,7]],"paths":["/a","/a/b"]})", 2, {"/a", "/a/b"}},
        {R"({"facts":[[true,0,5]],"paths":["/a","/a/b"]})", std::nullopt, {}},
        {R"({"facts":[[1,0,5]],"paths":["/a"]})", std::nullopt, {}},
        {R"({"facts":[[true,0,-5]],"paths":["/a"]})", std::nullopt, {}},
        {R"({"facts":[[true,0,4294967296]],"paths":["/a"]})", std::nullopt, {}},
        {R"({"facts":[[true,0]],"paths":["/a"]})", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto response = decodeResponse(c.text);
        ASSERT_EQ(response.has_value(), c.total.has_value()) << c.text;
        if (!response) continue;
        EXPECT_EQ(response->total, *c.total) << c.text;
        EXPECT_EQ(response->paths, c.paths) << c.text;
    }
    Response cut{{"/a"}, std::nullopt, std::nullopt, 9};
    EXPECT_EQ(encode(cut), R"({"paths":["/a"],"total":9})");
    EXPECT_EQ(decodeResponse(encode(cut))->total, 9u);
    const Response described{{"/a", "/a/b"}, std::nullopt, std::nullopt, 2, {{true, 0, 5}, {false, 12, UINT32_MAX}}};
    EXPECT_EQ(encode(described), R"({"facts":[[true,0,5],[false,12,4294967295]],"paths":["/a","/a/b"]})");
    EXPECT_EQ(decodeResponse(encode(described))->facts, described.facts);
    Response noted{{"/a"}, std::nullopt, std::nullopt};
    noted.indexNote = "rebuilding";
    noted.modelNote = "rules only";
    EXPECT_EQ(encode(noted), R"({"indexNote":"rebuilding","modelNote":"rules only","paths":["/a"]})");
    EXPECT_EQ(decodeResponse(encode(noted))->indexNote, "rebuilding");
    EXPECT_EQ(decodeResponse(encode(noted))->modelNote, "rules only");
}

// Paths that need no escaping are written as they stand, yet the answer must be byte for byte what
// the JSON encoder writes, names that are not UTF-8 with U+FFFD.
TEST(CommandLines, ResponsesEncodeEveryPathAsTheJsonEncoderWould) {
    const Response full{{"/x", "/a \"quoted\" name", "/back\\slash", "/tab\tand\nline\x01", "/caf\xC3\xA9",
                         "/broken \xFF\xC3 name", "", "/y"},
                        "hint \"quoted\"",
                        "error"};
    nlohmann::json reference{{"paths", full.paths},
                             {"hint", *full.hint},
                             {"error", *full.error},
                             {"exactPaths", {{5, "2f62726f6b656e20ffc3206e616d65"}}}};
    const std::string encoded = encode(full);
    EXPECT_EQ(encoded.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(encoded, reference.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    for (const Response& partial :
         {Response{}, Response{{"/a"}, "hint", std::nullopt}, Response{{}, std::nullopt, "e"}}) {
        nlohmann::json object{{"paths", partial.paths}};
        if (partial.hint) object["hint"] = *partial.hint;
        if (partial.error) object["error"] = *partial.error;
        EXPECT_EQ(encode(partial), object.dump());
    }
    const auto back = decodeResponse(encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->paths, full.paths);
    EXPECT_EQ(back->hint, full.hint);
    EXPECT_EQ(back->error, full.error);
}

// The tool, built and run as a user would, against a server in this process.
class ToolThroughSocket : public CommandSocket {
protected:
    test::TempDir tree;
    ManualClock clock;
    TimerQueue timers{clock};
    MainQueue main;
    NotificationCenter center{main};

    // A model of the tree, not started yet, so still loading. Not the process's shared one: its
    // threads would outlive the test and leave their memory to the leak checks of later tests'
    // children. Made only by the tests that use it, so that the others fork the tool from a process
    // of one thread.
    AppModel& unstarted(const std::string& root) {
        model_.emplace(AppModel::Services{main, center, timers,
                                          [](EventStream::Handler) { return std::unique_ptr<EventStream>(); }, root});
        return *model_;
    }
    AppModel& loading() { return unstarted(tree.str()); }
    // A model in its first walk, there being no saved index yet: the walk of an empty folder has
    // begun, and the main queue, which would tell its end, runs no further.
    AppModel& building() {
        AppModel& model = unstarted(empty.str());
        model.start();
        EXPECT_TRUE(main.runUntil([&] { return model.state().isScanning(); }, 30s));
        return model;
    }

    test::ProgramRun zarvo(const std::vector<std::string>& words) {
        return test::runProgram("zarvo", words, home.dir().path());
    }

    // index.bin holding the tree at its real place below "/" (the full index: /tmp is not lean).
    void saveIndex() {
        test::writeFile(tree / "Invoices/invoice-2025-03.pdf", "%PDF-1.4");
        test::writeFile(fs::path(home.str()) / ".config/Zarvo/settings.json", R"({"indexSystem": true})");
        FileIndex index;
        int32_t parent = test::addRoot(index);
        for (const auto& part : fs::path(tree.str()).relative_path())
            parent = test::add(index, {.name = part.string(), .in = parent, .folder = true});
        index.graft(FileIndex::scan(tree.str(), {}, false), parent, false);
        fs::create_directories(Paths::supportDir());
        std::ofstream(AppModel::indexURL(), std::ios::binary) << index.serialize(1);
    }

private:
    test::TempDir empty;
    std::optional<AppModel> model_;
};

// A small document downloaded into the home that keeps its reader busy for minutes holds up neither
// the content search that reads it (it is stopped within the reading's time) nor, while eight such
// searches run, a request that needs no content search.
TEST_F(ToolThroughSocket, ADocumentThatKeepsItsReaderBusyHoldsUpNeitherItsSearchNorTheOthers) {
    const fs::path homeFolder = home.dir().path();
    test::writeFile(homeFolder / "Downloads/statement.docx", test::stallingDocx());
    const fs::path receipt = homeFolder / "Documents/receipt-2025.txt";
    test::writeFile(receipt, "paid in full");
    for (uint64_t i = 0; i < 12; ++i) test::writeFile(homeFolder / test::numbered("Documents/bulk-", i, ".txt"), "x");
    test::writeFile(homeFolder / ".config/Zarvo/settings.json", R"({"indexSystem": true})");
    test::MirrorIndex mirror{homeFolder};
    mirror.index.graft(FileIndex::scan(homeFolder.string(), {}, false), mirror.folderId, false);
    fs::create_directories(Paths::supportDir());
    std::ofstream(AppModel::indexURL(), std::ios::binary) << mirror.index.serialize(1);
    AppModel loaded{{main, center, timers, [](EventStream::Handler) { return std::unique_ptr<EventStream>(); }}};
    ASSERT_TRUE(loaded.keeper().loadForTesting());

    std::atomic<int> contentSearches{0};
    const auto server = CommandServer::start(options([&](const Request& request, const StopToken& cancelled) {
        const bool content = request.words == "receipt";
        if (content) ++contentSearches;
        Response response = search(request, loaded, cancelled);
        if (content) --contentSearches;
        return response;
    }));
    ASSERT_TRUE(server);
    const auto withinReadingTime = IndexedTextSearch::Bounds{}.time + 1s;
    auto began = std::chrono::steady_clock::now();
    const auto found = zarvo({"-l", "receipt"});
    EXPECT_LT(std::chrono::steady_clock::now() - began, withinReadingTime);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, receipt.string() + "\n") << found.err;

    std::vector<std::thread> searches;
    for (int i = 0; i < 8; ++i) searches.emplace_back([&] { EXPECT_EQ(zarvo({"-l", "receipt"}).status, 0); });
    EXPECT_TRUE(test::eventually([&] { return contentSearches == 8; }, 30s)) << contentSearches;
    began = std::chrono::steady_clock::now();
    const auto counted = zarvo({"--count", "bulk"});
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(counted.out, "12\n") << counted.err;
    EXPECT_EQ(contentSearches, 8);
    for (std::thread& search : searches) search.join();
}

TEST_F(ToolThroughSocket, TheToolShowsTheApplicationsAnswer) {
    const auto server = serve([this](const Request& request) {
        echo(request);
        return Response{{"/x/a.pdf", "/x/b.pdf"}, "Also found inside documents", std::nullopt};
    });
    ASSERT_TRUE(server);
    const auto run = zarvo({"--ai", "in:My Folder", "tax"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "/x/a.pdf\n/x/b.pdf\n");
    // No saved-index note, and no guess from the tool's own surroundings of why a model could not
    // run: the application planned the search with whatever it has.
    EXPECT_EQ(run.err, "Also found inside documents\n");
    ASSERT_EQ(receivedCount(), 1u);
    const Request asked = lastReceived();
    EXPECT_EQ(asked.words, "in:\"My Folder\" tax");
    EXPECT_TRUE(asked.describe);
    EXPECT_TRUE(asked.ai);

    const auto counted = zarvo({"--count", "tax"});  // the answer's paths counted, not kept
    EXPECT_EQ(counted.status, 0);
    EXPECT_EQ(counted.out, "2\n");
    EXPECT_EQ(counted.err, "Also found inside documents\n");
}

// However many files match, the answer holds only what the tool shows: a count, or the first N
// paths with the total beside them.
TEST_F(ToolThroughSocket, TheToolAsksOnlyForWhatItShows) {
    const auto server = serve([this](const Request& request) {
        echo(request);
        Response response{{}, std::nullopt, std::nullopt, 70'000};
        if (!request.countOnly) {
            for (size_t i = 0; i < (request.limit ? request.limit : 5); ++i)
                response.paths.push_back("/r/" + std::to_string(i));
        }
        return response;
    });
    ASSERT_TRUE(server);
    const struct {
        std::vector<std::string> args;
        bool countOnly;
        size_t limit;
        size_t lines;
    } cases[] = {
        {{"--count", "report"}, true, 20, 1},
        {{"report"}, false, 20, 20},
        {{"-n", "3", "report"}, false, 3, 3},
        {{"-n", "0", "-0", "report"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        const size_t before = receivedCount();
        const auto run = zarvo(c.args);
        EXPECT_EQ(run.status, 0) << c.args.front() << run.err;
        ASSERT_EQ(receivedCount(), before + 1);
        const Request asked = lastReceived();
        EXPECT_EQ(asked.countOnly, c.countOnly) << c.args.front();
        if (!c.countOnly) {
            EXPECT_EQ(asked.limit, c.limit) << c.args.front();
        }
        EXPECT_EQ(static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')), c.lines) << c.args.front();
        if (c.countOnly) {
            EXPECT_EQ(run.out, "70000\n");
        }
    }
}

TEST_F(ToolThroughSocket, WhileTheIndexIsBuiltTheToolSaysSoAndDoesNotFallBack) {
    AppModel& model = building();
    saveIndex();
    const auto server = serve([&](const Request& request) { return answer(request, model); });
    ASSERT_TRUE(server);
    for (const std::vector<std::string>& words : {std::vector<std::string>{"invoice"}, {"--count", "invoice"}}) {
        const auto run = zarvo(words);
        EXPECT_EQ(run.status, 2) << words.front();
        EXPECT_EQ(run.out, "") << words.front();
        EXPECT_EQ(run.err, "zarvo: Zarvo is still building its index\n") << words.front();
    }
}

// A start with a saved index answers at once: a request that comes while the index is read waits for
// it instead of being told that the index is being built.
TEST_F(ToolThroughSocket, ARequestWhileTheSavedIndexIsReadWaitsForItAndIsAnswered) {
    saveIndex();
    AppModel& model = loading();
    std::atomic<bool> arrived = false;
    const auto server = serve([&](const Request& request) {
        arrived = true;
        return answer(request, model);
    });
    ASSERT_TRUE(server);
    test::ProgramRun run;
    std::thread tool([&] { run = zarvo({"--count", "invoice-2025"}); });
    EXPECT_TRUE(test::eventually([&] { return arrived.load(); }, 30s));
    // The saved index is read only now, with the request waiting.
    model.start();
    EXPECT_TRUE(main.runUntil([&] { return model.state().isReady(); }, 30s));
    tool.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\n");
    EXPECT_EQ(run.err, "") << "answered by the application";
}

// Short of watches, or while events lost to an overflow are read again from the disk (the index it
// had answering meanwhile), the application's answers say what live updates lack, for as long as
// that lasts.
TEST_F(ToolThroughSocket, TheToolSaysWhileLiveUpdatesAreLimitedOrCatchingUp) {
    const struct {
        const char* what;
        void (*set)(AppModel& model, bool on);
        std::string note;
    } cases[] = {
        {"short of watches", AppModelProbe::setLiveUpdatesLimited,
         "Live updates are limited: Zarvo is out of file watches, so some changes take up to a minute, or "
         "longer with very many folders, to be found.\n"},
        {"events lost", AppModelProbe::setCatchingUp,
         "Live updates are catching up: Zarvo missed some changes and is reading the disk again; these come from "
         "the index it had before.\n"},
    };
    saveIndex();
    AppModel& model = loading();
    model.start();
    ASSERT_TRUE(main.runUntil([&] { return model.state().isReady(); }, 30s));
    const auto server = serve([&](const Request& request) { return answer(request, model); });
    ASSERT_TRUE(server);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(model, true);
        main.drain();
        const auto told = zarvo({"--count", "invoice-2025"});
        EXPECT_EQ(told.out, "1\n");
        EXPECT_EQ(told.err, c.note);
        c.set(model, false);
        main.drain();
        EXPECT_EQ(zarvo({"--count", "invoice-2025"}).err, "");
    }
}

TEST_F(ToolThroughSocket, UnderTheIndexRootVariableTheToolNeverAsks) {
    test::writeFile(tree / "Invoices/invoice-2025-03.pdf", "%PDF-1.4");
    const auto server = serve();
    ASSERT_TRUE(server);
    test::ScopedEnv root("TOVRICK_INDEX_ROOT", tree.str());
    const auto run = zarvo({"invoice"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Zarvo isn't open, so these come from the index it saved "), std::string::npos);
    EXPECT_EQ(receivedCount(), 0u);
}

// The tool in a child of this process, so that its time-outs can be short.
test::ProgramRun toolInChild(const std::vector<std::string>& args, const AppLink& link, const fs::path& scratch) {
    const fs::path out = scratch / "child.out", err = scratch / "child.err";
    const pid_t child = test::forkFlushed();
    if (child == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        const int status = runTool(args, link);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readWhole(out), test::readWhole(err)};
}

TEST_F(ToolThroughSocket, WhenNobodyAnswersOnTheSocketTheToolSearchesTheSavedIndex) {
    saveIndex();
    fs::create_directories(fs::path(path).parent_path());
    const struct {
        const char* label;
        std::function<void()> stand;
    } cases[] = {
        {"no socket", [] {}},
        {"a socket file nobody listens on", [&] { silentListener(path); }},
    };
    for (const auto& c : cases) {
        c.stand();
        const auto run = toolInChild({"zarvo", "invoice-2025"}, AppLink{path, 200ms, 200ms}, home.dir().path());
        fs::remove(path);
        EXPECT_EQ(run.status, 0) << c.label << run.err;
        EXPECT_EQ(run.out, (tree / "Invoices/invoice-2025-03.pdf").string() + "\n") << c.label;
        EXPECT_NE(run.err.find("Zarvo isn't open, so these come from the index it saved "), std::string::npos)
            << c.label;
    }
}

// The application is there, so the saved index is not searched and nobody is told it is not open.
TEST_F(ToolThroughSocket, AnApplicationThatTookTheConnectionButGaveNoUsableAnswerIsToldAsSuch) {
    saveIndex();
    fs::create_directories(fs::path(path).parent_path());
    // Takes the request and answers with `reply`, or, with none, keeps the connection open in silence.
    const auto replier = [&](std::optional<std::string> reply) {
        auto listener = std::make_shared<UniqueFd>(silentListener(path));
        return std::thread([listener, reply] {
            const UniqueFd connection(::accept(listener->get(), nullptr, nullptr));
            readLine(connection.get(), 1 << 20);
            if (reply) sendAll(connection.get(), *reply);
            else std::this_thread::sleep_for(1500ms);
        });
    };
    const struct {
        const char* label;
        std::optional<std::string> reply;
        const char* message;
    } cases[] = {
        {"silence", std::nullopt, "zarvo: Zarvo didn't answer within 1 second\n"},
        {"a closed connection", "", "zarvo: Zarvo closed the connection without answering\n"},
        {"nonsense", "nonsense\n", "zarvo: Zarvo's answer could not be read\n"},
        {"half an answer", "{\"paths\":[\"/a\"", "zarvo: Zarvo's answer could not be read\n"},
    };
    for (const auto& c : cases) {
        std::thread serving = replier(c.reply);
        const auto run = toolInChild({"zarvo", "invoice-2025"}, AppLink{path, 1s, 1s}, home.dir().path());
        serving.join();
        fs::remove(path);
        EXPECT_EQ(run.status, 2) << c.label;
        EXPECT_EQ(run.out, "") << c.label;
        EXPECT_EQ(run.err, c.message) << c.label;
    }
}

// A name that is not UTF-8 reaches every output form with the bytes it has on disk, the same
// through the application as from the saved index; only --json, which must be UTF-8, shows U+FFFD.
TEST_F(ToolThroughSocket, EveryOutputFormGivesTheSameBytesThroughTheApplicationAsFromTheSavedIndex) {
    test::writeFile(tree / "latin/caf\xe9_latinqq.txt", "x");
    test::writeFile(tree / "latin/caf\xef\xbf\xbd_latinqq.txt", "x");  // really U+FFFD
    saveIndex();
    const std::vector<std::vector<std::string>> forms{
        {"latinqq"}, {"-0", "latinqq"}, {"--json", "latinqq"}, {"--count", "latinqq"}, {"-n", "1", "latinqq"}};
    std::vector<test::ProgramRun> saved;
    for (const auto& words : forms) saved.push_back(zarvo(words));

    AppModel loaded{{main, center, timers, [](EventStream::Handler) { return std::unique_ptr<EventStream>(); }}};
    ASSERT_TRUE(loaded.keeper().loadForTesting());
    const Response counted = search(Request{"latinqq", false, false, true}, loaded);
    EXPECT_EQ(counted.total, 2u);
    EXPECT_TRUE(counted.paths.empty());
    const Response first = search(Request{"latinqq", false, false, false, 1}, loaded);
    EXPECT_EQ(first.total, 2u);
    EXPECT_EQ(first.paths.size(), 1u);
    const Response unwanted = search(Request{"latinqq", false, false}, loaded, StopToken([] { return true; }));
    EXPECT_EQ(unwanted.error, "search given up");
    EXPECT_TRUE(unwanted.paths.empty());
    const auto server = serve([&](const Request& request) { return search(request, loaded); });
    ASSERT_TRUE(server);
    for (size_t i = 0; i < forms.size(); ++i) {
        const auto live = zarvo(forms[i]);
        EXPECT_EQ(live.status, 0) << forms[i].front() << live.err;
        EXPECT_EQ(live.out, saved[i].out) << forms[i].front();
        EXPECT_EQ(live.err, "") << forms[i].front();
    }
    const std::string latin = (tree / "latin/caf\xe9_latinqq.txt").string();
    EXPECT_NE(saved[1].out.find(latin + '\0'), std::string::npos) << saved[1].out;
    EXPECT_NE(saved[0].out.find((tree / "latin/caf\xef\xbf\xbd_latinqq.txt").string() + "\n"), std::string::npos);
    EXPECT_EQ(saved[3].out, "2\n");
    // --json: U+FFFD in the text, and the size read from the true path.
    std::istringstream lines(saved[2].out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(nlohmann::json::parse(line).value("size", -1), 1) << line;
}

// --json of entries whose paths are longer than the system takes tells what the index holds of them,
// from the saved index and from the application alike.
TEST_F(ToolThroughSocket, JsonOfEntriesPastTheLongestPathTellsWhatTheIndexHolds) {
    const std::vector<std::string> names = test::makeDeepFolders(tree / "deep", 25, 200);
    ASSERT_EQ(names.size(), 25u);
    saveIndex();
    const struct {
        std::string word;
        bool folder;
    } entries[] = {{names.back(), true}, {"file25.txt", false}};
    std::vector<test::ProgramRun> saved;
    for (const auto& entry : entries) saved.push_back(zarvo({"--json", entry.word}));

    AppModel loaded{{main, center, timers, [](EventStream::Handler) { return std::unique_ptr<EventStream>(); }}};
    ASSERT_TRUE(loaded.keeper().loadForTesting());
    const auto server = serve([&](const Request& request) { return search(request, loaded); });
    ASSERT_TRUE(server);
    for (size_t i = 0; i < std::size(entries); ++i) {
        SCOPED_TRACE(entries[i].folder ? "the deepest folder" : "the file in it");
        EXPECT_EQ(saved[i].status, 0) << saved[i].err;
        const auto line = nlohmann::json::parse(saved[i].out);
        EXPECT_GT(line["path"].get<std::string>().size(), size_t{PATH_MAX});
        EXPECT_EQ(line["isFolder"], entries[i].folder);
        EXPECT_EQ(line.contains("size"), !entries[i].folder);
        if (!entries[i].folder) {
            EXPECT_EQ(line["size"], 0);
        }
        EXPECT_TRUE(line.contains("modified"));
        const auto live = zarvo({"--json", entries[i].word});
        EXPECT_EQ(live.err, "");
        EXPECT_EQ(live.out, saved[i].out);
    }
}

TEST_F(ToolThroughSocket, TheBuildingNoteComesFromTheModelsState) {
    const Response response = answer(Request{"anything", true, true}, building());
    EXPECT_TRUE(response.paths.empty());
    EXPECT_EQ(response.hint, std::nullopt);
    EXPECT_EQ(response.error, "Zarvo is still building its index");
}

}  // namespace
}  // namespace zarvo::CLI
