#include "cli/TerminalText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Text.h"
#include "platform/TextPieces.h"

namespace zarvo::CLI {

namespace {

size_t codePointColumns(UChar32 c) {
    const int8_t category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
    // Hangul vowels and final consonants join the syllable their leading consonant began.
    if (c >= 0x1160 && c <= 0x11FF) return 0;
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// Controls (C0, DEL, C1), and the invisible format characters that would make a shown name read
// otherwise than its bytes: direction marks, embeddings, overrides and isolates, line and paragraph
// separators, zero-width spaces, the byte order mark and tags. The joiners that emoji and many
// scripts need (U+200C, U+200D) are kept.
bool shownAsControl(UChar32 c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case 0x061C:  // Arabic letter mark
        case 0x200B:  // zero-width space
        case 0x200E:  // left-to-right mark
        case 0x200F:  // right-to-left mark
        case 0x2028:  // line separator
        case 0x2029:  // paragraph separator
        case 0x2060:  // word joiner
        case 0xFEFF:  // byte order mark
            return true;
        default: return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || (c >= 0xE0000 && c <= 0xE007F);
    }
}

}  // namespace

std::string terminalSafe(std::string_view text) {
    const std::string valid = repairedUtf8(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(valid.data());
    const auto length = static_cast<int32_t>(valid.size());
    std::string out;
    out.reserve(valid.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (shownAsControl(c)) out += '?';
        else out.append(valid, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
    return out;
}

size_t terminalColumns(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    size_t columns = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        columns += codePointColumns(c < 0 ? 0xFFFD : c);
    }
    return columns;
}

std::string_view leadingColumns(std::string_view text, size_t columns) {
    size_t used = 0;
    size_t end = 0;
    bool full = false;
    forEachCharacter(text, [&](std::string_view character) {
        if (full) return;
        const size_t width = terminalColumns(character);
        if (used + width > columns) {
            full = true;
            return;
        }
        used += width;
        end = static_cast<size_t>(character.data() + character.size() - text.data());
    });
    return text.substr(0, end);
}

}  // namespace zarvo::CLI
