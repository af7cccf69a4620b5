#include "platform/FormatCount.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>

#include "platform/Text.h"

namespace zarvo {

namespace {

// The locale numbers are written in: ICU's default, except the one it takes for the C locale,
// en_US_POSIX, which groups no digits; English grouping stands in, as the dates do.
const icu::Locale& numberLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) != "POSIX") return locale;
    static const icu::Locale& english = *new icu::Locale("en");
    return english;
}

}  // namespace

std::string formatCount(int64_t value) {
    // One formatter per thread (ICU formatters are not shared safely), made again only when the
    // default locale changed.
    thread_local std::unique_ptr<icu::NumberFormat> formatter;
    thread_local std::string formatterLocale;
    const icu::Locale& locale = numberLocale();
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

std::string formatFileSize(int64_t bytes) {
    using icu::number::NumberFormatter;
    using icu::number::Precision;
    struct Step {
        double size;
        int fraction;
    };
    static constexpr Step steps[] = {{1, 0}, {1e3, 0}, {1e6, 1}, {1e9, 2}, {1e12, 2}};
    // Made again only when the default locale changed, one set per thread.
    thread_local std::string formattersLocale;
    thread_local std::vector<icu::number::LocalizedNumberFormatter> formatters;
    const icu::Locale& locale = numberLocale();
    if (formatters.empty() || formattersLocale != locale.getName()) {
        formatters.clear();
        const icu::MeasureUnit units[] = {icu::MeasureUnit::getByte(), icu::MeasureUnit::getKilobyte(),
                                          icu::MeasureUnit::getMegabyte(), icu::MeasureUnit::getGigabyte(),
                                          icu::MeasureUnit::getTerabyte()};
        for (size_t i = 0; i < std::size(steps); ++i) {
            formatters.push_back(NumberFormatter::withLocale(locale)
                                     .unit(units[i])
                                     .unitWidth(i == 0 ? UNUM_UNIT_WIDTH_FULL_NAME : UNUM_UNIT_WIDTH_SHORT)
                                     .precision(Precision::maxFraction(steps[i].fraction)));
        }
        formattersLocale = locale.getName();
    }
    size_t step = 0;
    while (step + 1 < std::size(steps) && std::abs(double(bytes)) >= steps[step + 1].size) ++step;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        formatters[step].formatDouble(double(bytes) / steps[step].size, status).toString(status);
    if (U_FAILURE(status) || text.isEmpty()) return std::to_string(bytes) + " bytes";
    return toUtf8(text);
}

}  // namespace zarvo
