/*
 * Runs catdoc on an open descriptor and returns what it prints, within an output cap and a time
 * limit.
 */
#include "search/DocText.h"

#include <unistd.h>

#include "platform/ChildProcess.h"

namespace zarvo::DocText {

std::optional<std::string> text(int fd, size_t outputCap, Duration timeLimit) {
    const auto catdoc = ChildProcess::findOnPath("catdoc");
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeLimit);
    if (!catdoc || timeout.count() <= 0) return std::nullopt;
    // The descriptor may have been read already; catdoc would start at its current offset.
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    auto output = ChildProcess::run({*catdoc, "-w", "-d", "utf-8"}, fd, outputCap, timeout);
    if (!output) return std::nullopt;
    return std::move(output->stdoutText);
}

}  // namespace zarvo::DocText
