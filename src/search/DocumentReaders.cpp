#include "search/DocumentReaders.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "platform/ChildProcess.h"
#include "platform/LoadedLibrary.h"
#include "search/OfficeText.h"

namespace zarvo::DocumentReaders {

namespace {

// A PDF's pages add their lengths to the text.
constexpr size_t framingBytes = size_t{1} << 20;

const std::optional<std::string>& program() {
    static const auto* const path = [] {
        std::string found = LoadedLibrary::pathOf(programName);
        if (::access(found.c_str(), X_OK) == 0) return new std::optional<std::string>(std::move(found));
        std::fprintf(stderr, "zarvo: documents cannot be read: %s cannot be run\n", found.c_str());
        return new std::optional<std::string>();
    }();
    return *path;
}

std::optional<std::string> run(std::vector<std::string> arguments, int fd, size_t outputCap, Duration timeLimit) {
    const auto& path = program();
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeLimit);
    if (!path || timeout.count() <= 0 || ::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    arguments.insert(arguments.begin(), *path);
    auto output = ChildProcess::run(arguments, fd, outputCap, timeout);
    if (!output || output->truncated) return std::nullopt;
    return std::move(output->stdoutText);
}

std::optional<std::vector<std::string>> pagesOf(std::string_view framed) {
    std::vector<std::string> pages;
    while (!framed.empty()) {
        size_t length = 0;
        const auto [end, error] = std::from_chars(framed.data(), framed.data() + framed.size(), length);
        const size_t digits = static_cast<size_t>(end - framed.data());
        if (error != std::errc() || digits == framed.size() || *end != '\n' || framed.size() - digits - 1 < length)
            return std::nullopt;
        pages.emplace_back(framed.substr(digits + 1, length));
        framed.remove_prefix(digits + 1 + length);
    }
    return pages;
}

}  // namespace

std::optional<std::vector<std::string>> pdfPages(int fd, size_t maxBytes, int maxPages, Duration timeLimit) {
    const auto framed = run({pdfArgument, std::to_string(maxBytes), std::to_string(maxPages)}, fd,
                            OfficeText::inflateCap + framingBytes, timeLimit);
    if (!framed) return std::nullopt;
    return pagesOf(*framed);
}

std::optional<std::string> officeText(int fd, size_t maxBytes, Duration timeLimit) {
    return run({officeArgument, std::to_string(maxBytes)}, fd, OfficeText::inflateCap, timeLimit);
}

}  // namespace zarvo::DocumentReaders
