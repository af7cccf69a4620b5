#pragma once
// Files of test searches for the evaluation modes: each line a description, a tab and a regular
// expression that the lower-cased name of the file meant must match. And the scoring the modes
// share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Regex.h"

namespace zarvo {
class AppModel;
}

namespace zarvo::TestSearches {

struct TestSearch {
    std::string description;
    Regex test;  // found anywhere in the lower-cased name
};

struct Skipped {
    size_t line = 0;  // 1-based, counting every line of the file
    std::string pattern;
};

struct Parsed {
    std::vector<TestSearch> searches;
    std::vector<Skipped> badPatterns;  // lines whose pattern does not compile
};

// The text of a file; lines without a description and a pattern after a tab, and comment lines,
// are skipped.
Parsed parse(std::string_view text);

// $TOVRICK_TESTS when set, else the file name in the home folder's Downloads/zarvo-test-searches.
std::string location(const std::string& fileName);

// The file's test searches; nothing when it cannot be read as UTF-8 text.
std::optional<Parsed> read(const std::string& path);

// The plain Unicode lower-case mapping of an entry name (marks stay), which a test is applied to.
std::string lowerCased(std::string_view name);

// The 1-based position of the first of the first 50 ids whose lower-cased name passes the test.
std::optional<size_t> place(const std::vector<int32_t>& ids, const Regex& test, AppModel& model);

// "#3", or "not in top 50".
std::string at(std::optional<size_t> position);

}  // namespace zarvo::TestSearches
