/*
 * Checks two ways of putting a date range into words: describe gives one readable phrase, and
 * nameWords gives the list of month or year spellings for the range. The tables keep their bounds
 * as functions, because local() takes no zone and has to run after Calendar::ScopedPin has chosen
 * one. One table can then be replayed for the places in test::places with the same expected text.
 * Separate tests pin a German locale for month names and UTC for exact day counts.
 */
#include <gtest/gtest.h>

#include <functional>

#include "DateTestSupport.h"
#include "describe/DateRanges.h"

namespace zarvo {
namespace {

using test::D;
using test::local;

TEST(DateDescriptions, DescribesDaysMonthsAndYearsInEveryZone) {
    struct Case {
        // Called inside the loop, after the pin. Plain numbers would be computed while the table
        // is built, before the place's zone is in force.
        std::function<double()> start, end;
        const char* text;
    };
    // Ends are exclusive, so 5 March to 6 March reads as the single day "5 Mar 2025". Whole months
    // lose their day numbers and a shared year is written once, at the end: 1 January to 1 April
    // 2024 gives "January to March 2024". A range from one 1 January to another shrinks to the
    // years alone.
    const std::vector<Case> cases = {
        {[] { return local(2025, 3, 5); }, [] { return local(2025, 3, 6); }, "5 Mar 2025"},
        {[] { return local(2025, 3, 3); }, [] { return local(2025, 3, 6); }, "3 Mar 2025 to 5 Mar 2025"},
        {[] { return local(2025, 3, 1); }, [] { return local(2025, 3, 11); }, "1 Mar 2025 to 10 Mar 2025"},
        {[] { return local(2025, 3, 1); }, [] { return local(2025, 4, 1); }, "March 2025"},
        {[] { return local(2025, 3, 1); }, [] { return local(2025, 6, 1); }, "March to May 2025"},
        {[] { return local(2024, 11, 1); }, [] { return local(2025, 3, 1); }, "November 2024 to February 2025"},
        {[] { return local(2024, 7, 1); }, [] { return local(2025, 1, 1); }, "July to December 2024"},
        {[] { return local(2024, 1, 1); }, [] { return local(2025, 1, 1); }, "2024"},
        {[] { return local(2019, 1, 1); }, [] { return local(2022, 1, 1); }, "2019 to 2021"},
        {[] { return local(2024, 1, 1); }, [] { return local(2024, 4, 1); }, "January to March 2024"},
        {[] { return local(2024, 12, 27); }, [] { return local(2025, 1, 3); }, "27 Dec 2024 to 2 Jan 2025"},
        {[] { return local(2024, 2, 20); }, [] { return local(2024, 3, 1); }, "20 Feb 2024 to 29 Feb 2024"},
        // A whole week across the autumn clock change still ends on the day before its end.
        {[] { return local(2024, 10, 25); }, [] { return local(2024, 11, 1); }, "25 Oct 2024 to 31 Oct 2024"},
    };
    for (const test::Place& place : test::places) {
        Calendar::ScopedPin pin(place.zone, place.locale);
        for (const Case& c : cases) EXPECT_EQ(DateRanges::describe(c.start(), c.end()), c.text) << test::where(place);
    }
}

TEST(DateDescriptions, MonthNamesComeFromTheLocale) {
    Calendar::ScopedPin pin("Europe/Berlin", "de_DE");
    // The month names follow the locale, while the joining word "to" stays English.
    EXPECT_EQ(DateRanges::describe(local(2025, 3, 1), local(2025, 6, 1)), "März to Mai 2025");
}

using Words = std::vector<std::string>;

TEST(DateDescriptions, NameWordsMonthByMonthOrYearByYear) {
    struct Case {
        const char* what;
        std::function<double()> start, end;
        // When true, a month name is joined to its year in both orders with a space, a hyphen, an
        // underscore or nothing. March has two names, so 2 x 8 spellings plus 3 numeric ones make
        // 19 words; May has one name and gets 8 + 3 = 11.
        bool withYear;
        Words words;
    };
    // A month counts as soon as the range touches it, so 20 March to 5 April yields both, but an
    // exclusive end on 1 April adds no April. Empty, backwards and 1,099-day ranges yield an empty
    // list. Word order is part of the expectation, since whole vectors are compared.
    const std::vector<Case> cases = {
        {"one month without years",
         [] { return local(2024, 3, 1); },
         [] { return local(2024, 4, 1); },
         false,
         {"march", "mar", "2024-03", "2024_03", "202403"}},
        {"one month with years",
         [] { return local(2024, 3, 1); },
         [] { return local(2024, 4, 1); },
         true,
         {"march 2024", "2024 march", "march-2024", "2024-march", "march_2024", "2024_march", "march2024", "2024march",
          "mar 2024", "2024 mar", "mar-2024", "2024-mar", "mar_2024", "2024_mar", "mar2024", "2024mar", "2024-03",
          "2024_03", "202403"}},
        {"may's name is its abbreviation",
         [] { return local(2024, 5, 1); },
         [] { return local(2024, 6, 1); },
         true,
         {"may 2024", "2024 may", "may-2024", "2024-may", "may_2024", "2024_may", "may2024", "2024may", "2024-05",
          "2024_05", "202405"}},
        {"a range that starts mid-month",
         [] { return local(2024, 3, 20); },
         [] { return local(2024, 4, 5); },
         false,
         {"march", "mar", "2024-03", "2024_03", "202403", "april", "apr", "2024-04", "2024_04", "202404"}},
        {"across the year end",
         [] { return local(2024, 12, 1); },
         [] { return local(2025, 2, 1); },
         false,
         {"december", "dec", "2024-12", "2024_12", "202412", "january", "jan", "2025-01", "2025_01", "202501"}},
        {"a whole year", [] { return local(2023, 1, 1); }, [] { return local(2024, 1, 1); }, true, {"2023"}},
        {"three years",
         [] { return local(2019, 1, 1); },
         [] { return local(2022, 1, 1); },
         false,
         {"2019", "2020", "2021"}},
        {"1,099 days", [] { return local(2019, 1, 1); }, [] { return local(2019, 1, 1) + 1099 * D; }, false, {}},
        {"empty", [] { return local(2019, 1, 1); }, [] { return local(2019, 1, 1); }, false, {}},
        {"backwards", [] { return local(2019, 2, 1); }, [] { return local(2019, 1, 1); }, false, {}},
    };
    for (const test::Place& place : test::places) {
        Calendar::ScopedPin pin(place.zone, place.locale);
        for (const Case& c : cases)
            EXPECT_EQ(DateRanges::nameWords(c.start(), c.end(), c.withYear), c.words)
                << test::where(place) << ": " << c.what;
    }
}

TEST(DateDescriptions, NameWordsSwitchToYearsPast190Days) {
    // UTC has no clock changes, so multiples of D from 1 January land on midnights.
    Calendar::ScopedPin pin("UTC", "en_GB");
    const double start = local(2024, 1, 1);
    const Words months = DateRanges::nameWords(start, start + 190 * D, false);
    ASSERT_FALSE(months.empty());
    EXPECT_EQ(months.front(), "january");
    EXPECT_EQ(months.back(), "202407") << "190 days from 1 January reach into July";
    // The limit of 190 days is inclusive: adding 1 to the span is enough to trade months for
    // years.
    EXPECT_EQ(DateRanges::nameWords(start, start + 190 * D + 1, false), Words{"2024"});
    // 2024 to 2026 have 366 + 365 + 365 = 1096 days, so 1098 days reach into January 2027 and
    // bring in a fourth year. One day more is the 1,099-day case above, which gives no words.
    EXPECT_EQ(DateRanges::nameWords(start, start + 1098 * D, false), (Words{"2024", "2025", "2026", "2027"}));
}

}  // namespace
}  // namespace zarvo
