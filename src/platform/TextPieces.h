#pragma once
// Small pieces of work on text: its user-perceived characters (grapheme clusters), its code
// points, its words, and plain replacement.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>
#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace zarvo {

enum class BreakUnit { character, word };

// This thread's ICU break iterator for the unit (they are not thread-safe), or null when ICU
// cannot make one.
icu::BreakIterator* breakIterator(BreakUnit unit);

size_t characterCount(std::string_view utf8);

// The first `count` characters of the text (all of it when it has fewer). Invalid UTF-8 must be
// repaired first.
std::string_view leadingCharacters(std::string_view utf8, size_t count);

// Calls visit with each character's bytes, in order. Invalid UTF-8 must be repaired first.
void forEachCharacter(std::string_view utf8, const std::function<void(std::string_view)>& visit);

// The code point that ends before at, moving at to its start (negative for an invalid sequence).
// ICU's macro casts the C way, which our warnings reject.
inline UChar32 previousCodePoint(const uint8_t* bytes, int32_t start, int32_t& at) {
    UChar32 c;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    U8_PREV(bytes, start, at, c);
#pragma GCC diagnostic pop
    return c;
}

// Whether the test holds for some code point; invalid sequences read as U+FFFD.
template <class Test>
bool anyScalar(std::string_view utf8, Test test) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (test(c < 0 ? 0xFFFD : c)) return true;
    }
    return false;
}

// The text without the code points at either end for which the test holds; an invalid sequence
// ends the trim.
template <class Test>
std::string_view trimmedWhere(std::string_view text, Test test) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t begin = 0;
    auto end = static_cast<int32_t>(text.size());
    while (begin < end) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || !test(c)) break;
        begin = next;
    }
    while (end > begin) {
        int32_t previous = end;
        const UChar32 c = previousCodePoint(bytes, begin, previous);
        if (c < 0 || !test(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// The pieces between spaces (U+0020), empty ones dropped.
std::vector<std::string_view> splitAtSpaces(std::string_view text);

// The runs of code points whose general category is in the mask (U_GC_L_MASK, U_GC_N_MASK, ...),
// in order; combining marks continue a run, as they belong to the character before them.
std::vector<std::string_view> categoryRuns(std::string_view text, uint32_t categories);

// The text without the given characters at either end (spaces and tabs unless told).
std::string_view stripped(std::string_view text, std::string_view characters = " \t");

// The text with A to Z in lower case and every other byte as it is.
std::string asciiLower(std::string_view text);

// The text with one blank at each end, the form in which words are found as " word ".
std::string padded(std::string_view text);

// The pieces with the separator between each two.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator);

// Every occurrence of from, found left to right without overlapping, replaced by to.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

}  // namespace zarvo
