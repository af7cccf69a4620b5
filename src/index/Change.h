#pragma once
// One recent change to a path, as the changes window lists it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct Change {
    enum class Kind { created, modified, deleted, movedIn, movedAway };

    std::chrono::system_clock::time_point date;  // when the program processed the event
    Kind kind = Kind::modified;
    std::string path;
    bool isDir = false;
    bool noisy = false;

    // The display names: "Created", "Modified", "Deleted", "Moved in", "Moved away".
    static std::string_view rawValue(Kind kind);
    // Exactly those five texts; nothing for any other.
    static std::optional<Kind> kindFromRawValue(std::string_view text);
};

}  // namespace zarvo
