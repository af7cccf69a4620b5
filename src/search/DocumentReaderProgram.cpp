// The document readers' program (see DocumentReaders.h): reads the document on its standard input
// and writes its text on its standard output.

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "search/DocumentReaders.h"
#include "search/OfficeText.h"
#include "search/PdfText.h"

namespace {

template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The whole input, or nothing when it holds more than maxBytes or cannot be read.
std::optional<std::string> input(size_t maxBytes) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        if (bytes.size() + static_cast<size_t>(got) > maxBytes) return std::nullopt;
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(1, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

bool answer(int argc, char** argv) {
    using namespace zarvo;
    if (argc < 3) return false;
    const std::string_view kind = argv[1];
    const auto maxBytes = number<size_t>(argv[2]);
    if (!maxBytes) return false;
    if (kind == DocumentReaders::officeArgument && argc == 3) {
        const auto bytes = input(*maxBytes);
        const auto text = bytes ? OfficeText::anyKind(*bytes) : std::nullopt;
        return text && writeAll(*text);
    }
    const auto maxPages = argc == 4 ? number<int>(argv[3]) : std::nullopt;
    if (kind != DocumentReaders::pdfArgument || !maxPages) return false;
    const auto bytes = input(*maxBytes);
    const auto pages = bytes ? PdfText::pages(*bytes, *maxPages) : std::nullopt;
    if (!pages) return false;
    for (const std::string& page : *pages) {
        if (!writeAll(std::to_string(page.size()) + "\n") || !writeAll(page)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) { return answer(argc, argv) ? EXIT_SUCCESS : EXIT_FAILURE; }
