#include "index/IndexNotes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace zarvo::IndexNotes {

namespace {

// Two seconds cover the coarsest clock of a file system a home may lie on (FAT keeps times to two
// seconds): a later change then always moves the change time away from the noted one.
constexpr time_t settledSeconds = 2;

std::string notePath(const std::string& indexPath, const Kind& kind) { return indexPath + kind.suffix; }

// The lines that name the file; a note holds for a file whose own lines they are, byte for byte.
std::string identity(const struct stat& file, const Kind& kind) {
    const auto time = [](const timespec& at) {
        char nanoseconds[16];
        std::snprintf(nanoseconds, sizeof nanoseconds, ".%09ld", at.tv_nsec);
        return std::to_string(at.tv_sec) + nanoseconds;
    };
    return std::string("zarvo ") + kind.heading + "\n" + std::to_string(file.st_dev) + " " +
           std::to_string(file.st_ino) + " " + std::to_string(file.st_size) + " " + time(file.st_mtim) + " " +
           time(file.st_ctim) + "\n";
}

bool ownedAndClosedToOthers(const struct stat& status) {
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether a note of `file`, learnt by a reading that began at `began`, would be taken.
bool mayTake(const struct stat& file, timespec began) {
    if (!ownedAndClosedToOthers(file)) return false;
    const timespec changed = file.st_ctim;
    const timespec settled{began.tv_sec - settledSeconds, began.tv_nsec};
    return changed.tv_sec < settled.tv_sec || (changed.tv_sec == settled.tv_sec && changed.tv_nsec <= settled.tv_nsec);
}

}  // namespace

std::optional<OpenNote> open(const std::string& indexPath, const struct stat& file, const Kind& kind) {
    if (!ownedAndClosedToOthers(file)) return std::nullopt;
    auto note = RegularFile::open(notePath(indexPath, kind));
    struct stat status {};
    if (!note || ::fstat(note->fd(), &status) != 0 || !ownedAndClosedToOthers(status)) return std::nullopt;
    const std::string named = identity(file, kind);
    std::string written(named.size(), '\0');
    if (static_cast<size_t>(note->size()) < named.size() ||
        ::pread(note->fd(), written.data(), named.size(), 0) != static_cast<ssize_t>(named.size()) || written != named)
        return std::nullopt;
    const size_t contentBytes = static_cast<size_t>(note->size()) - named.size();
    return OpenNote{std::move(*note), named.size(), contentBytes};
}

std::optional<std::string> find(const std::string& indexPath, const struct stat& file, const Kind& kind,
                                size_t mostBytes) {
    std::optional<OpenNote> note = open(indexPath, file, kind);
    if (!note || note->contentBytes > mostBytes) return std::nullopt;
    if (::lseek(note->file.fd(), static_cast<off_t>(note->contentAt), SEEK_SET) < 0) return std::nullopt;
    std::optional<std::string> written = note->file.read(mostBytes + 1);
    if (!written || written->size() > mostBytes) return std::nullopt;
    return written;
}

void take(const std::string& indexPath, const struct stat& file, const Kind& kind, std::string_view content,
          timespec began) {
    if (!mayTake(file, began)) return;
    std::string text = identity(file, kind);
    text.append(content);
    // Dropped on purpose: a note that cannot be written costs only a later reading that learns it
    // again, which no caller could spare by being told.
    static_cast<void>(AtomicFile::write(notePath(indexPath, kind), text, 0600, AtomicFile::Links::leftAlone));
}

std::optional<OpenNote> openOrTake(const std::string& indexPath, const struct stat& file, const Kind& kind,
                                   const std::function<std::string()>& learn,
                                   const std::function<bool(const OpenNote&)>& holds) {
    const auto held = [&](const std::optional<OpenNote>& note) { return note && (!holds || holds(*note)); };
    std::optional<OpenNote> note = open(indexPath, file, kind);
    if (held(note)) return note;
    const timespec began = realTimeNow();
    if (!mayTake(file, began)) return std::nullopt;
    take(indexPath, file, kind, learn(), began);
    note = open(indexPath, file, kind);
    return held(note) ? std::move(note) : std::nullopt;
}

std::shared_ptr<const char> mapped(const OpenNote& note) {
    const size_t bytes = note.contentAt + note.contentBytes;
    void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, note.file.fd(), 0);
    if (at == MAP_FAILED) return nullptr;
    return std::shared_ptr<const char>(static_cast<const char*>(at),
                                       [bytes](const char* begin) { ::munmap(const_cast<char*>(begin), bytes); });
}

void putNumber(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

uint64_t numberAt(const char* at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    return value;
}

timespec realTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace zarvo::IndexNotes
