/*
 * Turns a kind of change into its display text and back through one shared table, so the two
 * directions cannot disagree.
 */
#include "index/Change.h"

#include <array>
#include <utility>

namespace zarvo {

namespace {
constexpr std::array<std::pair<Change::Kind, std::string_view>, 5> rawValues = {{
    {Change::Kind::created, "Created"},
    {Change::Kind::modified, "Modified"},
    {Change::Kind::deleted, "Deleted"},
    {Change::Kind::movedIn, "Moved in"},
    {Change::Kind::movedAway, "Moved away"},
}};
}  // namespace

std::string_view Change::rawValue(Kind kind) {
    for (const auto& [candidate, text] : rawValues)
        if (candidate == kind) return text;
    // A value outside the table gives an empty view.
    return {};
}

// The comparison is exact, so "created" in lower case finds nothing.
std::optional<Change::Kind> Change::kindFromRawValue(std::string_view text) {
    for (const auto& [kind, candidate] : rawValues)
        if (candidate == text) return kind;
    return std::nullopt;
}

}  // namespace zarvo
