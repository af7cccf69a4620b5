/*
 * Cuts UTF-8 text into grapheme clusters, space-separated pieces and runs of a Unicode category,
 * and does plain trimming, joining and replacing. Character work goes byte by byte when the text
 * is ASCII without carriage returns and otherwise walks a per-thread ICU iterator, which
 * leadingCharacters and characterCount reach through forEachCharacter. The views handed out point
 * into the caller's text, so that text must outlive them.
 */
#include "platform/TextPieces.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace zarvo {

namespace {

std::unique_ptr<icu::BreakIterator> made(BreakUnit unit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        unit == BreakUnit::character ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                                     : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) iterator.reset();
    return iterator;
}

// A carriage return is ruled out because CR LF is one grapheme cluster: "a\r\n" is 2 characters in
// 3 bytes. In the ASCII that remains, each byte is a character of its own.
bool isPlainAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    return true;
}

}  // namespace

icu::BreakIterator* breakIterator(BreakUnit unit) {
    if (unit == BreakUnit::character) {
        // Made on the thread's first use and kept until the thread ends; a failed creation is kept
        // as null and not tried again.
        thread_local const std::unique_ptr<icu::BreakIterator> characters = made(unit);
        return characters.get();
    }
    thread_local const std::unique_ptr<icu::BreakIterator> words = made(unit);
    return words.get();
}

void forEachCharacter(std::string_view utf8, const std::function<void(std::string_view)>& visit) {
    if (isPlainAscii(utf8)) {
        for (size_t i = 0; i < utf8.size(); ++i) visit(utf8.substr(i, 1));
        return;
    }
    icu::BreakIterator* breaks = breakIterator(BreakUnit::character);
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    // Without an iterator the whole text is visited as one piece: no bytes are lost, but
    // characterCount then gives 1. utext_close accepts null.
    if (!breaks || U_FAILURE(status)) {
        utext_close(text);
        visit(utf8);
        return;
    }
    // The iterator belongs to the whole thread, so visit must not start another non-ASCII walk,
    // which would move this one's position.
    breaks->setText(text, status);
    // On UTF-8 text the iterator's positions are byte offsets.
    for (int32_t begin = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         begin = end, end = breaks->next())
        visit(utf8.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
    utext_close(text);
}

std::string_view leadingCharacters(std::string_view utf8, size_t count) {
    if (isPlainAscii(utf8)) return utf8.substr(0, count);
    size_t taken = 0, end = 0;
    forEachCharacter(utf8, [&](std::string_view character) {
        // The walk cannot be stopped early, so later characters are passed over. For "éab" and a
        // count of 2, end becomes 2 and then 3, giving three bytes.
        if (taken == count) return;
        ++taken;
        end = static_cast<size_t>(character.data() + character.size() - utf8.data());
    });
    return utf8.substr(0, end);
}

size_t characterCount(std::string_view utf8) {
    if (isPlainAscii(utf8)) return utf8.size();
    size_t count = 0;
    forEachCharacter(utf8, [&count](std::string_view) { ++count; });
    return count;
}

std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        // In "a  b" the second space is found right where the search began (end == at == 2), so
        // that empty piece is dropped.
        if (end > at) pieces.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

std::vector<std::string_view> categoryRuns(std::string_view text, uint32_t categories) {
    std::vector<std::string_view> found;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = -1;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const uint32_t category = c < 0 ? 0 : U_GET_GC_MASK(c);
        // A mark continues an open run but opens none unless the mask includes marks. An invalid
        // sequence has category 0 and closes the run.
        const bool inside = (category & categories) != 0 || (start >= 0 && (category & U_GC_M_MASK) != 0);
        if (inside && start < 0) start = at;
        if (!inside && start >= 0) {
            found.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
            start = -1;
        }
    }
    if (start >= 0) found.push_back(text.substr(static_cast<size_t>(start)));
    return found;
}

std::string_view stripped(std::string_view text, std::string_view characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so this range test leaves them
    // intact, whatever the locale.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) text += separator;
        text += pieces[i];
    }
    return text;
}

std::string padded(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(' ');
    out.append(text);
    out.push_back(' ');
    return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty from would match without moving done on, and the loop below would never end.
    if (from.empty()) return;
    size_t at = text.find(from);
    if (at == std::string::npos) return;
    // Built anew rather than replaced in place, which would move the rest of a long text each time.
    std::string out;
    out.reserve(text.size());
    size_t done = 0;
    for (; at != std::string::npos; at = text.find(from, done)) {
        // The search goes on in the source after the match, so inserted text is not searched
        // again: "aaa" with "aa" replaced by "b" gives "ba".
        out.append(text, done, at - done).append(to);
        done = at + from.size();
    }
    out.append(text, done);
    text = std::move(out);
}

}  // namespace zarvo
