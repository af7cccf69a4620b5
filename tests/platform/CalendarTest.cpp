/*
 * Checks the conversion between wall times and seconds since 1970, and the steps, intervals and
 * texts built on it. Most tests fix the zone and locale with a ScopedPin, so the machine's own
 * settings don't matter; the pin must exist before local or a Calendar function is called, as both
 * use whatever is in force at that moment. Expected moments come mostly from utc, which does not
 * use the calendar under test. The last two tests set environment variables instead, to see what
 * applies without a pin.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/Calendar.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using Calendar::Unit;
using test::ScopedEnv;

constexpr double hour = 3600;
constexpr double day = Calendar::secondsPerDay;

// Seconds since 1970 of a UTC wall time, worked out without the calendar under test.
double utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
    // Counts whole days from 1 January 1970, each of 86400 seconds: 2 January 1970 at 01:00 gives
    // 90000.
    const auto days = std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
    return static_cast<double>(days.time_since_epoch().count()) * day + h * hour + mi * 60;
}

// The result is dereferenced unchecked, so use this only for dates the calendar can form. Dates
// that must be refused go to Calendar::date directly.
double local(int y, int m, int d, int h = 0, int mi = 0) { return *Calendar::date(y, m, d, h, mi); }

TEST(Calendar, FormsLocalWallTimesInThePinnedZone) {
    // Berlin is one hour ahead of UTC in January and two in July, so its midnight is 23:00 or
    // 22:00 UTC the day before. Sydney is ten hours ahead in June and eleven in December.
    struct Case {
        const char* zone;
        int y, m, d, h;
        double expected;
    } cases[] = {
        {"UTC", 2025, 6, 10, 12, utc(2025, 6, 10, 12)},
        {"Europe/Berlin", 2025, 1, 15, 0, utc(2025, 1, 14, 23)},
        {"Europe/Berlin", 2025, 7, 15, 0, utc(2025, 7, 14, 22)},
        {"America/New_York", 2025, 3, 9, 12, utc(2025, 3, 9, 16)},  // first day of summer time
        {"Australia/Sydney", 2025, 6, 10, 0, utc(2025, 6, 9, 14)},
        {"Australia/Sydney", 2025, 12, 25, 0, utc(2025, 12, 24, 13)},
    };
    for (const Case& c : cases) {
        Calendar::ScopedPin pin(c.zone, "en_GB");
        EXPECT_EQ(local(c.y, c.m, c.d, c.h), c.expected) << c.zone << " " << c.y << "-" << c.m << "-" << c.d;
        // The same moment read back must give the wall time it was formed from.
        const Calendar::Components parts = Calendar::components(c.expected);
        EXPECT_EQ(std::make_tuple(parts.year, parts.month, parts.day, parts.hour), std::make_tuple(c.y, c.m, c.d, c.h))
            << c.zone;
    }
}

TEST(Calendar, FormsDatesLenientlyAndWithinTheRepresentableRange) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    EXPECT_EQ(local(2025, 4, 31), local(2025, 5, 1)) << "a day past its month rolls over";
    EXPECT_EQ(local(2025, 2, 29), local(2025, 3, 1));
    EXPECT_EQ(Calendar::components(local(2024, 2, 29)).day, 29) << "a leap day stays";
    EXPECT_EQ(local(2024, 13, 1), local(2025, 1, 1));
    // Day 0 is the day before the first, here the last of February.
    EXPECT_EQ(local(2025, 3, 0), local(2025, 2, 28));
    EXPECT_EQ(Calendar::components(local(1500, 3, 1)).day, 1) << "Gregorian before 1582 too";

    // Both ends of the range are refused with an empty result: year 10000 is too late and year 0
    // too early.
    EXPECT_FALSE(Calendar::date(10000, 6, 1));
    EXPECT_FALSE(Calendar::date(0, 6, 1)) << "no year before 1";
    // Rolling over has its limit: this many months lead over 160 million years ahead, so the
    // answer is empty and not some wrapped-around date.
    EXPECT_FALSE(Calendar::date(2025, 2'000'000'000, 1));
    EXPECT_FALSE(Calendar::isRepresentable(std::nan("")));
    EXPECT_FALSE(Calendar::isRepresentable(1e300));
    EXPECT_TRUE(Calendar::isRepresentable(0));
}

TEST(Calendar, MidnightSkippedOrRepeatedByAClockChange) {
    {
        // Santiago moved from 00:00 straight to 01:00 on 8 September 2024.
        Calendar::ScopedPin pin("America/Santiago", "es_CL");
        // Local midnight does not exist on this day, so the day begins at 01:00, which is 04:00
        // UTC at three hours behind.
        EXPECT_EQ(local(2024, 9, 8), utc(2024, 9, 8, 4));
        EXPECT_EQ(Calendar::startOfDay(utc(2024, 9, 8, 15)), utc(2024, 9, 8, 4));
    }
    {
        // 02:30 came twice in Berlin on 26 October 2025: the earlier one is meant.
        Calendar::ScopedPin pin("Europe/Berlin", "de_DE");
        // The earlier 02:30 is still summer time, two hours ahead, hence 00:30 UTC; the later one
        // would be 01:30 UTC.
        EXPECT_EQ(local(2025, 10, 26, 2, 30), utc(2025, 10, 26, 0, 30));
        // 22:00 UTC is 23:00 local in winter time, yet midnight lies 24 hours back, because one
        // hour of that day ran twice. Subtracting the wall time would miss it.
        EXPECT_EQ(Calendar::startOfDay(utc(2025, 10, 26, 22)), utc(2025, 10, 25, 22));
    }
}

TEST(Calendar, AddsCalendarStepsKeepingTheWallTime) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    // Month and year steps cut the day to the length of the target month, where Calendar::date
    // would roll over: 31 January plus a month is 28 February. Day steps keep the clock at 12:00,
    // so they last 23 hours over the March change and 25 over the October one.
    struct Case {
        double from;
        Unit unit;
        long long value;
        double expected;
    } cases[] = {
        {local(2025, 1, 31), Unit::month, 1, local(2025, 2, 28)},
        {local(2024, 1, 31), Unit::month, 1, local(2024, 2, 29)},
        {local(2024, 2, 29), Unit::year, 1, local(2025, 2, 28)},
        {local(2025, 3, 31), Unit::month, -1, local(2025, 2, 28)},
        {local(2025, 3, 29, 12), Unit::day, 1, local(2025, 3, 29, 12) + 23 * hour},
        {local(2025, 10, 25, 12), Unit::day, 1, local(2025, 10, 25, 12) + 25 * hour},
        {local(2025, 3, 27), Unit::week, 1, local(2025, 4, 3)},
        {local(2025, 6, 10, 12), Unit::year, -1, local(2024, 6, 10, 12)},
    };
    for (const Case& c : cases) EXPECT_EQ(Calendar::adding(c.from, c.unit, c.value), c.expected);

    // This would land in the year 10025, past the range.
    EXPECT_FALSE(Calendar::adding(local(2025, 1, 1), Unit::year, 8000));
    // About 1.1 trillion days, some three billion years: the step has to be refused before it can
    // overflow anything.
    EXPECT_FALSE(Calendar::adding(local(2025, 1, 1), Unit::day, 1LL << 40));
    EXPECT_FALSE(Calendar::adding(std::nan(""), Unit::day, 1));
}

TEST(Calendar, WeeksStartOnTheLocalesFirstWeekday) {
    // Weekdays count from 1 for Sunday to 7 for Saturday. The week holding 11 June 2025 thus
    // starts on Sunday the 8th, Monday the 9th or Saturday the 7th.
    struct Case {
        const char* locale;
        int firstWeekday;
        int startDay;  // of the week that holds Wednesday 11 June 2025
    } cases[] = {{"en_US", 1, 8}, {"en_GB", 2, 9}, {"de_DE", 2, 9}, {"en_AU", 2, 9}, {"ar_EG", 7, 7}};
    for (const Case& c : cases) {
        Calendar::ScopedPin pin("America/New_York", c.locale);
        EXPECT_EQ(Calendar::firstWeekday(), c.firstWeekday) << c.locale;
        const auto week = Calendar::interval(Unit::week, local(2025, 6, 11, 15));
        ASSERT_TRUE(week) << c.locale;
        EXPECT_EQ(week->first, local(2025, 6, c.startDay)) << c.locale;
        // The end of an interval is the first moment after it, so neighbouring weeks meet without
        // a gap.
        EXPECT_EQ(week->second, local(2025, 6, c.startDay + 7)) << c.locale;
    }
}

TEST(Calendar, IntervalsOfDaysMonthsAndYearsAcrossClockChanges) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    const auto october = Calendar::interval(Unit::month, local(2025, 10, 15, 9));
    ASSERT_TRUE(october);
    EXPECT_EQ(october->first, local(2025, 10, 1));
    // October has one day of 25 hours, so the month is an hour longer than 31 times 86400 seconds.
    EXPECT_EQ(october->second - october->first, 31 * day + hour);
    // The clock jumps from 02:00 to 03:00 on this day, leaving 23 hours.
    const auto shortDay = Calendar::interval(Unit::day, local(2025, 3, 30, 18));
    ASSERT_TRUE(shortDay);
    EXPECT_EQ(shortDay->second - shortDay->first, 23 * hour);
    const auto year = Calendar::interval(Unit::year, local(2024, 7, 1));
    ASSERT_TRUE(year);
    EXPECT_EQ(year->first, local(2024, 1, 1));
    EXPECT_EQ(year->second, local(2025, 1, 1));
    EXPECT_EQ(Calendar::components(local(2025, 6, 10)).weekday, 3) << "Tuesday";
}

TEST(Calendar, FormatsInTheLocaleAndZoneAlwaysGregorian) {
    // The Thai locale would by custom write the Buddhist year 2568, so "2025" shows that the
    // calendar stays Gregorian. The zone decides the day: 23:30 UTC on the 4th is already the 5th
    // in Berlin, and 03:00 UTC on the 5th is still the 4th in New York.
    struct Case {
        const char* zone;
        const char* locale;
        double date;
        const char* pattern;  // nullptr: the medium date style
        const char* expected;
    } cases[] = {
        {"UTC", "en_GB", utc(2025, 3, 5, 12), "d MMM yyyy", "5 Mar 2025"},
        {"UTC", "en_US", utc(2025, 3, 5, 12), "d MMM yyyy", "5 Mar 2025"},
        {"UTC", "de_DE", utc(2025, 3, 5, 12), "MMMM", "März"},
        {"UTC", "fr_FR", utc(2025, 3, 5, 12), "MMMM yyyy", "mars 2025"},
        {"UTC", "th_TH", utc(2025, 3, 5, 12), "yyyy", "2025"},
        {"Europe/Berlin", "en_GB", utc(2025, 3, 4, 23, 30), "d MMM yyyy", "5 Mar 2025"},
        {"America/New_York", "en_US", utc(2025, 3, 5, 3), "d MMM yyyy", "4 Mar 2025"},
        {"UTC", "en_US", utc(2025, 3, 5, 12), nullptr, "Mar 5, 2025"},
        {"UTC", "en_GB", utc(2025, 3, 5, 12), nullptr, "5 Mar 2025"},
        {"Australia/Sydney", "en_AU", utc(2025, 3, 5, 20), nullptr, "6 Mar 2025"},
    };
    for (const Case& c : cases) {
        Calendar::ScopedPin pin(c.zone, c.locale);
        const std::string text = c.pattern ? Calendar::format(c.date, c.pattern) : Calendar::mediumDate(c.date);
        EXPECT_EQ(text, c.expected) << c.zone << " " << c.locale << " " << (c.pattern ? c.pattern : "medium");
    }
}

TEST(Calendar, WritesTheFullDateStyleOfTheLocale) {
    Calendar::ScopedPin pin("Australia/Sydney", "en_GB");
    EXPECT_EQ(Calendar::fullDate(utc(2025, 3, 5, 20)), "Thursday, 6 March 2025");
    // This pin covers the one above for the rest of the test. The same moment is 07:00 on the 6th
    // in Sydney but still the 5th in UTC.
    Calendar::ScopedPin german("UTC", "de_DE");
    EXPECT_EQ(Calendar::fullDate(utc(2025, 3, 5, 20)), "Mittwoch, 5. März 2025");
}

TEST(Calendar, WritesADateWithItsTimeAndADistanceFromNow) {
    const double now = utc(2025, 3, 5, 12);
    {
        Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
        EXPECT_EQ(Calendar::mediumDateShortTime(utc(2025, 3, 5, 13, 30)), "5 Mar 2025, 14:30");
    }
    // Distances are cut down to whole units, not rounded: 5 minutes 59 seconds is "5 minutes ago"
    // and 15 days are "2 weeks ago". The present is passed in, so the real clock plays no part.
    const struct {
        const char* locale;
        double date;
        const char* expected;
    } cases[] = {
        {"en_US", now - 20, "20 seconds ago"},      {"en_US", now - 5 * 60 - 59, "5 minutes ago"},
        {"en_US", now - 3 * 3600, "3 hours ago"},   {"en_US", now - 86400, "1 day ago"},
        {"en_US", now - 15 * 86400, "2 weeks ago"}, {"en_US", now - 400 * 86400, "1 year ago"},
        {"en_US", now + 2 * 86400, "in 2 days"},    {"de_DE", now - 3 * 3600, "vor 3 Stunden"},
    };
    for (const auto& c : cases) {
        Calendar::ScopedPin pin("UTC", c.locale);
        EXPECT_EQ(Calendar::relativeTo(c.date, now), c.expected) << c.locale << " " << c.date - now;
    }
}

TEST(Calendar, ReadsAWrittenDayAsTheFirstMomentOfThatDayInTheZone) {
    // Reading is strict where Calendar::date is lenient: 30 February is refused, not moved into
    // March, and so are other separators or anything after the day.
    struct Case {
        const char* zone;
        const char* text;
        std::optional<double> start;
    } cases[] = {
        {"UTC", "2025-03-05", utc(2025, 3, 5)},
        {"Europe/Berlin", "2025-03-30", utc(2025, 3, 29, 23)},
        {"Australia/Sydney", "2025-03-05", utc(2025, 3, 4, 13)},
        // Days whose midnight a clock change skips begin at 01:00.
        {"America/Sao_Paulo", "2018-11-04", utc(2018, 11, 4, 3)},
        {"America/Santiago", "2022-09-11", utc(2022, 9, 11, 4)},
        {"Asia/Beirut", "2023-03-26", utc(2023, 3, 25, 22)},
        {"UTC", "2025-02-30", std::nullopt},
        {"UTC", "2025-13-01", std::nullopt},
        {"UTC", "2025/03/05", std::nullopt},
        {"UTC", "2025-03-05T10:00", std::nullopt},
        {"UTC", "5 March 2025", std::nullopt},
        {"UTC", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // German dates are usually written in another order, so this also shows that the accepted
        // form doesn't depend on the locale.
        Calendar::ScopedPin pin(c.zone, "de_DE");
        EXPECT_EQ(Calendar::readDay(c.text), c.start) << c.zone << " " << c.text;
    }
}

TEST(Calendar, NamesRegionsInTheUsersLanguage) {
    Calendar::ScopedPin pin("UTC", "fr_FR");
    EXPECT_EQ(Calendar::regionName("AU"), "Australie");
    EXPECT_EQ(Calendar::regionName(""), "");
    // A code without a region gives an empty text, not the code itself.
    EXPECT_EQ(Calendar::regionName("XY"), "");
}

TEST(Calendar, ReadsZoneLocaleAndRegionFromTheEnvironment) {
    // A zone named by a link to its file, as TZ=:/etc/localtime names the system's zone.
    test::TempDir folder;
    const std::filesystem::path sydneyFile = "/usr/share/zoneinfo/Australia/Sydney";
    if (!std::filesystem::exists(sydneyFile)) GTEST_SKIP() << "no zone files in /usr/share/zoneinfo";
    std::filesystem::create_symlink(sydneyFile, folder / "localtime");
    // The cases below keep a pointer into this string, so it has to outlive them.
    const std::string link = ":" + (folder / "localtime").string();

    // LC_ALL comes before LC_TIME and that before LANG, with an empty LC_ALL passed over. An empty
    // or unknown zone falls back to UTC, hence hour 12. TOVRICK_REGION overrides the locale's
    // region even when it is empty: the last case gives no region, not "US".
    struct Case {
        const char* tz;
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* region;  // TOVRICK_REGION
        int expectedHour;  // local hour of 12:00 UTC on 10 June 2025
        const char* expectedRegion;
        const char* expectedMonth;
    } cases[] = {
        {"Europe/Berlin", "de_DE.UTF-8", "en_US.UTF-8", "en_GB.UTF-8", nullptr, 14, "DE", "Juni"},
        {":Australia/Sydney", "", "en_AU.UTF-8", "en_US.UTF-8", nullptr, 22, "AU", "June"},
        {"/usr/share/zoneinfo/America/New_York", nullptr, nullptr, "en_US.UTF-8", nullptr, 8, "US", "June"},
        {link.c_str(), nullptr, nullptr, "en_AU.UTF-8", nullptr, 22, "AU", "June"},
        {"", nullptr, nullptr, "C", nullptr, 12, "", "June"},
        {"Nowhere/Atlantis", nullptr, nullptr, "POSIX", nullptr, 12, "", "June"},
        {"UTC", nullptr, nullptr, "fr_FR.UTF-8@euro", "AU", 12, "AU", "juin"},
        {"UTC", nullptr, nullptr, "en_US.UTF-8", "", 12, "", "June"},
    };
    for (const Case& c : cases) {
        // Keeps nullptr, a variable that is not set, apart from "", one that is set but empty; for
        // the region the two give different results.
        auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
        ScopedEnv tz("TZ", value(c.tz)), lcAll("LC_ALL", value(c.lcAll)), lcTime("LC_TIME", value(c.lcTime)),
            lang("LANG", value(c.lang)), region("TOVRICK_REGION", value(c.region));
        const double noon = utc(2025, 6, 10, 12);
        EXPECT_EQ(Calendar::components(noon).hour, c.expectedHour) << c.tz;
        EXPECT_EQ(Calendar::region(), c.expectedRegion) << c.tz;
        EXPECT_EQ(Calendar::format(noon, "MMMM"), c.expectedMonth) << c.tz;
    }
}

TEST(Calendar, PinsHoldOnEveryThreadAndNest) {
    ScopedEnv tz("TZ", "America/New_York"), lang("LANG", "en_US.UTF-8"), region("TOVRICK_REGION", "AU");
    const double noon = utc(2025, 6, 10, 12);
    {
        Calendar::ScopedPin outer("Europe/Berlin", "de_DE");
        EXPECT_EQ(Calendar::region(), "DE") << "a pin without a region takes the locale's, not TOVRICK_REGION";
        int hourOnWorker = -1;
        // The pin made on this thread must hold on the worker too. Joining at once makes
        // hourOnWorker ready to read, and -1 would mean it was not written.
        std::thread([&] { hourOnWorker = Calendar::components(noon).hour; }).join();
        EXPECT_EQ(hourOnWorker, 14);
        {
            // A region given to the pin wins over the one in its locale, so "en_AU" still reports
            // "US".
            Calendar::ScopedPin inner("Australia/Sydney", "en_AU", "US");
            EXPECT_EQ(Calendar::components(noon).hour, 22);
            EXPECT_EQ(Calendar::region(), "US");
        }
        // With the inner pin gone the outer one applies again, back to 14:00 in Berlin. The blocks
        // make the pins end in reverse order.
        EXPECT_EQ(Calendar::components(noon).hour, 14);
    }
    EXPECT_EQ(Calendar::components(noon).hour, 8) << "the environment again once the pins are gone";
    EXPECT_EQ(Calendar::region(), "AU");
}

}  // namespace
}  // namespace zarvo
