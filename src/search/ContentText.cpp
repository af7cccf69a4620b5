/*
 * Prepares document text for searching and quoting. decodedPlain turns raw bytes into UTF-8, which
 * is the form folded takes to build the text that the two search functions scan. Those functions
 * fold nothing themselves, so text and needle must both have been folded beforehand. firstWords
 * and withoutCutSequence work on UTF-8 bytes directly and leave their spelling alone.
 */
#include "search/ContentText.h"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Text.h"
#include "platform/TextPieces.h"

namespace zarvo::ContentText {

namespace {

bool isAsciiSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }

unsigned char asciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

std::string decodedPlain(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // A Latin 1 byte equals its code point, so two UTF-8 bytes always suffice: 0xE9 gives
            // 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string folded(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(asciiLower(c)));
            ++i;
            continue;
        }
        // Fold from the last ASCII blank before this character to the next one, so that combining
        // marks, compositions and context-dependent lower-casing see their whole word. A blank is
        // a starter that composes with nothing, so cutting there changes nothing.
        size_t begin = i;
        while (begin > 0 && !isAsciiSpace(static_cast<unsigned char>(utf8[begin - 1]))) --begin;
        size_t end = i;
        while (end < n && !isAsciiSpace(static_cast<unsigned char>(utf8[end]))) ++end;
        // The ASCII bytes from begin to i were already appended lower-cased; take them back.
        out.resize(out.size() - (i - begin));
        out += normalisedLower(utf8.substr(begin, end - begin));
        // Going on after the word keeps it from being folded twice; the blank at end, if there is
        // one, takes the ASCII branch.
        i = end;
    }
    return out;
}

bool containsFolded(std::string_view foldedText, std::string_view foldedNeedle) {
    if (foldedNeedle.empty() || foldedNeedle.size() > foldedText.size()) return false;
    return memmem(foldedText.data(), foldedText.size(), foldedNeedle.data(), foldedNeedle.size()) != nullptr;
}

bool containsAtWordStart(std::string_view foldedText, std::string_view foldedNeedle) {
    if (foldedNeedle.empty()) return false;
    const auto* base = reinterpret_cast<const uint8_t*>(foldedText.data());
    size_t from = 0;
    while (from + foldedNeedle.size() <= foldedText.size()) {
        const void* hit = memmem(base + from, foldedText.size() - from, foldedNeedle.data(), foldedNeedle.size());
        if (!hit) return false;
        const auto at = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - base);
        if (at == 0) return true;
        int32_t before = at;
        const UChar32 previous = previousCodePoint(base, 0, before);
        // A negative result counts as a word boundary, like a blank or a punctuation mark.
        if (previous < 0 || !u_isalnum(previous)) return true;
        // Moves on by one byte, not by the needle's length, so overlapping hits are seen: "ana" in
        // "banana ana" is rejected at 1 and 3, then accepted at 7.
        from = static_cast<size_t>(at) + 1;
    }
    return false;
}

std::optional<std::string> firstWords(std::string_view utf8, size_t count) {
    if (count == 0) return std::nullopt;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    std::string out;
    size_t words = 0;
    bool inWord = false;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for malformed bytes; they count as part of a word and are
        // copied unchanged.
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space) {
            // A word is counted at the blank that ends it. With count 2, "  ab  cd ef" stops at
            // the blank after "cd" and gives "ab cd"; a last word without a blank after it is
            // already in out.
            if (inWord && ++words == count) break;
            inWord = false;
            continue;
        }
        if (!inWord && words > 0) out.push_back(' ');
        inWord = true;
        out.append(utf8.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string_view withoutCutSequence(std::string_view bytes) {
    // Look back at most 3 bytes for the lead byte of a sequence that runs past the end.
    const size_t n = bytes.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: keep looking
        const size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // Text ending in E2 82 finds E2 at back 2, needs 3 bytes and loses both; with E2 82 AC,
        // back is 3 and nothing is cut.
        return needed > back ? bytes.substr(0, n - back) : bytes;
    }
    // Reached for empty input or when only continuation bytes were seen, as at the end of a
    // complete four-byte sequence.
    return bytes;
}

}  // namespace zarvo::ContentText
