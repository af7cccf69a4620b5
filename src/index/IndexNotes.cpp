#include "index/IndexNotes.h"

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

}  // namespace

std::optional<std::string> find(const std::string& indexPath, const struct stat& file, const Kind& kind,
                                size_t mostBytes) {
    if (!ownedAndClosedToOthers(file)) return std::nullopt;
    auto note = RegularFile::open(notePath(indexPath, kind));
    struct stat status {};
    if (!note || ::fstat(note->fd(), &status) != 0 || !ownedAndClosedToOthers(status)) return std::nullopt;
    const std::string named = identity(file, kind);
    std::optional<std::string> written = note->read(named.size() + mostBytes + 1);
    if (!written || written->size() > named.size() + mostBytes || written->compare(0, named.size(), named) != 0)
        return std::nullopt;
    written->erase(0, named.size());
    return written;
}

void take(const std::string& indexPath, const struct stat& file, const Kind& kind, std::string_view content,
          timespec began) {
    if (!ownedAndClosedToOthers(file)) return;
    const timespec changed = file.st_ctim;
    const timespec settled{began.tv_sec - settledSeconds, began.tv_nsec};
    if (changed.tv_sec > settled.tv_sec || (changed.tv_sec == settled.tv_sec && changed.tv_nsec > settled.tv_nsec))
        return;
    std::string text = identity(file, kind);
    text.append(content);
    AtomicFile::write(notePath(indexPath, kind), text, 0600, AtomicFile::Links::leftAlone);
}

timespec realTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace zarvo::IndexNotes
