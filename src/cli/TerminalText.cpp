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

}  // namespace

std::string terminalSafe(std::string_view text) {
    const std::string valid = repairedUtf8(text);
    const auto at = [&valid](size_t i) { return i < valid.size() ? static_cast<unsigned char>(valid[i]) : 0; };
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto c = at(i);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && at(i + 1) < 0xA0) {
            out += '?';  // C1 controls, U+0080 to U+009F
            ++i;
        } else if (c == 0xE2 && ((at(i + 1) == 0x80 && at(i + 2) >= 0xAA && at(i + 2) <= 0xAE) ||
                                 (at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9))) {
            out += '?';  // bidirectional embeddings, overrides and isolates, U+202A-E and U+2066-9
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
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
