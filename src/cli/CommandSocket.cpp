#include "cli/CommandSocket.h"

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "index/AppModel.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace zarvo::CLI {

namespace {

using nlohmann::json;

constexpr size_t readSize = 65536;

// One read, resumed when interrupted. With a deadline it waits no longer than what is left of it.
ssize_t readSome(int fd, char* buffer, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return -1;
            pollfd wait{fd, POLLIN, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return -1;
            if (ready == 0) continue;  // the loop looks at the deadline again
        }
        const ssize_t got = ::read(fd, buffer, readSize);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<std::string> optionalText(const json& object, const char* key, bool& ok) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

void setSocketTimeout(int fd, int option, Duration timeout) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval value{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

std::string socketPath() { return Paths::supportDir() + "/cli.sock"; }

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    if (path.size() > maxSocketPathBytes) return std::nullopt;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

std::optional<std::string> readLine(int fd, size_t maxBytes,
                                    std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::string message;
    auto buffer = std::make_unique_for_overwrite<char[]>(readSize);
    for (;;) {
        const ssize_t got = readSome(fd, buffer.get(), deadline);
        if (got <= 0) {
            if (message.empty()) return std::nullopt;
            return message;
        }
        const auto* end = static_cast<const char*>(std::memchr(buffer.get(), '\n', static_cast<size_t>(got)));
        const size_t take = end ? static_cast<size_t>(end - buffer.get()) : static_cast<size_t>(got);
        if (message.size() + take > maxBytes) return std::nullopt;
        message.append(buffer.get(), take);
        if (end) return message;
    }
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

std::string encode(const Request& request) {
    return dump(json{{"words", request.words}, {"describe", request.describe}, {"ai", request.ai}});
}

std::string encode(const Response& response) {
    json object{{"paths", response.paths}};
    if (response.hint) object["hint"] = *response.hint;
    if (response.error) object["error"] = *response.error;
    return dump(object);
}

std::optional<Request> decodeRequest(std::string_view text) {
    const json object = json::parse(text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto words = object.find("words");
    const auto describe = object.find("describe");
    const auto ai = object.find("ai");
    if (words == object.end() || !words->is_string()) return std::nullopt;
    if (describe == object.end() || !describe->is_boolean()) return std::nullopt;
    if (ai == object.end() || !ai->is_boolean()) return std::nullopt;
    return Request{words->get<std::string>(), describe->get<bool>(), ai->get<bool>()};
}

std::optional<Response> decodeResponse(std::string_view text) {
    const json object = json::parse(text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto paths = object.find("paths");
    if (paths == object.end() || !paths->is_array()) return std::nullopt;
    Response response;
    response.paths.reserve(paths->size());
    for (const json& path : *paths) {
        if (!path.is_string()) return std::nullopt;
        response.paths.push_back(path.get<std::string>());
    }
    bool ok = true;
    response.hint = optionalText(object, "hint", ok);
    response.error = optionalText(object, "error", ok);
    if (!ok) return std::nullopt;
    return response;
}

std::optional<Response> askApp(const Request& request, const AppLink& link) {
    if (std::getenv("TOVRICK_INDEX_ROOT")) return std::nullopt;
    const std::string line = encode(request) + "\n";
    const auto address = socketAddress(link.socketPath);
    if (!address) return std::nullopt;
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return std::nullopt;
    const Duration timeout = request.ai ? link.aiTimeout : link.timeout;
    setSocketTimeout(socket.get(), SO_RCVTIMEO, timeout);
    // Also bounds the connect, which waits while an application that has stopped accepting has
    // its backlog full.
    setSocketTimeout(socket.get(), SO_SNDTIMEO, timeout);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return std::nullopt;
    if (!sendAll(socket.get(), line)) return std::nullopt;
    const auto answer = readLine(socket.get(), maxResponseBytes);
    if (!answer) return std::nullopt;
    return decodeResponse(*answer);
}

}  // namespace zarvo::CLI
