// The document readers' program (see DocumentReaders.h): answers requests for the text of the
// documents sent on its standard input until that ends.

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

constexpr size_t requestLineBytes = 64;
// More than the content reader ever sends.
constexpr size_t documentBytesAtMost = size_t{64} << 20;

template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Exactly `count` bytes of the input; nothing at its end or on an error.
std::optional<std::string> input(size_t count) {
    std::string bytes(count, '\0');
    for (size_t at = 0; at < count;) {
        const ssize_t got = ::read(0, bytes.data() + at, count - at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        at += static_cast<size_t>(got);
    }
    return bytes;
}

// The next request line without its line feed.
std::optional<std::string> requestLine() {
    std::string line;
    while (line.size() < requestLineBytes) {
        const auto byte = input(1);
        if (!byte) return std::nullopt;
        if ((*byte)[0] == '\n') return line;
        line += *byte;
    }
    return std::nullopt;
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

std::optional<std::string> text(std::string_view kind, std::string_view document, std::string_view pages) {
    using namespace zarvo;
    if (kind == DocumentReaders::officeRequest && pages.empty()) return OfficeText::anyKind(document);
    const auto maxPages = number<int>(pages);
    if (kind != DocumentReaders::pdfRequest || !maxPages) return std::nullopt;
    const auto read = PdfText::pages(document, *maxPages);
    if (!read) return std::nullopt;
    std::string framed;
    for (const std::string& page : *read) {
        framed += std::to_string(page.size());
        framed += '\n';
        framed += page;
    }
    return framed;
}

// Answers one request; false when the input has ended or makes no sense.
bool answerOne() {
    const auto line = requestLine();
    if (!line) return false;
    const std::string_view request = *line;
    const size_t blank = request.find(' ');
    const std::string_view kind = request.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? "" : request.substr(blank + 1);
    const size_t second = rest.find(' ');
    const auto length = number<size_t>(rest.substr(0, second));
    if (!length || *length > documentBytesAtMost) return false;
    const auto document = input(*length);
    if (!document) return false;
    const auto found = text(kind, *document, second == std::string_view::npos ? "" : rest.substr(second + 1));
    const std::string answerLine = (found ? "1 " + std::to_string(found->size()) : std::string("0 0")) + "\n";
    return writeAll(answerLine) && (!found || writeAll(*found));
}

}  // namespace

int main() {
    while (answerOne()) {}
    return EXIT_SUCCESS;
}
