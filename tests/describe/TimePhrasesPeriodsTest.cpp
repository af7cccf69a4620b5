// The calendar periods that time phrases name, each calculation in a table of phrases and days,
// run under every table zone (or only in the zone a row names, for clock changes).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TimePhrasesTimes.h"
#include "describe/CalendarPeriods.h"
#include "platform/Calendar.h"

namespace zarvo {
namespace {

using CalendarPeriods::Period;
using test::momentsAt;
using test::timeOf;

// One row: a calculation, the wall-clock time it runs at and the period it must give. Expected
// times are text such as "2025-01-01 -7d", a date with an offset in days, which timeOf turns into
// a time for the zone being tested.
struct PeriodCase {
    const char* what;
    // The calculation stays a function of now, because the same row is run at a different instant
    // for each zone.
    std::function<std::optional<Period>(double now)> period;
    // This is a wall-clock reading, not an instant: "2025-05-10 12:00" is noon in whichever zone
    // is pinned.
    const char* now;
    // "-" in after: no period.
    const char* after;
    // Left at "-", this and the two core fields expect an unset time. In a row that expects no
    // period they are not looked at.
    const char* before = "-";
    const char* coreStart = "-";
    const char* coreEnd = "-";
    const char* label = "";
    const char* zone = nullptr;  // only this zone; else every table zone
    // The locale shapes the labels: under de_DE the month names inside them become German and
    // under en_US a date reads "Mar 3, 2025".
    const char* locale = "en_GB";
    // A null pointer pins no region at all. The row with en_AU and no region uses this to show
    // that the southern seasons can also come from the locale.
    const char* region = "GB";
};

// Runs each row in its own zone or, when it names none, in the zones of the table, and compares
// both bounds, both core bounds and the label.
void expectPeriods(const std::vector<PeriodCase>& cases) {
    for (const PeriodCase& row : cases) {
        // A null zone is passed on as it is; zonesOf turns it into the list to run.
        for (const std::string& zone : test::zonesOf(row.zone)) {
            SCOPED_TRACE(std::string(row.what) + " on " + row.now + " in " + zone + ", " + row.locale);
            // The pin has to exist before row.period is called, since the calculation is given
            // only a number and takes zone, locale and region from the pinned calendar. It lasts
            // to the end of this pass, so the next zone starts with its own.
            Calendar::ScopedPin pin(zone, row.locale,
                                    row.region ? std::optional<std::string>(row.region) : std::nullopt);
            const test::Moments at = momentsAt(zone, row.now);
            const std::optional<Period> period = row.period(at.now);
            // Expected and actual times go through the same rendering for the zone, so a failure
            // shows two readable times instead of two raw numbers.
            const auto shown = [&](std::optional<double> time) { return test::shown(time, zone); };
            // The string_view makes this a comparison of characters; comparing the two pointers
            // would depend on how literals are stored. A row without a period ends here, before
            // the period is dereferenced.
            if (std::string_view(row.after) == "-") {
                EXPECT_FALSE(period.has_value());
                continue;
            }
            // A missing period must stop here because the next lines dereference it. The assertion
            // returns from this helper only: the rest of this table is skipped, while the test
            // that called it goes on.
            ASSERT_TRUE(period.has_value());
            EXPECT_EQ(shown(period->after), shown(timeOf(row.after, at))) << "after";
            EXPECT_EQ(shown(period->before), shown(timeOf(row.before, at))) << "before";
            EXPECT_EQ(shown(period->coreStart), shown(timeOf(row.coreStart, at))) << "coreStart";
            EXPECT_EQ(shown(period->coreEnd), shown(timeOf(row.coreEnd, at))) << "coreEnd";
            EXPECT_EQ(period->label, row.label);
        }
    }
}

// The helpers from here on bind the words of a phrase and leave now open, which gives the shape
// PeriodCase::period needs. They capture bare pointers, so their arguments must outlive the table;
// string literals do.
std::function<std::optional<Period>(double)> quarter(const char* word) {
    return [word](double now) { return CalendarPeriods::quarter(word, now); };
}
// An empty year means that the phrase named none, and the calculation then has to choose the year
// from now.
std::function<std::optional<Period>(double)> oneDay(const char* day, const char* month, const char* year) {
    return [=](double now) { return CalendarPeriods::oneDay(day, month, year, now); };
}
std::function<std::optional<Period>(double)> weekday(const char* word) {
    return [word](double now) { return CalendarPeriods::weekday(word, now); };
}
// The second word says which year is meant, such as "last" or "this"; an empty one leaves the
// choice to now.
std::function<std::optional<Period>(double)> partOfYear(const char* part, const char* relative) {
    return [=](double now) { return CalendarPeriods::partOfYear(part, relative, now); };
}
// The year phrase is separate from the relative word in front of the season: "last summer" passes
// "last" first, "summer last year" passes an empty word first and "last year" here. The captured
// view does not own its text, so it too needs a literal.
std::function<std::optional<Period>(double)> season(const char* relative, const char* word,
                                                    std::optional<std::string_view> yearPhrase = std::nullopt) {
    return [=](double now) { return CalendarPeriods::season(relative, word, yearPhrase, now); };
}
std::function<std::optional<Period>(double)> month(const char* word, const char* year) {
    return [=](double now) { return CalendarPeriods::month(word, year, now); };
}

// The named month decides the year. On 10 February 2025 March is still ahead, so the March quarter
// is that of 2024. On 30 June 2025 the June quarter is taken although it runs until 1 July. April
// closes no quarter and gives no period.
TEST(CalendarPeriods, quarterIsTheLastOneToHaveEnded) {
    // The span reaches well past the quarter itself. For March 2025 the core runs from 1 January
    // to 56 days after 1 April, and the window from 7 days before 1 January to 70 days after 1
    // April. The label still names January to March, with the quarter's own name in English even
    // where the locale writes "Januar".
    expectPeriods({
        {"march quarter", quarter("march"), "2025-05-10 12:00", "2025-01-01 -7d", "2025-04-01 +70d", "2025-01-01",
         "2025-04-01 +56d", "for the March 2025 quarter (January to March)"},
        {"march quarter before march", quarter("march"), "2025-02-10 12:00", "2024-01-01 -7d", "2024-04-01 +70d",
         "2024-01-01", "2024-04-01 +56d", "for the March 2024 quarter (January to March)"},
        {"june quarter in june", quarter("june"), "2025-06-30 12:00", "2025-04-01 -7d", "2025-07-01 +70d", "2025-04-01",
         "2025-07-01 +56d", "for the June 2025 quarter (April to June)"},
        {"december quarter", quarter("december"), "2025-05-10 12:00", "2024-10-01 -7d", "2025-01-01 +70d", "2024-10-01",
         "2025-01-01 +56d", "for the December 2024 quarter (October to December)"},
        {"april quarter", quarter("april"), "2025-05-10 12:00", "-"},
        {"march quarter in German", quarter("march"), "2025-05-10 12:00", "2025-01-01 -7d", "2025-04-01 +70d",
         "2025-01-01", "2025-04-01 +56d", "for the March 2025 quarter (Januar to March)", nullptr, "de_DE", "DE"},
    });
}

// The year changes at midnight on 15 December, and that midnight already counts as the new one: 10
// December 2025 gives Christmas 2024, 15 December 00:00 gives 2025. 3 January 2026 still gives
// 2025.
TEST(CalendarPeriods, christmasIsThisYearsFromTheFifteenthOfDecember) {
    const auto christmas = [](double now) { return CalendarPeriods::christmas(now); };
    // The core is the three days from 24 December up to 27 December. The window starts 9 days
    // earlier, on 15 December, the same day on which the year changes, and ends 14 days later, on
    // 7 January.
    expectPeriods({
        {"christmas", christmas, "2025-12-20 12:00", "2025-12-24 -9d", "2025-12-24 +14d", "2025-12-24",
         "2025-12-24 +3d", "from Christmas 2025"},
        {"christmas early december", christmas, "2025-12-10 12:00", "2024-12-24 -9d", "2024-12-24 +14d", "2024-12-24",
         "2024-12-24 +3d", "from Christmas 2024"},
        {"christmas in january", christmas, "2026-01-03 12:00", "2025-12-24 -9d", "2025-12-24 +14d", "2025-12-24",
         "2025-12-24 +3d", "from Christmas 2025"},
        {"christmas at midnight of the fifteenth", christmas, "2025-12-15 00:00", "2025-12-24 -9d", "2025-12-24 +14d",
         "2025-12-24", "2025-12-24 +3d", "from Christmas 2025"},
    });
}

// Without a year the day may be today but not later: 10 May at 00:00 on 10 May 2025 is that very
// day, while 3 March asked on 1 March 2025 goes back to 2024. A year that is written is kept, even
// one in the future.
TEST(CalendarPeriods, oneDayWithoutAYearIsTheMostRecent) {
    // The core is one calendar day and the window adds a day on both sides, hence -1d and +2d from
    // its start. A day past the end of the month rolls over: February 2025 has 28 days, so the
    // 31st becomes 3 March. For 29 February, asked on 10 February 2025, the answer is the real
    // leap day of 2024. Day 0 and a year not written in ASCII digits give no period, and the
    // unreadable year does not fall back to the most recent one.
    expectPeriods({
        {"3 march", oneDay("3", "march", ""), "2025-05-10 12:00", "2025-03-03 -1d", "2025-03-03 +2d", "2025-03-03",
         "2025-03-04", "from 3 Mar 2025"},
        {"3 march before march", oneDay("3", "march", ""), "2025-03-01 12:00", "2024-03-03 -1d", "2024-03-03 +2d",
         "2024-03-03", "2024-03-04", "from 3 Mar 2024"},
        {"3 march 2023", oneDay("3", "march", "2023"), "2025-05-10 12:00", "2023-03-03 -1d", "2023-03-03 +2d",
         "2023-03-03", "2023-03-04", "from 3 Mar 2023"},
        {"a named future year stays", oneDay("3", "mar", "2026"), "2025-05-10 12:00", "2026-03-03 -1d",
         "2026-03-03 +2d", "2026-03-03", "2026-03-04", "from 3 Mar 2026"},
        {"today at midnight", oneDay("10", "may", ""), "2025-05-10 00:00", "2025-05-10 -1d", "2025-05-10 +2d",
         "2025-05-10", "2025-05-11", "from 10 May 2025"},
        {"sept", oneDay("12", "sept", ""), "2025-05-10 12:00", "2024-09-12 -1d", "2024-09-12 +2d", "2024-09-12",
         "2024-09-13", "from 12 Sept 2024"},
        {"31 february rolls over", oneDay("31", "feb", ""), "2025-05-10 12:00", "2025-03-03 -1d", "2025-03-03 +2d",
         "2025-03-03", "2025-03-04", "from 3 Mar 2025"},
        {"day 0", oneDay("0", "march", ""), "2025-05-10 12:00", "-"},
        {"a year in other digits", oneDay("3", "march", "20\u0662\u0664"), "2025-05-10 12:00", "-"},
        {"the last leap day", oneDay("29", "february", ""), "2025-02-10 12:00", "2024-02-29 -1d", "2024-02-29 +2d",
         "2024-02-29", "2024-03-01", "from 29 Feb 2024"},
        {"US medium date", oneDay("3", "march", ""), "2025-05-10 12:00", "2025-03-03 -1d", "2025-03-03 +2d",
         "2025-03-03", "2025-03-04", "from Mar 3, 2025", nullptr, "en_US", "US"},
        // A day of 23 or 25 hours ends at the next midnight.
        {"the day the clocks go forward", oneDay("30", "march", "2025"), "2025-05-10 12:00", "2025-03-30 -1d",
         "2025-03-30 +2d", "2025-03-30", "2025-03-31", "from 30 Mar 2025", "Europe/Berlin"},
        {"the day the clocks go back", oneDay("2", "nov", ""), "2025-12-10 12:00", "2025-11-02 -1d", "2025-11-02 +2d",
         "2025-11-02", "2025-11-03", "from Nov 2, 2025", "America/New_York", "en_US", "US"},
    });
}

// Today never counts, unlike in oneDay: "monday" asked on Monday 12 May 2025 is 5 May, a full week
// back. The search therefore covers one to seven days before today.
TEST(CalendarPeriods, weekdayIsTheMostRecentBeforeToday) {
    // The row for Apia crosses a date that never existed there: Samoa left out Friday 30 December
    // 2011 when it moved across the date line. Going back from Monday 2 January 2012, the most
    // recent Friday is 23 December, so the search must check real calendar dates and not assume
    // that seven days back hold all weekdays.
    expectPeriods({
        {"monday on a wednesday", weekday("monday"), "2025-05-14 12:00", "2025-05-12 -1d", "2025-05-12 +2d",
         "2025-05-12", "2025-05-13", "from Monday 12 May 2025"},
        {"monday on a monday", weekday("monday"), "2025-05-12 12:00", "2025-05-05 -1d", "2025-05-05 +2d", "2025-05-05",
         "2025-05-06", "from Monday 5 May 2025"},
        {"tuesday on a monday", weekday("tuesday"), "2025-05-12 00:00", "2025-05-06 -1d", "2025-05-06 +2d",
         "2025-05-06", "2025-05-07", "from Tuesday 6 May 2025"},
        // Stepping back by 24 hours from the Monday after a short night lands on Saturday 23:00 and
        // then on the Sunday a week earlier; calendar days find yesterday.
        {"sunday after the clocks go forward", weekday("sunday"), "2025-03-31 12:00", "2025-03-30 -1d",
         "2025-03-30 +2d", "2025-03-30", "2025-03-31", "from Sunday 30 Mar 2025", "Europe/Berlin"},
        {"saturday after the clocks go forward", weekday("saturday"), "2025-03-31 12:00", "2025-03-29 -1d",
         "2025-03-29 +2d", "2025-03-29", "2025-03-30", "from Saturday 29 Mar 2025", "Europe/Berlin"},
        {"friday across a skipped day", weekday("friday"), "2012-01-02 12:00", "2011-12-23 -1d", "2011-12-23 +2d",
         "2011-12-23", "2011-12-24", "from Friday 23 Dec 2011", "Pacific/Apia"},
        {"sunday after the clocks go back", weekday("sunday"), "2025-11-03 10:00", "2025-11-02 -1d", "2025-11-02 +2d",
         "2025-11-02", "2025-11-03", "from Sunday Nov 2, 2025", "America/New_York", "en_US", "US"},
    });
}

// Without a word for the year, the part must have begun: in May 2025 "end" goes back to November
// 2024, and in July "mid" is June 2025. With "this" the year is fixed, so the end of 2025 is given
// although it lies ahead.
TEST(CalendarPeriods, partOfAYear) {
    // A part is two whole months with 14 days of margin on both sides. The core ends at the first
    // day of the following month, which is not included: the end of 2024 runs to 2025-01-01 while
    // its label says December 2024.
    expectPeriods({
        {"middle of last year", partOfYear("middle", "last"), "2025-05-10 12:00", "2024-06-01 -14d", "2024-08-01 +14d",
         "2024-06-01", "2024-08-01", "from the middle of 2024 (June to July 2024)"},
        {"end of the year, still ahead", partOfYear("end", ""), "2025-05-10 12:00", "2024-11-01 -14d",
         "2025-01-01 +14d", "2024-11-01", "2025-01-01", "from the end of 2024 (November to December 2024)"},
        {"end of this year, ahead but named", partOfYear("end", "this"), "2025-05-10 12:00", "2025-11-01 -14d",
         "2026-01-01 +14d", "2025-11-01", "2026-01-01", "from the end of 2025 (November to December 2025)"},
        {"beginning of this year", partOfYear("beginning", "this"), "2025-05-10 12:00", "2025-01-01 -14d",
         "2025-03-01 +14d", "2025-01-01", "2025-03-01", "from the start of 2025 (January to February 2025)"},
        {"mid year, begun", partOfYear("mid", ""), "2025-07-10 12:00", "2025-06-01 -14d", "2025-08-01 +14d",
         "2025-06-01", "2025-08-01", "from the middle of 2025 (June to July 2025)"},
        {"middle of last year in German", partOfYear("middle", "last"), "2025-05-10 12:00", "2024-06-01 -14d",
         "2024-08-01 +14d", "2024-06-01", "2024-08-01", "from the middle of 2024 (Juni to Juli 2024)", nullptr, "de_DE",
         "DE"},
    });
}

// Seasons are three whole calendar months. On 10 July 2025 the northern summer is running, so
// "this summer" is 2025 and "last summer" is 2024. Autumn has not begun, so a bare "fall" is that
// of 2024. A winter spans two years, and its label names both.
TEST(CalendarPeriods, seasonIsTheMostRecentToHaveBegun) {
    // "last year" after the season works like "last" before it: the running summer is passed over,
    // but spring, already over in July, gives March to May 2025. In Australia the months swap, so
    // summer is December to February. The label says "last" even for "in the winter" or a bare
    // season; "this" stays only when it stood in front.
    expectPeriods({
        {"last summer", season("last", "summer"), "2025-07-10 12:00", "2024-06-01 -7d", "2024-09-01 +7d", "2024-06-01",
         "2024-09-01", "from last summer (June 2024 to August 2024)"},
        {"this summer", season("this", "summer"), "2025-07-10 12:00", "2025-06-01 -7d", "2025-09-01 +7d", "2025-06-01",
         "2025-09-01", "from this summer (June 2025 to August 2025)"},
        {"in the winter", season("in", "winter"), "2025-07-10 12:00", "2024-12-01 -7d", "2025-03-01 +7d", "2024-12-01",
         "2025-03-01", "from last winter (December 2024 to February 2025)"},
        {"fall", season("", "fall"), "2025-07-10 12:00", "2024-09-01 -7d", "2024-12-01 +7d", "2024-09-01", "2024-12-01",
         "from last autumn (September 2024 to November 2024)"},
        {"summer last year", season("", "summer", "last year"), "2025-07-10 12:00", "2024-06-01 -7d", "2024-09-01 +7d",
         "2024-06-01", "2024-09-01", "from last summer (June 2024 to August 2024)"},
        {"spring last year, already over", season("", "spring", "last year"), "2025-07-10 12:00", "2025-03-01 -7d",
         "2025-06-01 +7d", "2025-03-01", "2025-06-01", "from last spring (March 2025 to May 2025)"},
        {"summer this year", season("", "summer", "this year"), "2025-07-10 12:00", "2025-06-01 -7d", "2025-09-01 +7d",
         "2025-06-01", "2025-09-01", "from last summer (June 2025 to August 2025)"},
        {"last summer in the south", season("last", "summer"), "2025-07-10 12:00", "2024-12-01 -7d", "2025-03-01 +7d",
         "2024-12-01", "2025-03-01", "from last summer (December 2024 to February 2025)", nullptr, "en_AU", "AU"},
        {"winter in the south, from the locale", season("", "winter"), "2025-07-10 12:00", "2025-06-01 -7d",
         "2025-09-01 +7d", "2025-06-01", "2025-09-01", "from last winter (June 2025 to August 2025)", nullptr, "en_AU",
         nullptr},
        {"last summer in German", season("last", "summer"), "2025-07-10 12:00", "2024-06-01 -7d", "2024-09-01 +7d",
         "2024-06-01", "2024-09-01", "from last summer (Juni 2024 to August 2024)", nullptr, "de_DE", "DE"},
    });
}

// A year that is written needs no now. A month without a year is the most recent to have begun,
// the running one included: "may" at 23:00 on 31 May 2025 is May 2025, while "march" in February
// 2025 is March 2024.
TEST(CalendarPeriods, yearAndMonth) {
    // CalendarPeriods::year takes only the word, so the inner lambda accepts now and ignores it to
    // fit the table.
    const auto year = [](const char* word) { return [word](double) { return CalendarPeriods::year(word); }; };
    // The margin grows with the period: 31 days around a year and 7 around a month. As with single
    // days, a year in other digits gives no period instead of the latest March.
    expectPeriods({
        {"in 2019", year("2019"), "2025-05-10 12:00", "2019-01-01 -31d", "2020-01-01 +31d", "2019-01-01", "2020-01-01",
         "from 2019"},
        {"in 1900", year("1900"), "2025-05-10 12:00", "1900-01-01 -31d", "1901-01-01 +31d", "1900-01-01", "1901-01-01",
         "from 1900"},
        {"in march", month("march", ""), "2025-05-10 12:00", "2025-03-01 -7d", "2025-04-01 +7d", "2025-03-01",
         "2025-04-01", "from March 2025"},
        {"in march before march", month("march", ""), "2025-02-10 12:00", "2024-03-01 -7d", "2024-04-01 +7d",
         "2024-03-01", "2024-04-01", "from March 2024"},
        {"in may during may", month("may", ""), "2025-05-31 23:00", "2025-05-01 -7d", "2025-06-01 +7d", "2025-05-01",
         "2025-06-01", "from May 2025"},
        {"a year in other digits", month("march", "20\u0662\u0664"), "2025-05-10 12:00", "-"},
        {"december 2019", month("december", "2019"), "2025-05-10 12:00", "2019-12-01 -7d", "2020-01-01 +7d",
         "2019-12-01", "2020-01-01", "from December 2019"},
        {"in march in German", month("march", ""), "2025-05-10 12:00", "2025-03-01 -7d", "2025-04-01 +7d", "2025-03-01",
         "2025-04-01", "from März 2025", nullptr, "de_DE", "DE"},
    });
}

// The locale's own calendar never counts: a Thai locale still reads and writes Gregorian years.
TEST(CalendarPeriods, thaiLocaleKeepsGregorianYears) {
    // Thailand's calendar counts 543 years ahead, so the year 2024 would be written there as 2567.
    // Both the reading of "2024" and the writing of the label could go wrong under this locale.
    Calendar::ScopedPin pin("Asia/Bangkok", "th_TH", std::string("TH"));
    const test::Moments at = momentsAt("Asia/Bangkok", "2025-05-10 12:00");
    const std::optional<Period> march = CalendarPeriods::month("march", "2024", at.now);
    ASSERT_TRUE(march.has_value());
    // The start is compared as an exact number: a year read in the Buddhist calendar would put it
    // centuries away.
    EXPECT_EQ(march->coreStart, test::wallTime("Asia/Bangkok", 2024, 3, 1));
    // The label is searched and not compared whole, because its month names come from the locale.
    EXPECT_NE(march->label.find("2024"), std::string::npos) << march->label;
    EXPECT_EQ(march->label.find("2567"), std::string::npos) << march->label;

    // This variable hides the helper of the same name above, which is why the call needs its
    // namespace.
    const std::optional<Period> quarter = CalendarPeriods::quarter("march", at.now);
    ASSERT_TRUE(quarter.has_value());
    EXPECT_EQ(quarter->coreStart, test::wallTime("Asia/Bangkok", 2025, 1, 1));
    // rfind with position 0 can match only at the very start, so this checks the prefix. The text
    // stops at the bracket, after which the month names of the locale follow.
    EXPECT_EQ(quarter->label.rfind("for the March 2025 quarter (", 0), 0u) << quarter->label;
}

}  // namespace
}  // namespace zarvo
