#pragma once
// British and American spellings of one word, for the query language and the description side.
// Pure functions over fixed tables; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// The other British or American spellings of a lower-case word, each one change away, in the
// order found; empty for a word with any byte outside a-z.
std::vector<std::string> regionalSpellings(std::string_view word);

namespace RegionalSpellings {

struct InWordSpelling {
    std::string_view british;
    std::string_view american;
};
struct EndingSpelling {
    std::string_view british;
    std::string_view american;
    size_t minimumLength;
};

// Pieces changed wherever they occur, except the rows marked whole-word-only or start-only.
const std::vector<InWordSpelling>& inWordSpellings();
// Pieces of inWordSpellings that change only as the whole word (or before a plural s).
const std::vector<std::string_view>& wholeWordOnly();
// Pieces of inWordSpellings that change only at the start of a word, before a few stem endings.
const std::vector<std::string_view>& startOnly();
// Endings, each for words of at least minimumLength bytes.
const std::vector<EndingSpelling>& spellingPairs();

}  // namespace RegionalSpellings

}  // namespace zarvo
