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

namespace {

// A JSON string as `dump` writes it. Text of printable ASCII needing no escapes, as most paths are,
// is copied as it stands; anything else goes through the encoder.
void appendJsonString(std::string& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (!plain) {
        out += dump(json(text));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

}  // namespace

// Written as text rather than through a JSON value, which would first copy every path: a frequent
// word's answer is mostly paths. The keys stand in the encoder's order.
std::string encode(const Response& response) {
    size_t bytes = 32;
    for (const std::string& path : response.paths) bytes += path.size() + 3;
    std::string out;
    out.reserve(bytes);
    out += '{';
    if (response.error) {
        out += R"("error":)";
        appendJsonString(out, *response.error);
        out += ',';
    }
    if (response.hint) {
        out += R"("hint":)";
        appendJsonString(out, *response.hint);
        out += ',';
    }
    out += R"("paths":[)";
    for (size_t i = 0; i < response.paths.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonString(out, response.paths[i]);
    }
    out += "]}";
    return out;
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

namespace {

// Reads a response as decodeResponse does, keeping of its paths only how many there are.
class TallyReader final : public nlohmann::json_sax<json> {
public:
    Tally tally;

    bool null() override { return value(Kind::null); }
    bool boolean(bool) override { return value(Kind::other); }
    bool number_integer(number_integer_t) override { return value(Kind::other); }
    bool number_unsigned(number_unsigned_t) override { return value(Kind::other); }
    bool number_float(number_float_t, const string_t&) override { return value(Kind::other); }
    bool binary(binary_t&) override { return value(Kind::other); }
    bool string(string_t& text) override {
        if (depth_ == 2 && key_ == Key::paths) {
            ++tally.results;
            return true;
        }
        if (depth_ == 1 && (key_ == Key::hint || key_ == Key::error)) {
            (key_ == Key::hint ? tally.hint : tally.error) = std::move(text);
            return true;
        }
        return value(Kind::other);
    }
    bool start_object(size_t) override { return open(false); }
    bool start_array(size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        key_ = name == "paths" ? Key::paths : name == "hint" ? Key::hint : name == "error" ? Key::error : Key::other;
        // A repeated key counts as its last value, as in a decoded object.
        if (key_ == Key::paths) {
            tally.results = 0;
            hasPaths_ = false;
        }
        if (key_ == Key::hint) tally.hint.reset();
        if (key_ == Key::error) tally.error.reset();
        return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool complete() const { return hasPaths_; }

private:
    enum class Kind { null, other };
    enum class Key { paths, hint, error, other };

    // A value that is neither a path nor a hint or error text.
    bool value(Kind kind) const {
        if (depth_ == 0) return false;  // not an object
        if (depth_ == 2 && key_ == Key::paths) return false;
        if (depth_ == 1 && key_ == Key::paths) return false;
        if (depth_ == 1 && (key_ == Key::hint || key_ == Key::error)) return kind == Kind::null;
        return true;
    }
    bool open(bool array) {
        if (depth_ == 0 && array) return false;
        if (depth_ == 1 && key_ == Key::paths) {
            if (!array) return false;
            hasPaths_ = true;
        } else if (depth_ >= 1 && !value(Kind::other)) {
            return false;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    Key key_ = Key::other;
    bool hasPaths_ = false;
};

// One exchange with the running application: the answer's line, or nothing.
std::optional<std::string> exchange(const Request& request, const AppLink& link) {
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
    return readLine(socket.get(), maxResponseBytes);
}

}  // namespace

std::optional<Tally> decodeTally(std::string_view text) {
    TallyReader reader;
    if (!json::sax_parse(text, &reader) || !reader.complete()) return std::nullopt;
    return std::move(reader.tally);
}

std::optional<Response> askApp(const Request& request, const AppLink& link) {
    const auto answer = exchange(request, link);
    if (!answer) return std::nullopt;
    return decodeResponse(*answer);
}

std::optional<Tally> askAppToCount(const Request& request, const AppLink& link) {
    const auto answer = exchange(request, link);
    if (!answer) return std::nullopt;
    return decodeTally(*answer);
}

}  // namespace zarvo::CLI
