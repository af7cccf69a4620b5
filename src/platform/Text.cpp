/*
 * Converts between UTF-8 and ICU's UTF-16 strings, and folds text to lower case without combining
 * accents. The UTF-8 overload of normalisedLower decodes, folds and encodes again, while
 * repairedUtf8 makes the round trip through UTF-16 only for invalid bytes.
 */
#include "platform/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

namespace zarvo {

namespace {

const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return *instance;
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return *instance;
}

}  // namespace

icu::UnicodeString normalisedLower(const icu::UnicodeString& text) {
    if (text.isEmpty()) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfd().normalize(text, status);
    if (U_FAILURE(status)) decomposed = text;

    icu::UnicodeString stripped;
    // Reserves room for the whole text, then releases the buffer with length 0 so that appending
    // starts empty.
    stripped.getBuffer(decomposed.length());
    stripped.releaseBuffer(0);
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Drops the combining marks that NFD split off: "É" becomes E and U+0301, loses the mark
        // and ends as "e".
        if (c < 0x0300 || c > 0x036F) stripped.append(c);
        i += U16_LENGTH(c);
    }

    // ICU calls do nothing when handed a failed status, so an earlier failure must be cleared
    // first.
    status = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc().normalize(stripped, status);
    if (U_FAILURE(status)) composed = stripped;
    composed.toLower(icu::Locale::getRoot());
    return composed;
}

std::string normalisedLower(std::string_view utf8) { return toUtf8(normalisedLower(decodeUtf8(utf8))); }

icu::UnicodeString decodeUtf8(std::string_view bytes) {
    // fromUTF8 substitutes U+FFFD per maximal subpart, the usual rule for decoders.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for an ill-formed sequence, including one cut off at the
        // end.
        if (c < 0) return false;
    }
    return true;
}

std::string repairedUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    return toUtf8(decodeUtf8(bytes));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace zarvo
