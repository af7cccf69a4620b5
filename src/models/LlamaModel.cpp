#include "models/LlamaModel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "models/AIModelChoice.h"
#include "models/AISearchError.h"
#include "models/RunnerArguments.h"
#include "models/RunnerExecutable.h"
#include "models/RunnerLeftovers.h"
#include "platform/ChildProcess.h"
#include "platform/LoopbackHttp.h"
#include "platform/Processes.h"
#include "platform/SerialQueue.h"

namespace zarvo {

namespace {

using nlohmann::json;
using Child = std::shared_ptr<ChildProcess::Running>;

constexpr char healthPath[] = "/health";
constexpr char completionsPath[] = "/v1/chat/completions";

constexpr char couldNotStart[] = "The model runner couldn't start: ";
constexpr char couldNotLoad[] = "The model couldn't be loaded. The file may not be a GGUF model.";
constexpr char tooLongToLoad[] = "The model took too long to load.";

// Where the idle timers fire; shared by every instance and never destroyed.
SerialQueue& idleQueue() {
    static SerialQueue* queue = new SerialQueue("tovrick.llama");
    return *queue;
}

json chatBody(const std::string& system, const std::string& user, int maxTokens) {
    return {
        {"messages", json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
        {"temperature", 0},
        {"max_tokens", maxTokens},
        {"chat_template_kwargs", {{"enable_thinking", false}}}};
}

// choices[0].message.content, which must be a string.
std::string replyText(const json& reply) {
    if (!reply.is_object()) throw AISearchError::badReply();
    const auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        throw AISearchError::badReply();
    const json& first = (*choices)[0];
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object()) throw AISearchError::badReply();
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) throw AISearchError::badReply();
    return content->get<std::string>();
}

bool answersHealthy(uint16_t port, std::chrono::milliseconds timeout) {
    try {
        return LoopbackHttp::get(port, healthPath, timeout).status == 200;
    } catch (const LoopbackHttp::TransportError&) {
        return false;
    }
}

}  // namespace

struct LlamaModel::Core : std::enable_shared_from_this<Core> {
    Core(Timing times, TimerQueue& timerQueue, TaskQueue& idleQueue)
        : timing(times), timers(timerQueue), idle(idleQueue) {}

    // What a request needs of the runner it is about to use.
    struct Launch {
        uint16_t port;
        Child child;
        bool ready;
    };

    Launch startIfNeeded(const std::string& modelFile);
    uint16_t ensureRunning(const std::string& modelFile, const Cancellation& cancellation);
    std::string complete(const json& body, const std::string& modelFile, const Cancellation& cancellation);
    // False when `child` is no longer the runner in use.
    bool markReady(const Child& child);
    void touch();
    void idleTimeReached(uint64_t generation);
    // With `lock` held: stops the runner and hands it back.
    Child stopLocked();
    // True while `child` runs and is still the runner in use.
    bool isCurrent(const Child& child);
    // Stops the runner unless another one has replaced it meanwhile.
    void stopIfStill(const Child& child);
    void retire(const Child& child);

    const Timing timing;
    TimerQueue& timers;
    TaskQueue& idle;
    std::once_flag leftoversChecked;

    std::mutex lock;
    Child process;
    uint16_t port = 0;
    std::optional<std::string> modelPath;
    Timer idleTimer;
    uint64_t idleGeneration = 0;  // a timer that fired after being replaced or cancelled does nothing
    std::vector<Child> ending;  // stopped runners that may still be ending
    bool closed = false;  // the owning LlamaModel is gone: nothing new starts
    // Set only for the runner in `process`, so a late answer of a replaced runner cannot mark its
    // successor ready.
    std::atomic<bool> ready{false};
};

LlamaModel::Core::Launch LlamaModel::Core::startIfNeeded(const std::string& modelFile) {
    // Before the lock, and once: concurrent first starts wait here so that no runner of ours is
    // launched while leftovers are sought.
    std::call_once(leftoversChecked, [] {
        if (const auto server = serverURL()) RunnerLeftovers::stop(*server);
    });
    std::lock_guard guard(lock);
    if (closed) throw Cancelled();
    if (process && process->isRunning() && modelPath == modelFile) return {port, process, ready.load()};
    if (process) retire(process);
    ready = false;
    const auto server = serverURL();
    if (!server) throw AISearchError::unavailable(ModelSentence::runnerMissing);
    const uint16_t newPort = freePort();
    auto started = ChildProcess::Running::start(RunnerArguments::forModel(*server, modelFile, newPort));
    if (!started) throw AISearchError::unavailable(couldNotStart + started.error());
    const Child child = std::move(*started);
    process = child;
    port = newPort;
    modelPath = modelFile;
    return {newPort, child, false};
}

uint16_t LlamaModel::Core::ensureRunning(const std::string& modelFile, const Cancellation& cancellation) {
    const Launch launch = startIfNeeded(modelFile);
    if (launch.ready) return launch.port;
    for (int tries = 0;; ++tries) {
        if (!launch.child->isRunning()) throw AISearchError::unavailable(couldNotLoad);
        if (answersHealthy(launch.port, timing.healthTimeout)) {
            // Another program may have taken the port between freePort and the runner's bind.
            if (!Processes::loopbackListenersBelongTo(launch.port, launch.child->pid())) {
                // A runner stopped since it answered holds no socket any more; that is no other program.
                if (!isCurrent(launch.child)) throw AISearchError::unavailable(couldNotLoad);
                stopIfStill(launch.child);
                throw AISearchError::unavailable(std::string(couldNotStart) + "another program is listening on port " +
                                                 std::to_string(launch.port) + ".");
            }
            // Stopped or replaced while it loaded: it is no longer there to be asked.
            if (!markReady(launch.child)) throw AISearchError::unavailable(couldNotLoad);
            return launch.port;
        }
        if (!cancellation.sleepFor(timing.pollInterval)) throw Cancelled();
        if (tries >= timing.polls - 1) {
            stopIfStill(launch.child);
            throw AISearchError::unavailable(tooLongToLoad);
        }
    }
}

