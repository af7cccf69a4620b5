#include "search/DocText.h"

#include <unistd.h>

#include "platform/ChildProcess.h"

namespace zarvo::DocText {

namespace {
constexpr std::chrono::seconds timeLimit{5};
}

std::optional<std::string> text(int fd, size_t outputCap) {
    const auto catdoc = ChildProcess::findOnPath("catdoc");
    if (!catdoc) return std::nullopt;
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    auto output = ChildProcess::run({*catdoc, "-w", "-d", "utf-8"}, fd, outputCap, timeLimit);
    if (!output) return std::nullopt;
    return std::move(output->stdoutText);
}

}  // namespace zarvo::DocText
