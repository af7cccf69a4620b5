// Normalising text into the one form in which descriptions, pack words and translations meet.

#include "platform/TextNormalise.h"

#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "platform/Text.h"
#include "platform/TextPieces.h"

namespace zarvo {

namespace {

bool isHiragana(UChar32 c) { return c >= 0x3040 && c <= 0x309F; }

bool isUnspacedScalar(UChar32 c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0x0E00 && c <= 0x0E7F);
}

UChar32 firstScalar(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, static_cast<int32_t>(utf8.size()), c);
    return c < 0 ? 0xFFFD : c;
}

std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const std::string& token : tokens) {
        if (!out.empty()) out += ' ';
        out += token;
    }
    return out;
}

// Kana and kanji runs and their particles, cut where the script changes between Hiragana and the
// rest: 写真のファイル reads as 写真 の ファイル.
std::string splitAtHiragana(std::string_view text) {
    enum class Class { none, hiragana, other };
    std::vector<std::string> tokens;
    std::string current;
    Class last = Class::none;
    auto finish = [&] {
        if (!current.empty()) tokens.push_back(std::move(current));
        current.clear();
    };
    forEachCharacter(text, [&](std::string_view character) {
        UChar32 first = firstScalar(character);
        if (u_hasBinaryProperty(first, UCHAR_WHITE_SPACE) || u_ispunct(first)) {
            finish();
            last = Class::none;
            return;
        }
        Class kind = anyScalar(character, [](UChar32 c) { return !isHiragana(c); }) ? Class::other : Class::hiragana;
        if (last != Class::none && last != kind) finish();
        current += character;
        last = kind;
    });
    finish();
    return joined(tokens);
}

// The words that ICU's dictionaries find in Chinese, Japanese and Thai; spaces and punctuation
// between them are dropped.
std::string splitIntoWords(std::string_view text) {
    icu::BreakIterator* breaks = breakIterator(BreakUnit::word);
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!breaks || U_FAILURE(status)) {
        utext_close(utext);
        return std::string(text);
    }
    breaks->setText(utext, status);
    std::vector<std::string> tokens;
    for (int32_t begin = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         begin = end, end = breaks->next()) {
        if (breaks->getRuleStatus() >= UBRK_WORD_NONE_LIMIT)
            tokens.emplace_back(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
    }
    utext_close(utext);
    return joined(tokens);
}

// Letters of every script, numbers, apostrophes and single spaces between words; everything else
// is a break.
std::string wordsOnly(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool breakPending = false;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        const uint32_t mask = c < 0 ? 0 : U_GET_GC_MASK(c);
        bool kept = c == '\'' || (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (!kept) {
            breakPending = true;
            continue;
        }
        if (breakPending && !out.empty()) out += ' ';
        breakPending = false;
        out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

}  // namespace

bool isUnspaced(std::string_view text) { return anyScalar(text, isUnspacedScalar); }

std::string normalise(std::string_view text) {
    std::string valid = repairedUtf8(text);
    std::string split;
    if (anyScalar(valid, isHiragana)) split = splitAtHiragana(valid);
    else if (isUnspaced(valid)) split = splitIntoWords(valid);
    else split = std::move(valid);

    std::string folded = normalisedLower(split);
    replaceAll(folded, "\u2019", "'");
    replaceAll(folded, "\u00DF", "ss");
    // Breaks at the ends and runs of them vanish here, so the words come out single-spaced.
    return wordsOnly(folded);
}

}  // namespace zarvo