std::string LlamaModel::Core::complete(const json& body, const std::string& modelFile,
                                       const Cancellation& cancellation) {
    const uint16_t runnerPort = ensureRunning(modelFile, cancellation);
    cancellation.throwIfCancelled();
    const std::string text = body.dump();
    const LoopbackHttp::Reply reply = LoopbackHttp::postJson(runnerPort, completionsPath, text, timing.requestTimeout);
    touch();
    // An error reply may still be shaped like an answer: only a successful one is read.
    if (reply.status < 200 || reply.status > 299) throw AISearchError::badReply();
    return replyText(json::parse(reply.body));
}

bool LlamaModel::Core::markReady(const Child& child) {
    {
        std::lock_guard guard(lock);
        if (process != child) return false;
        ready = true;
    }
    touch();
    return true;
}

void LlamaModel::Core::touch() {
    std::lock_guard guard(lock);
    if (closed) return;
    idleTimer.cancel();
    const uint64_t generation = ++idleGeneration;
    idleTimer = timers.once(idle, timing.idleTime, [weak = weak_from_this(), generation] {
        if (const auto core = weak.lock()) core->idleTimeReached(generation);
    });
}

void LlamaModel::Core::idleTimeReached(uint64_t generation) {
    std::lock_guard guard(lock);
    if (generation == idleGeneration) stopLocked();
}

Child LlamaModel::Core::stopLocked() {
    idleTimer.cancel();
    ++idleGeneration;
    ready = false;
    Child stopped = std::move(process);
    process.reset();
    if (stopped) retire(stopped);
    return stopped;
}

bool LlamaModel::Core::isCurrent(const Child& child) {
    std::lock_guard guard(lock);
    return process == child && child->isRunning();
}

void LlamaModel::Core::stopIfStill(const Child& child) {
    std::lock_guard guard(lock);
    if (process == child) stopLocked();
}

void LlamaModel::Core::retire(const Child& child) {
    child->terminate(timing.stopGrace);
    std::erase_if(ending, [](const Child& old) { return !old->isRunning(); });
    if (std::find(ending.begin(), ending.end(), child) == ending.end()) ending.push_back(child);
}

LlamaModel& LlamaModel::shared() {
    static LlamaModel* instance = new LlamaModel();
    return *instance;
}

LlamaModel::LlamaModel() : LlamaModel(Timing{}, TimerQueue::shared(), idleQueue()) {}

LlamaModel::LlamaModel(Timing timing, TimerQueue& timers, TaskQueue& idle)
    : core_(std::make_shared<Core>(timing, timers, idle)) {}

LlamaModel::~LlamaModel() {
    std::lock_guard guard(core_->lock);
    core_->closed = true;
    core_->stopLocked();
}

std::optional<std::string> LlamaModel::serverURL() { return runnerExecutable(); }

uint16_t LlamaModel::freePort() {
    uint16_t port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
    }
    if (port != 0) return port;
    thread_local std::mt19937 random{std::random_device{}()};
    return static_cast<uint16_t>(47000 + std::uniform_int_distribution<int>(0, 1999)(random));
}

std::string LlamaModel::ask(const std::string& system, const std::string& user, const std::string& modelPath,
                            const Cancellation& cancellation) {
    return core_->complete(chatBody(system, user, 40), modelPath, cancellation);
}

Alternatives LlamaModel::alternatives(const std::vector<std::string>& words, const std::string& description,
                                      const std::string& modelPath, const Cancellation& cancellation) {
    json body = chatBody(std::string(AIPrompt::alternativesInstructions), AIPrompt::request(words, description), 200);
    body["response_format"] = {{"type", "json_schema"},
                               {"json_schema", {{"name", "alternatives"}, {"schema", AIPrompt::schema(words)}}}};
    auto parsed = AIPrompt::parse(core_->complete(body, modelPath, cancellation));
    if (!parsed) throw AISearchError::badReply();
    return std::move(*parsed);
}

void LlamaModel::warmUp(const std::string& modelPath) {
    try {
        std::thread([core = core_, modelPath] {
            const Cancellation never;
            try {
                core->ensureRunning(modelPath, never);
            } catch (...) {}
        }).detach();
    } catch (const std::system_error&) {
        // No thread to warm up on: the first request starts the runner instead.
    }
}

void LlamaModel::stop() {
    std::lock_guard guard(core_->lock);
    core_->stopLocked();
}

void LlamaModel::stopBeforeExit() {
    std::vector<Child> waitFor;
    {
        std::lock_guard guard(core_->lock);
        core_->stopLocked();
        waitFor = core_->ending;
    }
    // The reaper kills each one at the end of the grace; this only waits for that to be done.
    for (const Child& child : waitFor) child->waitForEnd(core_->timing.stopGrace + std::chrono::seconds(5));
}

bool LlamaModel::isReady() const { return core_->ready; }

}  // namespace zarvo
