#include "platform/FormatCount.h"

#include <memory>

#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include "platform/Text.h"

namespace zarvo {

std::string formatCount(int64_t value) {
    // One formatter per thread (ICU formatters are not shared safely), made again only when the
    // default locale changed.
    thread_local std::unique_ptr<icu::NumberFormat> formatter;
    thread_local std::string formatterLocale;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (!formatter || formatterLocale != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        formatter.reset(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
        if (U_FAILURE(status)) formatter.reset();
        formatterLocale = locale.getName();
    }
    if (formatter) {
        icu::UnicodeString text;
        formatter->format(static_cast<int64_t>(value), text);
        if (!text.isEmpty()) return toUtf8(text);
    }
    return std::to_string(value);
}

}  // namespace zarvo
