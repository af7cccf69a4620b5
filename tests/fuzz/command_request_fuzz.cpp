// The command server's reading of a request on arbitrary bytes from a peer: the line reader over a
// real socket, then the decoder. Neither may crash or run away, and a decoded request must encode
// back to a request that decodes the same.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/CommandSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    // Inputs stay far below the socket's buffer, so one write takes them all.
    zarvo::CLI::sendAll(pair[1], std::string_view(reinterpret_cast<const char*>(data), size));
    ::close(pair[1]);
    const auto line = zarvo::CLI::readLine(pair[0], 1 << 20);
    ::close(pair[0]);
    if (!line) return 0;
    if (line->find('\n') != std::string::npos) std::abort();
    const auto request = zarvo::CLI::decodeRequest(*line);
    if (!request) return 0;
    const auto again = zarvo::CLI::decodeRequest(zarvo::CLI::encode(*request));
    if (!again || again->words != request->words || again->describe != request->describe || again->ai != request->ai)
        std::abort();
    return 0;
}
