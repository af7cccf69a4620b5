#pragma once
// The command socket's wire: one JSON line each way over a Unix-domain stream socket named
// "cli.sock" in the support folder. Shared by the application's server and the tool's client.

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/Requests.h"
#include "platform/Clock.h"

namespace zarvo::CLI {

// The longest socket path, in bytes: the path and its NUL must fit a 104-byte path field.
inline constexpr size_t maxSocketPathBytes = 103;
// What the tool reads of a response at most: every path of a large index fits.
inline constexpr size_t maxResponseBytes = size_t{1} << 30;

// The support folder's "cli.sock".
std::string socketPath();

// The address of a socket at `path`; nothing when the path is too long.
std::optional<sockaddr_un> socketAddress(const std::string& path);

// How reading a message ended.
enum class LineEnd { lineFeed, closed, timedOut, tooLong };

// One message without its line feed: the bytes before the first line feed, or, when the peer
// stops (end of stream, error, its receive time-out) before sending one, the bytes it sent.
// Nothing when it sent nothing or more than `maxBytes`. Whatever follows the line feed is left
// unread. `end`, when given, says why the reading stopped.
std::optional<std::string> readLine(int fd, size_t maxBytes, LineEnd* end = nullptr);

// Sends every byte to a socket (interrupted sends are resumed; a peer that has gone is an error,
// never SIGPIPE); answers whether all were sent.
bool sendAll(int fd, std::string_view bytes);

// Whether the process at the other end of a connected socket runs as this user (SO_PEERCRED):
// each end tells the other nothing otherwise.
bool peerIsThisUser(int fd);

// SO_RCVTIMEO or SO_SNDTIMEO.
void setSocketTimeout(int fd, int option, Duration timeout);

// JSON objects on one line. A path that is not valid UTF-8 (a file name) crosses twice: with
// U+FFFD in "paths", as every reader of JSON takes it, and byte for byte in "exactPaths", which our
// own tool puts back in its place.
std::string encode(const Request& request);
std::string encode(const Response& response);
// Nothing unless the text is one JSON object with every required key of the right type; extra
// keys are ignored whatever they hold, and a null "hint" or "error" reads as absent.
std::optional<Request> decodeRequest(std::string_view text);
std::optional<Response> decodeResponse(std::string_view text);

// Where the tool asks the running application, and how long it waits for each read of the answer.
struct AppLink {
    std::string socketPath = CLI::socketPath();
    Duration timeout = answerLimit;
    Duration aiTimeout = modelAnswerLimit;
};

// Nobody answers on the socket: no socket file, nobody listening, or not to be asked (under
// TOVRICK_INDEX_ROOT, or a socket path too long).
struct NotRunning {
    bool wanted = true;  // false under TOVRICK_INDEX_ROOT: the tool walks that folder itself
};
// The application took the connection but gave no answer that can be used, or the socket is
// served by another user's program, which is told nothing: why, for the user.
struct NoUsableAnswer {
    std::string why;
};
using AppAnswer = std::variant<NotRunning, Response, NoUsableAnswer>;

// Asks the running application.
AppAnswer askApp(const Request& request, const AppLink& link = {});

}  // namespace zarvo::CLI
