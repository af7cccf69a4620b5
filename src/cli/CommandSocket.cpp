/*
 * Turns requests and responses into single lines of JSON and back, and carries them over a
 * Unix-domain stream socket. The client's whole path runs through askApp: encode, connect, check
 * who serves the socket, send, read one line, decode. The decoders answer nothing rather than a
 * half-filled value, so whatever they return has passed every check. What an encoder leaves out,
 * the matching decoder must be able to fill in, so the two change together. Nothing is kept
 * between calls.
 */
#include "cli/CommandSocket.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/DeveloperSwitches.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace zarvo::CLI {

namespace {

using nlohmann::json;

// The size of one read, not a limit on a message: readLine reads again until the line ends or its
// own `maxBytes` is passed.
constexpr size_t readSize = 65536;

// The indent of -1 keeps the text on one line, and line feeds inside strings come out escaped, so
// the one that ends a message cannot be mistaken. With `replace`, invalid UTF-8 is written as
// U+FFFD where the default handler would throw.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// `ok` is cleared on a wrong type and otherwise left as it was, so a caller can pass one flag
// through several keys and test it once at the end.
std::optional<std::string> optionalText(const json& object, const char* key, bool& ok) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return it->get<std::string>();
}

// An optional whole number of 0 or more; `fallback` when absent.
std::optional<size_t> optionalCount(const json& object, const char* key, size_t fallback) {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (it->is_number_unsigned()) return it->get<size_t>();
    // Negative, fractional, null or not a number at all: unlike in optionalText, a null here is
    // not the same as an absent key.
    return std::nullopt;
}

// JSON numbers have no bound, but the decoder refuses those beyond a double. Outside strings every
// such number is written as the largest double, so that a key the reader ignores cannot make the
// whole text unreadable.
std::string withHugeNumbersBounded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            out += c;
            // The character after a backslash is copied along with it, so an escaped quote does
            // not end the string.
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') inString = false;
            ++i;
            continue;
        }
        if (c == '"') inString = true;
        // Outside strings a number starts with a digit or a minus; brackets, spaces and words such
        // as `true` pass through unchanged.
        if (c != '-' && (c < '0' || c > '9')) {
            out += c;
            ++i;
            continue;
        }
        // Takes the whole run of characters a number may hold without judging its form; a
        // malformed run is copied and left for the parser to refuse. The test for NUL is needed
        // because strchr also finds the terminator of its own list.
        size_t end = i + 1;
        while (end < text.size() && std::strchr("0123456789.eE+-", text[end]) && text[end] != '\0') ++end;
        const std::string number(text.substr(i, end - i));
        const double value = std::strtod(number.c_str(), nullptr);
        // 1e999 reads as infinity and becomes 1.7976931348623157e308, and -1e999 the same with a
        // minus. Any other number keeps its original spelling, so no digits are lost.
        out += std::isinf(value) ? (value < 0 ? "-1.7976931348623157e308" : "1.7976931348623157e308") : number;
        i = end;
    }
    return out;
}

// The bounded copy is made only once the plain parse has failed, so ordinary messages don't pay
// for it. With exceptions off, a failure comes back as a discarded value, which is not an object:
// the callers' is_object test covers it.
json parseObject(std::string_view text) {
    json object = json::parse(text, nullptr, false);
    if (object.is_discarded()) object = json::parse(withHugeNumbersBounded(text), nullptr, false);
    return object;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would otherwise shift to a negative index.
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Accepts just what `hex` writes: pairs of lowercase digits, high half first, so "c3" is the byte
// 0xC3. An empty text is an empty string, not a failure.
std::optional<std::string> fromHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>((high << 4) | low);
    }
    return out;
}

