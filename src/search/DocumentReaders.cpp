/*
 * Hands documents to a separate readers' program over a socket pair and collects the text it
 * answers with. A call takes an idle program of matching priority or starts one, sends a request
 * line and the document's bytes, then reads an answer line and the text. One deadline covers the
 * whole exchange. A program that completes its answer may go back to the shared idle list, which a
 * mutex guards; after a failed exchange it is killed, since its stream can no longer be trusted to
 * start at a new answer.
 */
#include "search/DocumentReaders.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/ChildProcess.h"
#include "platform/LoadedLibrary.h"
#include "platform/UniqueFd.h"
#include "search/OfficeText.h"

namespace zarvo::DocumentReaders {

namespace {

// Room for "1 ", a 64-bit length of up to 20 digits and the line feed.
constexpr size_t answerLineBytes = 32;
// A PDF's pages add their lengths to the text.
constexpr size_t textBytesAtMost = OfficeText::inflateCap + (size_t{1} << 20);
constexpr size_t idleKept = 2;

// Looked up once per process, so a failed lookup is remembered too and its message is printed a
// single time.
const std::optional<std::string>& program() {
    static const auto* const path = [] {
        std::string found = LoadedLibrary::pathOf(programName);
        if (::access(found.c_str(), X_OK) == 0) return new std::optional<std::string>(std::move(found));
        std::fprintf(stderr, "zarvo: documents cannot be read: %s cannot be run\n", found.c_str());
        return new std::optional<std::string>();
    }();
    return *path;
}

int threadNiceness() {
    // -1 is a valid niceness as well as the error result, so only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? niceness : 0;
}

// One running readers' program; killed and reaped with its handle.
class Reader {
public:
    static std::unique_ptr<Reader> start() {
        const auto& path = program();
        int ends[2];
        // Close-on-exec keeps our end out of other child processes; a copy held there would stop
        // this program from seeing the end of its input.
        if (!path || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
        UniqueFd ours(ends[0]);
        // Our copy of the program's end closes on return, so that its exit shows up here as the
        // end of the stream.
        const UniqueFd theirs(ends[1]);
        const auto pid = ChildProcess::startTalking({*path}, theirs.get());
        if (!pid) return nullptr;
        return std::unique_ptr<Reader>(new Reader(*pid, std::move(ours)));
    }
    ~Reader() {
        ::kill(pid_, SIGKILL);
        // The kill comes first, so this wait does not last as long as a document still being
        // parsed.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // It takes on the priority of the thread that started it, and keeps it.
    int niceness() const { return niceness_; }

    // Asks for the text of a document: false when the program failed, misbehaved or did not answer
    // by the deadline, and is of no further use; else `text` is the answer, nothing when the document
    // cannot be read.
    bool ask(const std::string& request, std::string_view bytes, TimePoint deadline, std::optional<std::string>& text) {
        text.reset();
        if (!send(request, deadline) || !send(bytes, deadline)) return false;
        std::string line;
        // Reads byte by byte, so that nothing of the text after the line feed is consumed with the
        // line.
        while (line.size() < answerLineBytes && (line.empty() || line.back() != '\n')) {
            if (!receive(1, line, deadline)) return false;
        }
        int read = 0;
        size_t length = 0;
        // The length is checked before receive allocates that much.
        if (std::sscanf(line.c_str(), "%d %zu\n", &read, &length) != 2 || length > textBytesAtMost) return false;
        std::string answer;
        if (!receive(length, answer, deadline)) return false;
        // For "0 0" the text stays empty but the exchange still succeeds: the program is in step
        // and can be used again.
        if (read == 1) text = std::move(answer);
        return true;
    }

private:
    Reader(pid_t pid, UniqueFd socket) : pid_(pid), socket_(std::move(socket)), niceness_(threadNiceness()) {}

    bool waitFor(short events, TimePoint deadline) const {
        for (;;) {
            // Rounding up turns a remaining 0.4 ms into a wait of 1 ms instead of an early
            // timeout.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{socket_.get(), events, 0};
            // Waits in slices of at most a minute, which fit an int; after a slice or a signal the
            // loop works out the time left again.
            const int polled = ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
            if (polled < 0 && errno != EINTR) return false;
            if (polled > 0) return (ready.revents & events) != 0;
        }
    }

    bool send(std::string_view bytes, TimePoint deadline) const {
        while (!bytes.empty()) {
            // Without MSG_NOSIGNAL, writing to a program that has died would raise SIGPIPE in this
            // process.
            const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<size_t>(sent));
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLOUT, deadline)) {
                return false;
            }
        }
        return true;
    }

