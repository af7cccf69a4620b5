#pragma once
// The one regular-expression engine of the program (ICU), on UTF-8 text with byte offsets.
// Invalid UTF-8 in a searched text reads as U+FFFD. A compiled Regex is immutable and can be
// shared between threads; every search makes its own matcher.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

#include "platform/StopToken.h"

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace zarvo {

class Regex {
public:
    struct Match {
        size_t begin = 0;  // byte offsets of the whole match in the searched text
        size_t end = 0;
        // Capture 0 is the whole match; a group that took no part in the match is "".
        std::vector<std::string> groups;
    };

    // nullopt when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive = false);

    std::optional<Match> firstMatch(std::string_view text, size_t from = 0) const;
    std::vector<Match> allMatches(std::string_view text) const;
    bool contains(std::string_view text) const;

    // Every match replaced by the template, in which $1 names capture 1 and \$ is a dollar.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

    // For patterns that users type: gives up (answers false) after about timeLimitMs of matching
    // or as soon as a stop is requested, so that no pattern can freeze a search.
    bool containsBounded(std::string_view text, const StopToken& stop, int32_t timeLimitMs = 50) const;

    const std::string& pattern() const { return source_; }

private:
    Regex(std::shared_ptr<const icu::RegexPattern> compiled, std::string source)
        : compiled_(std::move(compiled)), source_(std::move(source)) {}

    std::shared_ptr<const icu::RegexPattern> compiled_;
    std::string source_;
};

}  // namespace zarvo