// A JSON string as `dump` writes it. Text of printable ASCII needing no escapes, as most paths are,
// is copied as it stands; anything else goes through the encoder.
void appendJsonString(std::string& out, std::string_view text) {
    // A byte from 0x80 up fails this test whether char is signed (it is below 0x20) or not (it is
    // above 0x7E).
    const bool plain =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
    if (!plain) {
        out += dump(json(text));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// A quick test that spares most paths the UTF-8 check. Unlike `plain` above it lets quotes and
// control characters through: JSON escapes bring those back unchanged.
bool isPlainAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// If the credentials cannot be had, the peer counts as somebody else.
bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

void setSocketTimeout(int fd, int option, Duration timeout) {
    // The microseconds field must stay below a million, so 1500 ms is split into 1 second and
    // 500000 microseconds. A zero time-out means waiting without limit.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval value{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

std::string socketPath() { return Paths::supportDir() + "/cli.sock"; }

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    if (path.size() > maxSocketPathBytes) return std::nullopt;
    // The address starts zeroed, so the copied path ends in a NUL without one being added.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

std::optional<std::string> readLine(int fd, size_t maxBytes, LineEnd* end) {
    LineEnd ignored;
    LineEnd& why = end ? *end : ignored;
    std::string message;
    auto buffer = std::make_unique_for_overwrite<char[]>(readSize);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), readSize);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // On a blocking socket EAGAIN means that SO_RCVTIMEO ran out. Each read starts that
            // time afresh, so it bounds the silence between pieces, not the whole message.
            why = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? LineEnd::timedOut : LineEnd::closed;
            if (message.empty()) return std::nullopt;
            return message;
        }
        const auto* lineFeed = static_cast<const char*>(std::memchr(buffer.get(), '\n', static_cast<size_t>(got)));
        // The line feed itself is not counted or kept. Bytes behind it in the same read go with
        // the buffer, so a connection carries one message each way.
        const size_t take = lineFeed ? static_cast<size_t>(lineFeed - buffer.get()) : static_cast<size_t>(got);
        // Tested before appending, so the message never grows past the limit; one of exactly
        // `maxBytes` still passes.
        if (message.size() + take > maxBytes) {
            why = LineEnd::tooLong;
            return std::nullopt;
        }
        message.append(buffer.get(), take);
        if (lineFeed) {
            why = LineEnd::lineFeed;
            return message;
        }
    }
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The socket may take only part of the bytes; the loop goes on with the rest. A send
        // time-out also ends here, as a failure.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// The keys an older application does not know are left out when they ask for nothing: it then
// reads the request as it always did.
std::string encode(const Request& request) {
    json object{{"words", request.words}, {"describe", request.describe}, {"ai", request.ai}};
    if (request.countOnly) object["count"] = true;
    if (request.limit > 0) object["limit"] = request.limit;
    if (request.withFacts) object["facts"] = true;
    // The reverse of the keys above: true goes unsaid, and only false is written.
    if (!request.exactTotal) object["exactTotal"] = false;
    return dump(object);
}