    // Appends exactly `count` bytes.
    bool receive(size_t count, std::string& into, TimePoint deadline) const {
        const size_t end = into.size() + count;
        into.resize(end);
        size_t at = end - count;
        while (at < end) {
            const ssize_t got = ::recv(socket_.get(), into.data() + at, end - at, MSG_DONTWAIT);
            if (got > 0) {
                at += static_cast<size_t>(got);
            } else if (got < 0 && errno == EINTR) {
                // errno is only meaningful for a negative result; zero means the program closed
                // its end.
                continue;
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, deadline)) {
                return false;
            }
        }
        return true;
    }

    const pid_t pid_;
    const UniqueFd socket_;
    const int niceness_;
};

// Programs that answered their last document, for the next ones. Never destroyed: each ends at the
// end of its input, when this process has gone.
struct Idle {
    std::mutex mutex;
    std::vector<std::unique_ptr<Reader>> readers;

    static Idle& shared() {
        static Idle* const idle = new Idle();
        return *idle;
    }
    std::unique_ptr<Reader> take() {
        const int niceness = threadNiceness();
        std::lock_guard guard(mutex);
        for (auto reader = readers.begin(); reader != readers.end(); ++reader) {
            // A program keeps the priority it was started with, so a thread takes only one that
            // matches its own.
            if ((*reader)->niceness() != niceness) continue;
            std::unique_ptr<Reader> taken = std::move(*reader);
            readers.erase(reader);
            return taken;
        }
        return nullptr;
    }
    void giveBack(std::unique_ptr<Reader> reader) {
        std::lock_guard guard(mutex);
        // When the list is full, the reader is destroyed with the parameter, which kills and reaps
        // its program after the lock is released.
        if (readers.size() < idleKept) readers.push_back(std::move(reader));
    }
};

std::optional<std::string> readInProgram(const std::string& request, std::string_view bytes, Duration timeLimit) {
    if (timeLimit <= Duration::zero()) return std::nullopt;
    // Fixed before a program is taken or started, so starting one uses up part of the limit.
    const TimePoint deadline = std::chrono::steady_clock::now() + timeLimit;
    std::unique_ptr<Reader> reader = Idle::shared().take();
    if (!reader) reader = Reader::start();
    if (!reader) return std::nullopt;
    std::optional<std::string> text;
    if (reader->ask(request, bytes, deadline, text)) Idle::shared().giveBack(std::move(reader));
    return text;
}

// Splits the framed answer: "3\nabc0\n2\nde" gives "abc", an empty page and "de". An empty answer
// gives no pages, which differs from nullopt for broken framing.
std::optional<std::vector<std::string>> pagesOf(std::string_view framed) {
    std::vector<std::string> pages;
    while (!framed.empty()) {
        size_t length = 0;
        const auto [end, error] = std::from_chars(framed.data(), framed.data() + framed.size(), length);
        const size_t digits = static_cast<size_t>(end - framed.data());
        // The length is compared with what remains by subtraction, since adding to a huge length
        // could overflow.
        if (error != std::errc() || digits == framed.size() || *end != '\n' || framed.size() - digits - 1 < length)
            return std::nullopt;
        pages.emplace_back(framed.substr(digits + 1, length));
        framed.remove_prefix(digits + 1 + length);
    }
    return pages;
}

std::string requestLine(std::string_view kind, size_t length, std::string_view rest = "") {
    std::string line(kind);
    line += ' ';
    line += std::to_string(length);
    if (!rest.empty()) line += ' ';
    line += rest;
    return line + '\n';
}

}  // namespace

std::optional<std::vector<std::string>> pdfPages(std::string_view bytes, int maxPages, Duration timeLimit) {
    const auto framed =
        readInProgram(requestLine(pdfRequest, bytes.size(), std::to_string(maxPages)), bytes, timeLimit);
    if (!framed) return std::nullopt;
    return pagesOf(*framed);
}

std::optional<std::string> officeText(std::string_view zipBytes, Duration timeLimit) {
    return readInProgram(requestLine(officeRequest, zipBytes.size()), zipBytes, timeLimit);
}

}  // namespace zarvo::DocumentReaders
