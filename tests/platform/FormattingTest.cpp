/*
 * Checks the text that formatCount and formatFileSize produce under several locales. Each test
 * walks a table, pins the row's locale, then compares the result with an exact string, so a
 * changed separator, unit or rounding fails.
 */
#include <gtest/gtest.h>

#include "platform/FormatCount.h"
#include "support/PinnedLocale.h"

namespace zarvo {
namespace {

using test::PinnedLocale;

TEST(FormatCount, GroupsDigitsAsTheDefaultLocaleDoes) {
    struct Case {
        const char* locale;
        int64_t value;
        const char* expected;
    } cases[] = {
        {"en_US", 0, "0"},
        {"en_US", 999, "999"},
        {"en_US", 1234567, "1,234,567"},
        {"en_US", -1234, "-1,234"},
        {"de_DE", 1234567, "1.234.567"},
        {"fr_FR", 12345, "12\u202F345"},
        {"en_IN", 12345678, "1,23,45,678"},
        // What ICU takes for the C locale.
        {"en_US_POSIX", 4400000, "4,400,000"},
    };
    for (const Case& c : cases) {
        PinnedLocale pinned(c.locale);
        EXPECT_EQ(formatCount(c.value), c.expected) << c.locale << " " << c.value;
    }
}

// Units step by 1000, and precision grows with the unit: 4210 gives "4 kB", 1482113 gives "1.5 MB"
// and 2316880000 gives "2.32 GB". Trailing zeros are dropped, as in "3 TB".
TEST(FormatFileSize, UsesDecimalUnitsWithTheirOwnPrecision) {
    struct Case {
        const char* locale;
        int64_t bytes;
        const char* expected;
    } cases[] = {
        {"en_US", 0, "0 bytes"},
        {"en_US", 1, "1 byte"},
        {"en_US", 999, "999 bytes"},
        {"en_US", 4210, "4 kB"},
        {"en_US", 58'300, "58 kB"},
        {"en_US", 1'482'113, "1.5 MB"},
        {"en_US", 2'316'880'000, "2.32 GB"},
        {"en_US", 3'000'000'000'000, "3 TB"},
        {"de_DE", 1'482'113, "1,5 MB"},
        {"en_US_POSIX", 1'482'113, "1.5 MB"},
    };
    for (const Case& c : cases) {
        // Must precede the call, which takes no locale argument.
        PinnedLocale pinned(c.locale);
        EXPECT_EQ(formatFileSize(c.bytes), c.expected) << c.locale << " " << c.bytes;
    }
}

}  // namespace
}  // namespace zarvo
