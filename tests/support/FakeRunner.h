#pragma once
// The fake model runner (tests/fakerunner) from a test's side: its own copy for each test, script
// files, its event log, and the processes and zombies that must be gone when a test ends.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace zarvo::test {

inline std::filesystem::path builtFakeRunner() { return zarvo::test::binaryDir() / "tests" / "zarvo_fake_runner"; }

// A copy of the fake runner at `path`: processes found by their executable then belong to this test
// alone, never to another test running beside it.
inline std::filesystem::path installFakeRunner(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(builtFakeRunner(), path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A "model file" holding the runner's script.
inline std::filesystem::path writeScript(const std::filesystem::path& path, const nlohmann::json& script) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << script.dump();
    return path;
}

// The events the runner started with `model` logged, oldest first; only those named `event` when
// one is given.
inline std::vector<nlohmann::json> runnerLog(const std::filesystem::path& model, const std::string& event = "") {
    std::vector<nlohmann::json> events;
    std::ifstream in(model.string() + ".log");
    for (std::string line; std::getline(in, line);) {
        nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_discarded()) continue;
        if (event.empty() || parsed.value("event", "") == event) events.push_back(std::move(parsed));
    }
    return events;
}

inline std::vector<pid_t> processIds() {
    std::vector<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoi(name));
    }
    return ids;
}

// A file of /proc/<pid>, empty when the process is gone.
inline std::string readProcFile(pid_t pid, const char* leaf) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + leaf).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return got < 0 ? "" : text;
}

// Neither gone nor a zombie.
inline bool isAlive(pid_t pid) {
    const std::string text = readProcFile(pid, "stat");
    const size_t close = text.rfind(')');
    return close != std::string::npos && text.compare(close, 4, ") Z ") != 0;
}

// Processes whose executable is `executable`.
inline std::vector<pid_t> processesRunning(const std::filesystem::path& executable) {
    std::vector<pid_t> found;
    for (const pid_t pid : processIds()) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (!error && target == executable) found.push_back(pid);
    }
    return found;
}

// Children of this process that ended and were never reaped.
inline std::vector<pid_t> zombieChildren() {
    std::vector<pid_t> found;
    for (const pid_t pid : processIds()) {
        const std::string text = readProcFile(pid, "stat");
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && state == 'Z' &&
            parent == ::getpid())
            found.push_back(pid);
    }
    return found;
}

// True once no process runs `executable` and no child of ours is a zombie, within `patience`
// (a stopped child takes a moment to end and be reaped).
inline bool nothingLeftOf(const std::filesystem::path& executable,
                          std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!processesRunning(executable).empty() || !zombieChildren().empty()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A port the system has just given out on 127.0.0.1 and taken back: likely free for a moment.
inline uint16_t unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The runner's argument vector for `model` on `port`.
inline std::vector<std::string> runnerArguments(const std::filesystem::path& runner, const std::filesystem::path& model,
                                                uint16_t port) {
    return {runner.string(), "-m", model.string(), "--host", "127.0.0.1",  "--port",     std::to_string(port),
            "-ngl",          "99", "-c",           "4096",   "--no-webui", "--parallel", "1"};
}

}  // namespace zarvo::test
