// A stand-in for the model runner in tests: it takes the runner's arguments, serves "/health" and
// "/v1/chat/completions" on the given address, and follows a script. The script is the "model
// file" itself, a JSON object (a file that is not one makes it exit while loading, as a real runner
// does with a file that is no model):
//   loadMs            "/health" answers 503 for this long after the first "/health", then 200: the
//                     first always finds it loading, however long the start took
//   neverReady        "/health" never answers 200
//   exitDuringLoadMs  exits with status 1 this long after the start
//   content           the reply text of every completion ("yes" when absent)
//   replies           a list of {"when", "content", "delayMs", "replyBody"}: the first whose "when"
//                     is part of the request's messages (system and user text) answers it with its
//                     content (or whole body), after its delay
//   replyBody         the whole completion reply body instead (for broken replies)
//   replyBytes        a completion reply body of this many bytes instead (for oversized replies)
//   status            the completion reply's HTTP status (200 when absent)
//   replyDelayMs      each completion waits this long before it answers
//   dieAfterRequests  the completion request after this many ends the process unanswered
//   ignoreTerm        SIGTERM is ignored
//   headers           extra headers of the completion replies (a redirect's "Location")
//   impostor          a process of its own listens on the port instead, the runner does not
// Every event is appended as one JSON line to the model file's path + ".log": the start (argument
// vector, blocked and ignored signals, open descriptors, where 0 to 2 lead), each "/health" and
// each completion with its request body.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

class Log {
public:
    explicit Log(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)) {}
    void write(const json& event) {
        const std::string line = event.dump() + "\n";
        std::lock_guard guard(mutex_);
        [[maybe_unused]] const ssize_t put = ::write(fd_, line.data(), line.size());
    }

private:
    int fd_;
    std::mutex mutex_;
};

std::string statusLine(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) {
            std::string value = line.substr(std::string(key).size());
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return "";
}

json startEvent(int argc, char** argv) {
    json event{{"event", "start"},
               {"pid", ::getpid()},
               {"argv", json::array()},
               {"fds", json::array()},
               {"stdio", json::array()},
               {"sigBlocked", statusLine("SigBlk:")},
               {"sigIgnored", statusLine("SigIgn:")}};
    for (int k = 0; k < argc; ++k) event["argv"].push_back(argv[k]);
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(listing)) continue;
            event["fds"].push_back(std::atoi(entry->d_name));
        }
        ::closedir(listing);
    }
    for (int fd = 0; fd <= 2; ++fd) {
        char target[4096] = {};
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        event["stdio"].push_back(length > 0 ? std::string(target, static_cast<size_t>(length)) : "");
    }
    return event;
}

std::string argumentAfter(int argc, char** argv, const std::string& option) {
    for (int k = 1; k + 1 < argc; ++k)
        if (argv[k] == option) return argv[k + 1];
    return "";
}

// Serves the protocol until the process ends.
int serve(const json& script, Log& log, const std::string& host, int port) {
    const auto loadTime = std::chrono::milliseconds(script.value("loadMs", 0));
    const bool neverReady = script.value("neverReady", false);
    const int dieAfter = script.value("dieAfterRequests", -1);
    const auto replyDelay = std::chrono::milliseconds(script.value("replyDelayMs", 0));
    std::mutex slot;  // one request slot, as the runner is started with
    int completions = 0;

    httplib::Server server;
    std::once_flag firstHealthCheck;
    Clock::time_point loading;
    server.Get("/health", [&](const httplib::Request&, httplib::Response& response) {
        log.write({{"event", "health"}});
        std::call_once(firstHealthCheck, [&] { loading = Clock::now(); });
        if (neverReady || Clock::now() - loading < loadTime) {
            response.status = 503;
            response.set_content(R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})",
                                 "application/json");
            return;
        }
        response.set_content(R"({"status":"ok"})", "application/json");
    });
    server.Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(slot);
        json body = json::parse(request.body, nullptr, false);
        log.write({{"event", "completion"},
                   {"contentType", request.get_header_value("Content-Type")},
                   {"body", body.is_discarded() ? json(request.body) : body}});
        if (dieAfter >= 0 && ++completions > dieAfter) ::_exit(3);
        std::string content = script.value("content", "yes");
        auto delay = replyDelay;
        std::optional<std::string> rawBody =
            script.contains("replyBody") ? std::optional(script["replyBody"].get<std::string>()) : std::nullopt;
        std::string asked;
        if (body.is_object() && body.contains("messages") && body["messages"].is_array())
            for (const json& message : body["messages"]) asked += message.value("content", "") + "\n";
        for (const json& reply : script.value("replies", json::array())) {
            if (asked.find(reply.value("when", "")) == std::string::npos) continue;
            content = reply.value("content", content);
            delay = std::chrono::milliseconds(reply.value("delayMs", 0));
            if (reply.contains("replyBody")) rawBody = reply["replyBody"].get<std::string>();
            break;
        }
        std::this_thread::sleep_for(delay);
        response.status = script.value("status", 200);
        const json headers = script.value("headers", json::object());
        for (const auto& [name, value] : headers.items()) response.set_header(name, value.get<std::string>());
        if (script.contains("replyBytes")) {
            response.set_content(std::string(script["replyBytes"].get<size_t>(), 'x'), "application/json");
            return;
        }
        if (rawBody) {
            response.set_content(*rawBody, "application/json");
            return;
        }
        const json reply{
            {"choices",
             {{{"index", 0}, {"finish_reason", "stop"}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
        response.set_content(reply.dump(), "application/json");
    });
    return server.listen(host.c_str(), port) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string modelPath = argumentAfter(argc, argv, "-m");
    const json start = startEvent(argc, argv);  // before the log's own descriptor opens
    std::ifstream modelFile(modelPath);
    std::stringstream text;
    text << modelFile.rdbuf();
    const json script = json::parse(text.str(), nullptr, false);
    // Before the start is logged: a test that saw the start may rely on it.
    if (script.is_object() && script.value("ignoreTerm", false)) ::signal(SIGTERM, SIG_IGN);
    Log log(modelPath + ".log");
    log.write(start);
    if (!script.is_object()) return 1;
    if (script.contains("exitDuringLoadMs")) {
        std::thread([delay = script["exitDuringLoadMs"].get<int>()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ::_exit(1);
        }).detach();
    }

    const std::string host = argumentAfter(argc, argv, "--host");
    const int port = std::atoi(argumentAfter(argc, argv, "--port").c_str());
    if (script.value("impostor", false)) {
        const pid_t parent = ::getpid();
        if (::fork() == 0) {
            // The listener must not outlive the runner it stands in for.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            log.write({{"event", "impostor"}, {"pid", ::getpid()}});
            ::_exit(serve(script, log, host, port));
        }
        while (true) ::pause();
    }
    return serve(script, log, host, port);
}
