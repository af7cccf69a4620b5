#pragma once
// Notes beside an index file of what was learnt from it, so that later reads of the same unchanged
// file need not learn it again. A note names the file by what any change to it alters: device,
// inode, size, and the times of its last modification and last change. The change time cannot be
// set back, so a file written in place, cut, grown or replaced never matches a note taken before.
// A file changed within one tick of the file system's clock could keep its times, so only a file
// whose last change lies a few seconds before the reading began is noted. Only a note of this
// user's that no other user may change counts, and only for a file of this user's.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/RegularFile.h"

namespace zarvo::IndexNotes {

// One kind of note: the ending added to the index file's path, and the first line that says what
// it holds (a new line for a changed content, so that old notes count for nothing).
struct Kind {
    const char* suffix;
    const char* heading;
};

// A note of that kind for `file`, open, when one names it as it stands: for notes read in pieces.
struct OpenNote {
    RegularFile file;
    size_t contentAt = 0;  // where what the note holds begins in the file
    size_t contentBytes = 0;
};
std::optional<OpenNote> open(const std::string& indexPath, const struct stat& file, const Kind& kind);

// What a note of that kind holds for `file` (the status of the open index file at `indexPath`),
// when one names it as it stands and holds at most mostBytes.
std::optional<std::string> find(const std::string& indexPath, const struct stat& file, const Kind& kind,
                                size_t mostBytes);

// Notes `content` for `file`, learnt by a reading that began at `began` (real time), when the file
// is settled enough for a note to hold. A note that cannot be written is no failure: the next read
// learns it again. A link at the note's path is replaced, never written through.
void take(const std::string& indexPath, const struct stat& file, const Kind& kind, std::string_view content,
          timespec began);

// The note of that kind for `file`, open, when one names it as it stands and `holds` accepts it (any,
// without `holds`); else, when the file is settled enough for a note to hold, the note of what
// `learn` answers, taken and opened: for what costs more to learn for a note than it saves the
// reading that learns it, which is learnt only then.
std::optional<OpenNote> openOrTake(const std::string& indexPath, const struct stat& file, const Kind& kind,
                                   const std::function<std::string()>& learn,
                                   const std::function<bool(const OpenNote&)>& holds = nullptr);

// The note read in place, or nullptr when it cannot be mapped. The program's own notes are
// replaced, never shortened, while they are mapped.
std::shared_ptr<const char> mapped(const OpenNote& note);

// A number of a note's content: `bytes` bytes of `value`, little-endian, and the number they hold.
void putNumber(std::string& out, uint64_t value, size_t bytes);
uint64_t numberAt(const char* at, size_t bytes);

// The real time now, for `began`.
timespec realTimeNow();

}  // namespace zarvo::IndexNotes
