/*
 * Answers questions about other processes by reading the text files and links under /proc anew at
 * each call. Files go through readSmall, links through linkTarget and numbers through parseNumber;
 * these give nothing on failure, so a process that vanishes midway ends as an empty answer rather
 * than an error. The question of who listens on a loopback port joins two views: the kernel's TCP
 * tables give the inodes of the listening sockets, and the links in a process's fd folder give the
 * inodes it holds.
 */
#include "platform/Processes.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace zarvo::Processes {

namespace {

std::string procPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// Small /proc files only: their size reads as 0, so they are read to the end within a cap.
std::optional<std::string> readSmall(const std::string& path, size_t cap = 1 << 20) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    // The cap is tested before a read, not within it, so the text can pass it by up to 4095 bytes.
    // A longer file comes back cut short, not refused.
    while (text.size() < cap) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

std::optional<std::string> linkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    // readlink cuts a long target without saying so and adds no final NUL. A length that fills the
    // buffer may therefore be a cut path, and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first character that is no digit, so the end is compared
    // too: "12ab" gives nothing rather than 12. Empty text and values too large for Number, such
    // as "70000" for a uint16_t, come back as an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A local address of /proc/net/tcp or tcp6 ("0100007F:1F90"): each 32-bit word of the address as
// it lies in memory, printed in hexadecimal, then the port.
struct Endpoint {
    unsigned char address[16] = {};
    size_t addressLength = 0;
    uint16_t port = 0;
};

std::optional<Endpoint> parseEndpoint(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view address = text.substr(0, colon);
    if (address.size() != 8 && address.size() != 32) return std::nullopt;
    Endpoint endpoint;
    // Two hexadecimal digits make a byte: 8 digits give the 4 bytes of IPv4, 32 give the 16 of
    // IPv6.
    endpoint.addressLength = address.size() / 2;
    for (size_t word = 0; word * 8 < address.size(); ++word) {
        const auto value = parseNumber<uint32_t>(address.substr(word * 8, 8), 16);
        if (!value) return std::nullopt;
        // Copying the number back into memory undoes the kernel's printing, whatever the machine's
        // byte order. On a little-endian one "0100007F" is 0x0100007F, stored as 7F 00 00 01,
        // which is 127.0.0.1. The port needs no such step: "1F90" is simply 8080.
        std::memcpy(endpoint.address + word * 4, &*value, 4);
    }
    const auto port = parseNumber<uint16_t>(text.substr(colon + 1), 16);
    if (!port) return std::nullopt;
    endpoint.port = *port;
    return endpoint;
}

bool takesLoopbackConnections(const Endpoint& endpoint) {
    static const unsigned char v4Loopback[4] = {127, 0, 0, 1};
    static const unsigned char v4Any[4] = {0, 0, 0, 0};
    static const unsigned char v4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static const unsigned char v6Any[16] = {};
    const unsigned char* v4 = nullptr;
    if (endpoint.addressLength == 4) {
        v4 = endpoint.address;
    } else {
        // A socket bound to the IPv6 "any" address counts as taking IPv4 connections as well.
        // Other IPv6 addresses count only in the mapped form ::ffff:a.b.c.d, whose last four bytes
        // are then judged like an IPv4 address; ::1 fails the prefix test, as it is not reached
        // through 127.0.0.1.
        if (std::memcmp(endpoint.address, v6Any, 16) == 0) return true;
        if (std::memcmp(endpoint.address, v4MappedPrefix, 12) != 0) return false;
        v4 = endpoint.address + 12;
    }
    return std::memcmp(v4, v4Loopback, 4) == 0 || std::memcmp(v4, v4Any, 4) == 0;
}

constexpr std::string_view kListenState = "0A";

// Inodes of the listening sockets in a /proc/net/tcp-style table that take connections to
// 127.0.0.1:port.
void addLoopbackListeners(const char* table, uint16_t port, std::set<uint64_t>& inodes) {
    // These tables have a row for every socket of the system, hence a cap of 64 MiB instead of the
    // usual one. A table that cannot be read adds nothing to the set.
    const auto text = readSmall(table, 64 << 20);
    if (!text) return;
    std::istringstream lines(*text);
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The two queue sizes are joined by a colon, and so are the timer's two values, so each
        // pair reads as one word and the inode is the tenth. A shorter row is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (state != kListenState) continue;
        const auto endpoint = parseEndpoint(local);
        if (!endpoint || endpoint->port != port || !takesLoopbackConnections(*endpoint)) continue;
        if (const auto number = parseNumber<uint64_t>(inode)) inodes.insert(*number);
    }
}

