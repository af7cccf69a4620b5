#include "index/IndexCheckNote.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace zarvo::IndexCheckNote {

namespace {

// Two seconds cover the coarsest clock of a file system a home may lie on (FAT keeps times to two
// seconds): a later change then always moves the change time away from the noted one.
constexpr time_t settledSeconds = 2;
// Past this many holders the note would outgrow its purpose: such a file is checked at each read.
constexpr size_t mostHolders = 4096;
constexpr size_t mostNoteBytes = 64 * 1024;

std::string notePath(const std::string& indexPath) { return indexPath + ".checked"; }

// The lines that name the file; a note holds for a file whose own lines they are, byte for byte.
std::string identity(const struct stat& file) {
    const auto time = [](const timespec& at) {
        char nanoseconds[16];
        std::snprintf(nanoseconds, sizeof nanoseconds, ".%09ld", at.tv_nsec);
        return std::to_string(at.tv_sec) + nanoseconds;
    };
    return "zarvo index check 1\n" + std::to_string(file.st_dev) + " " + std::to_string(file.st_ino) + " " +
           std::to_string(file.st_size) + " " + time(file.st_mtim) + " " + time(file.st_ctim) + "\n";
}

bool ownedAndClosedToOthers(const struct stat& status) {
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<Facts> find(const std::string& indexPath, const struct stat& file, bool lean) {
    if (!ownedAndClosedToOthers(file)) return std::nullopt;
    auto note = RegularFile::open(notePath(indexPath));
    struct stat status {};
    if (!note || ::fstat(note->fd(), &status) != 0 || !ownedAndClosedToOthers(status)) return std::nullopt;
    const std::optional<std::string> written = note->read(mostNoteBytes);
    const std::string named = identity(file);
    if (!written || written->compare(0, named.size(), named) != 0) return std::nullopt;
    std::istringstream facts(written->substr(named.size()));
    std::string leanness, listed, word;
    Facts found;
    if (!(facts >> leanness >> found.deletedCount >> listed >> word) || word != "holders") return std::nullopt;
    if (leanness != (lean ? "lean" : "full") || (listed != "listed" && listed != "unlisted")) return std::nullopt;
    found.lean = lean;
    found.everyEntryListed = listed == "listed";
    for (int32_t id = 0; facts >> id;) found.holders.push_back(id);
    if (!facts.eof() || found.holders.size() > mostHolders) return std::nullopt;
    return found;
}

void take(const std::string& indexPath, const struct stat& file, const Facts& facts, timespec checkBegan) {
    if (!ownedAndClosedToOthers(file) || facts.holders.size() > mostHolders) return;
    const timespec changed = file.st_ctim;
    const timespec settled{checkBegan.tv_sec - settledSeconds, checkBegan.tv_nsec};
    if (changed.tv_sec > settled.tv_sec || (changed.tv_sec == settled.tv_sec && changed.tv_nsec > settled.tv_nsec))
        return;
    std::string text = identity(file) + (facts.lean ? "lean " : "full ") + std::to_string(facts.deletedCount) +
                       (facts.everyEntryListed ? " listed" : " unlisted") + "\nholders";
    for (const int32_t id : facts.holders) text += " " + std::to_string(id);
    text += "\n";
    AtomicFile::write(notePath(indexPath), text, 0600, AtomicFile::Links::leftAlone);
}

}  // namespace zarvo::IndexCheckNote