// Written as text rather than through a JSON value, which would first copy every path: a frequent
// word's answer is mostly paths. The keys stand in the encoder's order.
std::string encode(const Response& response) {
    // An estimate that saves regrowing: 48 for the fixed text, and for each path two quotes and a
    // comma. Escapes, notes and facts may still make the string grow.
    size_t bytes = 48;
    for (const std::string& path : response.paths) bytes += path.size() + 3;
    std::string out;
    out.reserve(bytes);
    // "paths" is written even when empty. So each key before it can end with a comma, and "total"
    // after it begins with one.
    out += '{';
    if (response.error) {
        out += R"("error":)";
        appendJsonString(out, *response.error);
        out += ',';
    }
    std::string exact;
    for (size_t i = 0; i < response.paths.size(); ++i) {
        const std::string& path = response.paths[i];
        // Only paths that U+FFFD would alter need their exact bytes. One at index 2 holding the
        // bytes 61 FF adds [2,"61ff"]; the list's closing bracket follows after the loop.
        if (isPlainAscii(path) || isValidUtf8(path)) continue;
        exact += exact.empty() ? "[" : ",";
        exact += "[" + std::to_string(i) + ",\"" + hex(path) + "\"]";
    }
    if (!exact.empty()) out += R"("exactPaths":)" + exact + "],";
    // One entry per path, in the same order, as folder, size, modified: a file of 1024 bytes gives
    // [false,1024,1700000000]. decodeResponse refuses the whole answer if the counts differ.
    if (!response.facts.empty()) {
        out += R"("facts":[)";
        for (size_t i = 0; i < response.facts.size(); ++i) {
            const EntryFacts& facts = response.facts[i];
            out += i > 0 ? ",[" : "[";
            out += facts.folder ? "true," : "false,";
            out += std::to_string(facts.size) + "," + std::to_string(facts.modified) + "]";
        }
        out += "],";
    }
    if (response.hint) {
        out += R"("hint":)";
        appendJsonString(out, *response.hint);
        out += ',';
    }
    if (response.indexNote) {
        out += R"("indexNote":)";
        appendJsonString(out, *response.indexNote);
        out += ',';
    }
    if (response.modelNote) {
        out += R"("modelNote":)";
        appendJsonString(out, *response.modelNote);
        out += ',';
    }
    out += R"("paths":[)";
    for (size_t i = 0; i < response.paths.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonString(out, response.paths[i]);
    }
    out += ']';
    // Sent only when it says more than the list does: 3 paths of 120 add "total":120, while 3 of 3
    // add nothing.
    if (response.total > response.paths.size()) out += R"(,"total":)" + std::to_string(response.total);
    out += '}';
    return out;
}

std::optional<Request> decodeRequest(std::string_view text) {
    const json object = parseObject(text);
    if (!object.is_object()) return std::nullopt;
    const auto words = object.find("words");
    const auto describe = object.find("describe");
    const auto ai = object.find("ai");
    if (words == object.end() || !words->is_string()) return std::nullopt;
    if (describe == object.end() || !describe->is_boolean()) return std::nullopt;
    if (ai == object.end() || !ai->is_boolean()) return std::nullopt;
    // Filled by position, so this order must follow that of the fields in Request.
    Request request{words->get<std::string>(), describe->get<bool>(), ai->get<bool>()};
    // From here on the keys are optional: an absent one leaves the request's default, but one of
    // the wrong type refuses the whole request.
    const auto count = object.find("count");
    if (count != object.end()) {
        if (!count->is_boolean()) return std::nullopt;
        request.countOnly = count->get<bool>();
    }
    const auto limit = optionalCount(object, "limit", 0);
    if (!limit) return std::nullopt;
    request.limit = *limit;
    if (const auto facts = object.find("facts"); facts != object.end()) {
        if (!facts->is_boolean()) return std::nullopt;
        request.withFacts = facts->get<bool>();
    }
    if (const auto exactTotal = object.find("exactTotal"); exactTotal != object.end()) {
        if (!exactTotal->is_boolean()) return std::nullopt;
        request.exactTotal = exactTotal->get<bool>();
    }
    return request;
}

