// The time-phrase reader on whole descriptions: which rule reads a phrase, the window, core and
// label it writes, what is left of the text, recency, future phrases and date words. Each row runs
// under every table zone, or only in the zone it names (the clock-change cases).

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TimePhrasesTimes.h"
#include "describe/SearchPlan.h"
#include "describe/TimePhrases.h"
#include "platform/Calendar.h"

namespace zarvo {
namespace {

using test::momentsAt;
using test::timeOf;
using test::zonesOf;

// One row: a description, the wall-clock time it is read at and what the reader must write. Rows
// name their fields with designated initializers, which must follow the order of declaration, so
// moving a field here breaks the tables that use it.
struct RuleCase {
    const char* text;
    const char* now;
    // A time left at "-" must be unset in the plan. A row that gives only text, now and rest
    // therefore states that no time was read at all.
    const char* after = "-";
    // Left out when the window is open towards the present, as with "yesterday", which has only a
    // start.
    const char* before = "-";
    // The core is the exact period that was named, inside the wider window. Phrases that only give
    // a distance, such as "the last 3 months", have none.
    const char* coreAfter = "-";
    const char* coreBefore = "-";
    const char* label = nullptr;  // nullptr: no time label
    // An empty string is a real expectation here: the phrase took the whole text.
    const char* rest = nullptr;  // the words left in the text; nullptr: not checked
    const char* zone = nullptr;  // only this zone; else every table zone
    const char* locale = "en_GB";
    // Must not be null, unlike the region of a PeriodCase, because it is turned into a string
    // without a check.
    const char* region = "GB";
};

// Taking a phrase out can leave blanks behind, and the callers add blanks of their own, so the
// text is cut at whitespace and put together again with one space. Text of blanks alone becomes an
// empty string.
std::string squeezed(const std::string& text) {
    std::istringstream words(text);
    std::string word, result;
    while (words >> word) result += (result.empty() ? "" : " ") + word;
    return result;
}

// Reads each row afresh for each of its zones and compares the plan's times and label, and the
// leftover text where the row gives it.
void expectRules(const std::vector<RuleCase>& cases) {
    for (const RuleCase& row : cases) {
        for (const std::string& zone : zonesOf(row.zone)) {
            SCOPED_TRACE(std::string("\"") + row.text + "\" on " + row.now + " in " + zone + ", " + row.locale);
            // parseTime is given no zone or locale, so the pin must be in place before it runs and
            // stay until the checks are done.
            Calendar::ScopedPin pin(zone, row.locale, std::string(row.region));
            const test::Moments at = momentsAt(zone, row.now);
            const auto shown = [&](std::optional<double> time) { return test::shown(time, zone); };
            // The blanks at both ends give the first and last word the same surroundings as those
            // in the middle. The string is built anew for each zone because parseTime removes from
            // it what it has read.
            std::string text = std::string(" ") + row.text + " ";
            // A new plan each time: parseTime leaves fields alone when it finds no phrase, so
            // values from the zone before would otherwise show up here.
            SearchPlan plan;
            DescriptionParser::parseTime(text, plan, at.now);
            EXPECT_EQ(shown(plan.after), shown(timeOf(row.after, at))) << "after";
            EXPECT_EQ(shown(plan.before), shown(timeOf(row.before, at))) << "before";
            EXPECT_EQ(shown(plan.coreAfter), shown(timeOf(row.coreAfter, at))) << "coreAfter";
            EXPECT_EQ(shown(plan.coreBefore), shown(timeOf(row.coreBefore, at))) << "coreBefore";
            // Compared as an optional, so a row without a label fails if the reader writes one,
            // even an empty one.
            EXPECT_EQ(plan.timeLabel, row.label ? std::optional<std::string>(row.label) : std::nullopt);
            if (row.rest) {
                EXPECT_EQ(squeezed(text), row.rest);
            }
        }
    }
}

// Wednesday 14 May 2025 is the day of most rows.
TEST(TimePhrases, distancesFromNow) {
    // A counted span gets one extra day, and a month counts as 30.4 days: 3 months are 3 * 30.4 +
    // 1 = 92.2 days and 12 weeks are 84 + 1 = 85. Zero days still leave that one day. A count too
    // large for 64 bits is read as one, giving 2 days and "the last day". "3 weeks ago" centres
    // its core on 21 days, 6.5 to either side. Vague old phrases such as "ages ago" set only an
    // upper bound, 730 days back.
    expectRules({
        {.text = "the pdf i downloaded this morning",
         .now = "2025-05-14 15:00",
         .after = "now-1d",
         .label = "changed in the last day",
         .rest = "the pdf i downloaded"},
        {.text = "notes from earlier today",
         .now = "2025-05-14 08:00",
         .after = "now-1d",
         .label = "changed in the last day",
         .rest = "notes from"},
        {.text = "yesterday notes",
         .now = "2025-05-14 12:00",
         .after = "2025-05-13",
         .label = "changed since yesterday",
         .rest = "notes"},
        {.text = "what i wrote last night",
         .now = "2025-05-14 00:30",
         .after = "2025-05-13",
         .label = "changed since yesterday",
         .rest = "what i wrote"},
        {.text = "the other day", .now = "2025-05-14 12:00", .after = "today-7d", .label = "changed in the last week"},
        {.text = "the last few days",
         .now = "2025-05-14 12:00",
         .after = "today-7d",
         .label = "changed in the last week",
         .rest = "the"},
        {.text = "the last 3 months",
         .now = "2025-05-14 12:00",
         .after = "today-92.2d",
         .label = "changed in the last three months",
         .rest = ""},
        {.text = "over the past 12 weeks",
         .now = "2025-05-14 12:00",
         .after = "today-85d",
         .label = "changed in the last 12 weeks"},
        {.text = "within the last one month",
         .now = "2025-05-14 12:00",
         .after = "today-31.4d",
         .label = "changed in the last month"},
        {.text = "within the last year",
         .now = "2025-05-14 12:00",
         .after = "2024-01-01 -31d",
         .before = "2025-01-01 +31d",
         .coreAfter = "2024-01-01",
         .coreBefore = "2025-01-01",
         .label = "from last year",
         .rest = "within the"},
        {.text = "the past couple of days",
         .now = "2025-05-14 12:00",
         .after = "today-3d",
         .label = "changed in the last two days"},
        {.text = "the last 0 days",
         .now = "2025-05-14 12:00",
         .after = "today-1d",
         .label = "changed in the last 0 days"},
        {.text = "the last 99999999999999999999 days",
         .now = "2025-05-14 12:00",
         .after = "today-2d",
         .label = "changed in the last day"},
        // A count that reaches back past the first year of the calendar names no time.
        {.text = "notes of the last 9999999999 years", .now = "2025-05-14 12:00", .rest = "notes of"},
        {.text = "the last 9999999999 years in march",
         .now = "2025-05-14 12:00",
         .after = "2025-03-01 -7d",
         .before = "2025-04-01 +7d",
         .coreAfter = "2025-03-01",
         .coreBefore = "2025-04-01",
         .label = "from March 2025",
         .rest = ""},
        {.text = "this month", .now = "2025-05-14 12:00", .after = "today-31d", .label = "changed in the last month"},
        {.text = "something i saved recently",
         .now = "2025-05-14 12:00",
         .after = "today-31d",
         .label = "changed in the last month",
         .rest = "something i saved"},
        {.text = "ages ago", .now = "2025-05-14 12:00", .before = "now-730d", .label = "older than two years"},
        {.text = "older tax forms",
         .now = "2025-05-14 12:00",
         .before = "now-730d",
         .label = "older than two years",
         .rest = "tax forms"},
        {.text = "photos from about 3 weeks ago",
         .now = "2025-05-14 12:00",
         .after = "now-34.5d",
         .before = "now-9.5d",
         .coreAfter = "now-27.5d",
         .coreBefore = "now-14.5d",
         .label = "from about 3 weeks ago"},
    });
}

// The core of "last week" is the whole calendar week before this one, and the region sets its
// first day: from Wednesday 14 May 2025 it is Monday 5 to Monday 12 May in Britain, Sunday 4 to
// Sunday 11 May in the United States. The window is the same for both, 14 days back and open at
// the end.
TEST(TimePhrases, calendarWeeksMonthsAndYears) {
    // "last month" must go by months, not by the day number: 31 January 2025 gives December 2024.
    // Taxes for a year are dealt with after it ends, so with "for taxes" the upper bound falls
    // away, the core runs up to now and the label ends in "on"; those words leave the text as
    // well. "last years" is read without its apostrophe.
    expectRules({
        {.text = "last week",
         .now = "2025-05-14 12:00",
         .after = "today-14d",
         .coreAfter = "2025-05-05",
         .coreBefore = "2025-05-12",
         .label = "changed in the last two weeks"},
        {.text = "last week",
         .now = "2025-05-14 12:00",
         .after = "today-14d",
         .coreAfter = "2025-05-04",
         .coreBefore = "2025-05-11",
         .label = "changed in the last two weeks",
         .locale = "en_US",
         .region = "US"},
        {.text = "last month",
         .now = "2025-05-14 12:00",
         .after = "2025-04-01 -7d",
         .before = "2025-05-01 +7d",
         .coreAfter = "2025-04-01",
         .coreBefore = "2025-05-01",
         .label = "from last month"},
        {.text = "last month",
         .now = "2025-01-31 23:00",
         .after = "2024-12-01 -7d",
         .before = "2025-01-01 +7d",
         .coreAfter = "2024-12-01",
         .coreBefore = "2025-01-01",
         .label = "from last month"},
        {.text = "this year", .now = "2025-05-14 12:00", .after = "2025-01-01", .label = "changed this year"},
        {.text = "last years budget",
         .now = "2025-05-14 12:00",
         .after = "2024-01-01 -31d",
         .before = "2025-01-01 +31d",
         .coreAfter = "2024-01-01",
         .coreBefore = "2025-01-01",
         .label = "from last year",
         .rest = "budget"},
        {.text = "receipts for taxes last year",
         .now = "2025-05-14 12:00",
         .after = "2024-01-01 -31d",
         .coreAfter = "2024-01-01",
         .coreBefore = "now",
         .label = "from last year on",
         .rest = "receipts"},
        {.text = "the end of the year",
         .now = "2025-05-14 12:00",
         .after = "2024-11-01 -14d",
         .before = "2025-01-01 +14d",
         .coreAfter = "2024-11-01",
         .coreBefore = "2025-01-01",
         .label = "from the end of 2024 (November to December 2024)"},
    });
}

// These rows reach the calendar periods through the words of a description, so their spans and
// labels agree with the ones in the period tests. What is new is the recognition of the phrase and
// the words it leaves for the rest of the search.
TEST(TimePhrases, namedPeriods) {
    // Christmas goes back into the text, at the end and in one spelling, so "xmas" leaves
    // "christmas" to search for. A season and its year may stand apart: "spring photos last year"
    // loses both and keeps "photos". The word "may" needs a clear sign: "last may" is a month,
    // while "i may have moved" and "from may" are left as they are. On 14 May 2025 "last may" is
    // the month still running.
    expectRules({
        {.text = "for the march quarter",
         .now = "2025-05-14 12:00",
         .after = "2025-01-01 -7d",
         .before = "2025-04-01 +70d",
         .coreAfter = "2025-01-01",
         .coreBefore = "2025-04-01 +56d",
         .label = "for the March 2025 quarter (January to March)",
         .rest = ""},
        {.text = "christmas photos",
         .now = "2025-05-14 12:00",
         .after = "2024-12-24 -9d",
         .before = "2024-12-24 +14d",
         .coreAfter = "2024-12-24",
         .coreBefore = "2024-12-24 +3d",
         .label = "from Christmas 2024",
         .rest = "photos christmas"},
        {.text = "over the xmas break",
         .now = "2025-12-28 12:00",
         .after = "2025-12-24 -9d",
         .before = "2025-12-24 +14d",
         .coreAfter = "2025-12-24",
         .coreBefore = "2025-12-24 +3d",
         .label = "from Christmas 2025",
         .rest = "christmas"},
        {.text = "the invoice from the 3rd of march",
         .now = "2025-05-14 12:00",
         .after = "2025-03-03 -1d",
         .before = "2025-03-03 +2d",
         .coreAfter = "2025-03-03",
         .coreBefore = "2025-03-04",
         .label = "from 3 Mar 2025",
         .rest = "the invoice"},
        {.text = "march 3 2023",
         .now = "2025-05-14 12:00",
         .after = "2023-03-03 -1d",
         .before = "2023-03-03 +2d",
         .coreAfter = "2023-03-03",
         .coreBefore = "2023-03-04",
         .label = "from 3 Mar 2023",
         .rest = ""},
        {.text = "on monday",
         .now = "2025-05-14 12:00",
         .after = "2025-05-12 -1d",
         .before = "2025-05-12 +2d",
         .coreAfter = "2025-05-12",
         .coreBefore = "2025-05-13",
         .label = "from Monday 12 May 2025",
         .rest = ""},
        {.text = "last fridays slides",
         .now = "2025-05-14 12:00",
         .after = "2025-05-09 -1d",
         .before = "2025-05-09 +2d",
         .coreAfter = "2025-05-09",
         .coreBefore = "2025-05-10",
         .label = "from Friday 9 May 2025",
         .rest = "slides"},
        {.text = "last summer",
         .now = "2025-05-14 12:00",
         .after = "2024-06-01 -7d",
         .before = "2024-09-01 +7d",
         .coreAfter = "2024-06-01",
         .coreBefore = "2024-09-01",
         .label = "from last summer (June 2024 to August 2024)"},
        {.text = "winter photos",
         .now = "2025-05-14 12:00",
         .after = "2024-12-01 -7d",
         .before = "2025-03-01 +7d",
         .coreAfter = "2024-12-01",
         .coreBefore = "2025-03-01",
         .label = "from last winter (December 2024 to February 2025)",
         .rest = "photos"},
        {.text = "spring photos last year",
         .now = "2025-05-14 12:00",
         .after = "2024-03-01 -7d",
         .before = "2024-06-01 +7d",
         .coreAfter = "2024-03-01",
         .coreBefore = "2024-06-01",
         .label = "from last spring (March 2024 to May 2024)",
         .rest = "photos"},
        // With its year a season is a date phrase, read before the rules.
        {.text = "in the spring this year",
         .now = "2025-05-14 12:00",
         .after = "2025-03-01 -31d",
         .before = "2025-06-01 +31d",
         .coreAfter = "2025-03-01",
         .coreBefore = "2025-06-01",
         .label = "from March to May 2025",
         .rest = ""},
        {.text = "photos in 2019",
         .now = "2025-05-14 12:00",
         .after = "2019-01-01 -31d",
         .before = "2020-01-01 +31d",
         .coreAfter = "2019-01-01",
         .coreBefore = "2020-01-01",
         .label = "from 2019",
         .rest = "photos"},
        {.text = "in march",
         .now = "2025-05-14 12:00",
         .after = "2025-03-01 -7d",
         .before = "2025-04-01 +7d",
         .coreAfter = "2025-03-01",
         .coreBefore = "2025-04-01",
         .label = "from March 2025"},
        {.text = "last may",
         .now = "2025-05-14 12:00",
         .after = "2025-05-01 -7d",
         .before = "2025-06-01 +7d",
         .coreAfter = "2025-05-01",
         .coreBefore = "2025-06-01",
         .label = "from May 2025"},
        {.text = "photos i may have moved", .now = "2025-05-14 12:00", .rest = "photos i may have moved"},
        {.text = "notes from may", .now = "2025-05-14 12:00", .rest = "notes from may"},
        // A day below 1 reads no period, and the month word went with the phrase.
        {.text = "0 march notes", .now = "2025-05-14 12:00", .rest = "notes"},
        // A year in digits of another script is no year that a day or month could be read in.
        {.text = "notes from 3 march 20\u0662\u0664", .now = "2025-05-14 12:00", .rest = "notes"},
        {.text = "notes in march 20\u0662\u0664", .now = "2025-05-14 12:00", .rest = "notes"},
    });
}

// Day boundaries are calendar days: across a clock change a day is 23 or 25 hours long.
TEST(TimePhrases, dayBoundariesAcrossClockChanges) {
    // In Berlin 30 March 2025 had 23 hours, so 24 hours before the midnight that ended it is 23:00
    // on the 29th. In New York 2 November had 25, and the same step lands at 01:00 on that day.
    // Expected starts are the midnights themselves. The core of "last week" is therefore 167 hours
    // long in the Berlin row and 169 in the New York row.
    expectRules({
        {.text = "yesterday",
         .now = "2025-03-31 12:00",
         .after = "2025-03-30",
         .label = "changed since yesterday",
         .zone = "Europe/Berlin"},
        {.text = "yesterday",
         .now = "2025-11-03 10:00",
         .after = "2025-11-02",
         .label = "changed since yesterday",
         .zone = "America/New_York",
         .locale = "en_US",
         .region = "US"},
        {.text = "last week",
         .now = "2025-04-02 12:00",
         .after = "today-14d",
         .coreAfter = "2025-03-24",
         .coreBefore = "2025-03-31",
         .label = "changed in the last two weeks",
         .zone = "Europe/Berlin"},
        {.text = "last week",
         .now = "2025-11-12 12:00",
         .after = "today-14d",
         .coreAfter = "2025-11-02",
         .coreBefore = "2025-11-09",
         .label = "changed in the last two weeks",
         .zone = "America/New_York",
         .locale = "en_US",
         .region = "US"},
        {.text = "on sunday",
         .now = "2025-03-31 12:00",
         .after = "2025-03-30 -1d",
         .before = "2025-03-30 +2d",
         .coreAfter = "2025-03-30",
         .coreBefore = "2025-03-31",
         .label = "from Sunday 30 Mar 2025",
         .zone = "Europe/Berlin"},
        {.text = "on sunday",
         .now = "2025-11-03 10:00",
         .after = "2025-11-02 -1d",
         .before = "2025-11-02 +2d",
         .coreAfter = "2025-11-02",
         .coreBefore = "2025-11-03",
         .label = "from Sunday Nov 2, 2025",
         .zone = "America/New_York",
         .locale = "en_US",
         .region = "US"},
        {.text = "the 30th of march",
         .now = "2025-05-14 12:00",
         .after = "2025-03-30 -1d",
         .before = "2025-03-30 +2d",
         .coreAfter = "2025-03-30",
         .coreBefore = "2025-03-31",
         .label = "from 30 Mar 2025",
         .zone = "Europe/Berlin"},
        {.text = "nov 2nd",
         .now = "2025-12-10 12:00",
         .after = "2025-11-02 -1d",
         .before = "2025-11-02 +2d",
         .coreAfter = "2025-11-02",
         .coreBefore = "2025-11-03",
         .label = "from Nov 2, 2025",
         .zone = "America/New_York",
         .locale = "en_US",
         .region = "US"},
        // Late on a 25-hour day the last 24 hours begin after midnight; the window keeps all of today.
        {.text = "today",
         .now = "2025-11-02 23:30",
         .after = "2025-11-02",
         .label = "changed in the last day",
         .zone = "America/New_York",
         .locale = "en_US",
         .region = "US"},
    });
}

// One row for what parseTime does besides the times: it needs the proper names going in and gives
// recency, date words and the remaining text coming out. Times are not compared here.
struct PlanCase {
    const char* text;
    // Copied into the plan before the read. Unset and an empty list are different inputs, and
    // recency words are read with both.
    std::optional<std::vector<std::string>> proper;
    std::optional<std::string> recency;
    // Compared whole and in order, so adding a spelling or changing the order breaks the row.
    std::optional<std::vector<std::string>> dateWords;
    // Checked in each row, so it must not be null; an empty string means that nothing is left.
    const char* rest;
};

// A recency word that belongs to a proper name is not read: with "new" and "york" given as names,
// "new york photos" keeps its text and sets no recency. Elsewhere the word is taken out, as
// "latest" and "original" are. Phrases about the future are removed without leaving recency or
// date words, so they cannot end up as search words.
TEST(TimePhrases, recencyFuturePhrasesAndDateWords) {
    // The limit counts the days of the core: 1 to 20 June is exactly 20 days and gets the words, 1
    // to 19 June is one short. June 2025 is still ahead in May, so they say 2024. "last week" has
    // a core of only 7 days, so the "march" beside it gives none. "last summer" is long enough but
    // names no month. A plain year gives just itself.
    const std::vector<PlanCase> cases = {
        {"the latest invoice from last year", std::nullopt, "newest", std::nullopt, "invoice from"},
        {"the original contract", std::vector<std::string>{}, "oldest", std::nullopt, "contract"},
        {"new york photos", std::vector<std::string>{"new", "york"}, std::nullopt, std::nullopt, "new york photos"},
        {"old town photos", std::vector<std::string>{"old", "town"}, std::nullopt, std::nullopt, "old town photos"},
        {"most recent up to date budget", std::nullopt, "newest", std::nullopt, "up to date budget"},
        {"the budget for next week", std::nullopt, std::nullopt, std::nullopt, "the budget"},
        {"slides for this coming friday", std::nullopt, std::nullopt, std::nullopt, "slides"},
        // A month named and a core of 20 days or more: the month's words for file names.
        {"in march", std::nullopt, std::nullopt,
         std::vector<std::string>{"march", "mar", "2025-03", "2025_03", "202503"}, ""},
        {"photos in 2019", std::nullopt, std::nullopt, std::vector<std::string>{"2019"}, "photos"},
        {"march report last week", std::nullopt, std::nullopt, std::nullopt, "march report"},
        {"last summer", std::nullopt, std::nullopt, std::nullopt, ""},
        {"between 1 and 20 june", std::nullopt, std::nullopt,
         std::vector<std::string>{"june", "jun", "2024-06", "2024_06", "202406"}, ""},
        {"between 1 and 19 june", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const char* zone : test::tableZones) {
        Calendar::ScopedPin pin(zone, "en_GB", std::string("GB"));
        // The same wall-clock noon in each zone, on the Wednesday that most of the other tables
        // use.
        const double now = test::wallTime(zone, 2025, 5, 14, 12);
        for (const PlanCase& row : cases) {
            SCOPED_TRACE(std::string("\"") + row.text + "\" in " + zone);
            std::string text = std::string(" ") + row.text + " ";
            SearchPlan plan;
            // Has to be set before parseTime, which consults the proper names while it looks for
            // recency words.
            plan.names_proper = row.proper;
            DescriptionParser::parseTime(text, plan, now);
            EXPECT_EQ(plan.recency, row.recency);
            EXPECT_EQ(plan.dateWords, row.dateWords);
            EXPECT_EQ(squeezed(text), row.rest);
        }
    }
}

// A plan can already hold values when the reader is called, and text without a time phrase must
// not clear or change them.
TEST(TimePhrases, textWithoutTimeLeavesThePlanAlone) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB", std::string("GB"));
    SearchPlan plan;
    // The fields start with values that differ, so a write to one of them would show. coreBefore
    // is left unset and must stay that way.
    plan.after = 1.0;
    plan.before = 2.0;
    plan.coreAfter = 1.5;
    plan.timeLabel = "earlier";
    plan.dateWords = std::vector<std::string>{"2019"};
    plan.recency = "oldest";
    std::string text = " budget report for the board ";
    DescriptionParser::parseTime(text, plan, test::wallTime("Europe/Berlin", 2025, 5, 14, 12));
    EXPECT_EQ(plan.after, 1.0);
    EXPECT_EQ(plan.before, 2.0);
    EXPECT_EQ(plan.coreAfter, 1.5);
    EXPECT_EQ(plan.coreBefore, std::nullopt);
    EXPECT_EQ(plan.timeLabel, "earlier");
    EXPECT_EQ(plan.dateWords, std::vector<std::string>{"2019"});
    EXPECT_EQ(plan.recency, "oldest");
    // Compared without squeezing: when nothing is read, even the blanks at both ends stay.
    EXPECT_EQ(text, " budget report for the board ");

    // A rule without a core clears the old one; date words stay as they were.
    text = " budget yesterday ";
    // The same plan is used again with a phrase that has only a start. The upper bound of 2.0 must
    // go, because keeping it beside a start in 2025 would make a window that ends before it
    // begins.
    DescriptionParser::parseTime(text, plan, test::wallTime("Europe/Berlin", 2025, 5, 14, 12));
    EXPECT_EQ(plan.before, std::nullopt);
    EXPECT_EQ(plan.coreAfter, std::nullopt);
    EXPECT_EQ(plan.timeLabel, "changed since yesterday");
    EXPECT_EQ(plan.dateWords, std::vector<std::string>{"2019"});
}

// Hostile or odd text reads as no phrase or as one phrase, never more.
TEST(TimePhrases, oddTextIsHarmless) {
    // One fixed zone is enough here, since the checks are about surviving the text and not about
    // where a day begins.
    Calendar::ScopedPin pin("UTC", "en_GB", std::string("GB"));
    const double now = test::wallTime("UTC", 2025, 5, 14, 12);
    // The bytes ff and fe cannot occur in UTF-8, and c3 opens a two-byte character that never
    // comes, so a reader that trusts the encoding could run past the end. The other strings are
    // blanks, a bare "last", repeats, a date that does not exist, a far year and a negative count.
    // No particular result is required of them.
    for (const char* odd : {"", " ", "   last   ", "\xff\xfe last week \xc3", "yesterday yesterday yesterday",
                            "the 31st of february", "in 9999", "the last -3 days"}) {
        SCOPED_TRACE(odd);
        std::string text = std::string(" ") + odd + " ";
        SearchPlan plan;
        DescriptionParser::parseTime(text, plan, now);
        // Order can be checked only when both bounds are set; a window open on one side, or no
        // window, passes.
        if (plan.after && plan.before) {
            EXPECT_LT(*plan.after, *plan.before);
        }
    }
    // A call reads one phrase: the first "yesterday" is taken and the second stays in the text as
    // an ordinary word. A reader that removed all matches would leave nothing.
    std::string text = " yesterday yesterday ";
    SearchPlan plan;
    DescriptionParser::parseTime(text, plan, now);
    EXPECT_EQ(squeezed(text), "yesterday");
}

}  // namespace
}  // namespace zarvo