std::set<uint64_t> socketsOf(pid_t pid) {
    std::set<uint64_t> inodes;
    const std::string folder = procPath(pid, "fd");
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return inodes;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const auto target = linkTarget(folder + "/" + entry->d_name);
        constexpr std::string_view prefix = "socket:[";
        if (!target || !target->starts_with(prefix) || !target->ends_with("]")) continue;
        // In "socket:[12345]" the prefix takes 8 of the 14 characters and the bracket 1, which
        // leaves the 5 digits.
        const std::string_view number =
            std::string_view(*target).substr(prefix.size(), target->size() - prefix.size() - 1);
        if (const auto inode = parseNumber<uint64_t>(number)) inodes.insert(*inode);
    }
    ::closedir(listing);
    return inodes;
}

// The fields of /proc/<pid>/stat after the command name, which may itself hold blanks and
// parentheses: the state, then the parent id.
std::optional<std::vector<std::string>> statFields(pid_t pid) {
    const auto text = readSmall(procPath(pid, "stat"));
    if (!text) return std::nullopt;
    // The last parenthesis is the one that ends the name. For "42 (a) b) S 7" the rest is "S 7",
    // so the fields are "S" and "7"; the first parenthesis would have given "b)" as the state.
    const size_t close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text->substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

}  // namespace

std::vector<pid_t> allIds() {
    std::vector<pid_t> ids;
    DIR* listing = ::opendir("/proc");
    if (!listing) return ids;
    while (const dirent* entry = ::readdir(listing)) {
        // Entries such as "self" or "meminfo" are not numbers and drop out here.
        if (const auto id = parseNumber<pid_t>(entry->d_name); id && *id > 0) ids.push_back(*id);
    }
    ::closedir(listing);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<uid_t> ownerOf(pid_t pid) {
    const auto text = readSmall(procPath(pid, "status"));
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        std::string real;
        // The line lists the real, effective, saved and file system ids in that order; the first
        // is the real one.
        if (!(fields >> real)) return std::nullopt;
        return parseNumber<uid_t>(real);
    }
    return std::nullopt;
}

std::optional<pid_t> parentOf(pid_t pid) {
    const auto fields = statFields(pid);
    if (!fields || fields->size() < 2) return std::nullopt;
    return parseNumber<pid_t>((*fields)[1]);
}

std::optional<std::string> executableOf(pid_t pid) {
    auto target = linkTarget(procPath(pid, "exe"));
    // The kernel appends " (deleted)" to the link's target once the file is gone from its path. A
    // file whose own name ends that way gives nothing either.
    if (!target || target->empty() || target->front() != '/' || target->ends_with(" (deleted)")) return std::nullopt;
    return target;
}

std::optional<std::vector<std::string>> argumentsOf(pid_t pid) {
    const auto text = readSmall(procPath(pid, "cmdline"));
    // Kernel threads and zombies have an empty command line, which counts as no answer rather than
    // as an empty list.
    if (!text || text->empty()) return std::nullopt;
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < text->size()) {
        // A NUL ends each argument, and empty arguments are kept: "a", NUL, NUL, "b", NUL gives
        // "a", "" and "b". A last argument without its NUL runs to the end of the text.
        size_t end = text->find('\0', start);
        if (end == std::string::npos) end = text->size();
        arguments.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

bool signalIf(pid_t pid, int signal, const std::function<bool()>& check) {
    const int pinned = ::pidfd_open(pid, 0);
    if (pinned < 0) return false;
    // The signal goes through the descriptor, not the number, so if the process has ended
    // meanwhile the sending fails and the answer is false. `check` should look the process up
    // inside the call: facts gathered before the pinning may concern an earlier holder of the id.
    const bool sent = check() && ::pidfd_send_signal(pinned, signal, nullptr, 0) == 0;
    ::close(pinned);
    return sent;
}

bool loopbackListenersBelongTo(uint16_t port, pid_t pid) {
    std::set<uint64_t> listeners;
    addLoopbackListeners("/proc/net/tcp", port, listeners);
    addLoopbackListeners("/proc/net/tcp6", port, listeners);
    // The empty set is included in every set, so without this test a port on which nothing listens
    // would belong to any process.
    if (listeners.empty()) return false;
    const std::set<uint64_t> held = socketsOf(pid);
    // std::includes needs both ranges sorted, which std::set provides. With listeners {11, 12}, a
    // process holding {9, 11} fails, as someone else may get the connection, while one holding {9,
    // 11, 12} passes.
    return std::includes(held.begin(), held.end(), listeners.begin(), listeners.end());
}

}  // namespace zarvo::Processes