std::optional<Response> decodeResponse(std::string_view text) {
    const json object = parseObject(text);
    if (!object.is_object()) return std::nullopt;
    const auto paths = object.find("paths");
    if (paths == object.end() || !paths->is_array()) return std::nullopt;
    Response response;
    response.paths.reserve(paths->size());
    for (const json& path : *paths) {
        if (!path.is_string()) return std::nullopt;
        response.paths.push_back(path.get<std::string>());
    }
    // Has to follow the reading of "paths", whose entries it overwrites in place.
    if (const auto exact = object.find("exactPaths"); exact != object.end()) {
        if (!exact->is_array()) return std::nullopt;
        for (const json& pair : *exact) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() || !pair[1].is_string())
                return std::nullopt;
            const auto at = pair[0].get<size_t>();
            auto bytes = fromHex(pair[1].get_ref<const std::string&>());
            // An index past the list or bad hex refuses the whole answer, rather than leaving a
            // path that names no real file.
            if (at >= response.paths.size() || !bytes) return std::nullopt;
            response.paths[at] = std::move(*bytes);
        }
    }
    if (const auto facts = object.find("facts"); facts != object.end()) {
        if (!facts->is_array() || facts->size() != response.paths.size()) return std::nullopt;
        response.facts.reserve(facts->size());
        for (const json& entry : *facts) {
            // The time is compared at 64 bits before it is narrowed, so a value too large is
            // refused instead of wrapping round.
            if (!entry.is_array() || entry.size() != 3 || !entry[0].is_boolean() || !entry[1].is_number_integer() ||
                !entry[2].is_number_unsigned() || entry[2].get<uint64_t>() > UINT32_MAX)
                return std::nullopt;
            response.facts.push_back({entry[0].get<bool>(), entry[1].get<int64_t>(), entry[2].get<uint32_t>()});
        }
    }
    bool ok = true;
    response.hint = optionalText(object, "hint", ok);
    response.indexNote = optionalText(object, "indexNote", ok);
    response.modelNote = optionalText(object, "modelNote", ok);
    response.error = optionalText(object, "error", ok);
    const auto total = optionalCount(object, "total", 0);
    if (!ok || !total) return std::nullopt;
    // An application that knows no "total" sends every path.
    response.total = std::max(*total, response.paths.size());
    return response;
}

namespace {

// Fractions are cut off: 1500 ms reads "1 second".
std::string secondsText(Duration duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Connect errors that mean no application is there: ECONNREFUSED, for one, when the socket file
// has outlived its server. askApp reports any other error as an answer that came too late.
bool nobodyListens(int error) {
    return error == ENOENT || error == ECONNREFUSED || error == ENOTDIR || error == EACCES || error == ENOTSOCK ||
           error == EPROTOTYPE;
}

}  // namespace

AppAnswer askApp(const Request& request, const AppLink& link) {
    // Comes before any socket is opened, so the running application is not asked under this
    // switch.
    if (DeveloperSwitches::current().indexRoot) return NotRunning{false};
    const std::string line = encode(request) + "\n";
    const auto address = socketAddress(link.socketPath);
    if (!address) return NotRunning{};
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return NotRunning{};
    const Duration timeout = request.ai ? link.aiTimeout : link.timeout;
    const NoUsableAnswer late{"Zarvo didn't answer within " + secondsText(timeout)};
    setSocketTimeout(socket.get(), SO_RCVTIMEO, timeout);
    // Also bounds the connect, which waits while an application that has stopped accepting has
    // its backlog full.
    setSocketTimeout(socket.get(), SO_SNDTIMEO, timeout);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        if (nobodyListens(errno)) return NotRunning{};
        return late;
    }
    // Must stand between the connect, without which there is no peer to ask about, and the send,
    // which would hand over the user's words.
    if (!peerIsThisUser(socket.get()))
        return NoUsableAnswer{link.socketPath + " is served by another user's program: nothing was sent to it"};
    // A request the application refuses before reading all of it is still answered: the reply
    // says why.
    sendAll(socket.get(), line);
    // Why the reading stopped is looked at before the message, since a time-out can leave part of
    // a line in it. If the application closes early, that part goes on to decodeResponse, which
    // refuses it unless it is a complete object.
    LineEnd end = LineEnd::closed;
    const auto message = readLine(socket.get(), maxResponseBytes, &end);
    if (end == LineEnd::timedOut) return late;
    if (end == LineEnd::tooLong) return NoUsableAnswer{"Zarvo's answer was too large to read"};
    if (!message) return NoUsableAnswer{"Zarvo closed the connection without answering"};
    auto response = decodeResponse(*message);
    if (!response) return NoUsableAnswer{"Zarvo's answer could not be read"};
    return std::move(*response);
}

}  // namespace zarvo::CLI
