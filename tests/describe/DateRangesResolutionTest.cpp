/*
 * Checks how loosely filled date records turn into time ranges, given the moment that counts as
 * now. Tables pair the records with functions for now and for the expected range. Each test pins a
 * calendar setting first and calls those functions afterwards, because local dates depend on the
 * pin. The resolve and span tables run in four places, one of them southern. Ranges are half-open:
 * the end is the first moment after the range.
 */
#include <gtest/gtest.h>

#include <functional>

#include "DateTestSupport.h"
#include "describe/DateRanges.h"

namespace zarvo {
namespace {

using DateRanges::Range;
using DateRanges::Raw;
using test::local;
using test::Place;

// Starts from a default Raw and lets the caller set just the fields its case is about, so a year
// or month left out is itself part of the input.
Raw record(std::function<void(Raw&)> fill) {
    Raw raw;
    fill(raw);
    return raw;
}

// Keeps functions for now and expected, not ready values, because the table is built before a
// place is pinned and local() gives a different moment in each zone. The Place argument serves the
// seasons, whose months differ between the hemispheres.
struct ResolveCase {
    const char* what;
    Raw raw;
    std::function<double()> now;
    std::function<std::optional<Range>(const Place&)> expected;
};

// The tables take this by name without calling it, so it is worked out under the pin. By this day
// March 2025 has begun and July 2025 has not.
double june10() { return local(2025, 6, 10, 12); }

std::optional<Range> range(double start, double end) { return Range{start, end}; }

// A month without a year means its latest occurrence that has begun. On 10 June 2025 March gives
// 2025 but July gives 2024, and at midnight on 1 July it is already July 2025, so the first moment
// counts. Ends are calendar midnights: March 2025 in New York loses an hour to summer time, so
// adding 31 fixed days to its start would miss 1 April.
TEST(DateResolution, RecordsBecomeRangesInEveryZone) {
    // Parts of a month run from day 1 to 10, 10 to 20 and 20 to the end, so days 10 and 20 each
    // fall in two parts. A weekend is Friday to Sunday: Wednesday 4, Saturday 7 and Sunday 8 June
    // all give 6 to 8 June, while Monday 9 June moves on to the 13th. A week is seven days from
    // the named day, whatever its weekday.
    const std::vector<ResolveCase> cases = {
        {"march", record([](Raw& r) { r.month = 3; }), june10,
         [](const Place&) { return range(local(2025, 3, 1), local(2025, 4, 1)); }},
        {"july not yet begun", record([](Raw& r) { r.month = 7; }), june10,
         [](const Place&) { return range(local(2024, 7, 1), local(2024, 8, 1)); }},
        {"july on its first moment", record([](Raw& r) { r.month = 7; }), [] { return local(2025, 7, 1); },
         [](const Place&) { return range(local(2025, 7, 1), local(2025, 8, 1)); }},
        {"christmas", record([](Raw& r) { r.special = "christmas"; }), june10,
         [](const Place&) { return range(local(2024, 12, 24), local(2024, 12, 27)); }},
        {"christmas from christmas eve on", record([](Raw& r) { r.special = "christmas"; }),
         [] { return local(2025, 12, 24); },
         [](const Place&) { return range(local(2025, 12, 24), local(2025, 12, 27)); }},
        {"q4 2023", record([](Raw& r) { r.special = "q4", r.year = 2023; }), june10,
         [](const Place&) { return range(local(2023, 10, 1), local(2024, 1, 1)); }},
        {"h2 without a year", record([](Raw& r) { r.special = "h2"; }), june10,
         [](const Place&) { return range(local(2024, 7, 1), local(2025, 1, 1)); }},
        {"h1 without a year", record([](Raw& r) { r.special = "h1"; }), june10,
         [](const Place&) { return range(local(2025, 1, 1), local(2025, 7, 1)); }},
        {"summer 2023", record([](Raw& r) { r.special = "season:summer", r.year = 2023; }), june10,
         [](const Place& p) {
             // The year is the one the season starts in, so southern summer 2023 opens in December
             // 2023 and ends with February 2024.
             return p.south ? range(local(2023, 12, 1), local(2024, 3, 1))
                            : range(local(2023, 6, 1), local(2023, 9, 1));
         }},
        {"winter 2024", record([](Raw& r) { r.special = "season:winter", r.year = 2024; }), june10,
         [](const Place& p) {
             return p.south ? range(local(2024, 6, 1), local(2024, 9, 1))
                            : range(local(2024, 12, 1), local(2025, 3, 1));
         }},
        {"end of 2023", record([](Raw& r) { r.part = "end", r.year = 2023; }), june10,
         [](const Place&) { return range(local(2023, 10, 1), local(2024, 1, 1)); }},
        {"start of 2023", record([](Raw& r) { r.part = "start", r.year = 2023; }), june10,
         [](const Place&) { return range(local(2023, 1, 1), local(2023, 4, 1)); }},
        {"middle of 2023", record([](Raw& r) { r.part = "middle", r.year = 2023; }), june10,
         [](const Place&) { return range(local(2023, 5, 1), local(2023, 9, 1)); }},
        {"late march 2024", record([](Raw& r) { r.part = "late", r.month = 3, r.year = 2024; }), june10,
         [](const Place&) { return range(local(2024, 3, 20), local(2024, 4, 1)); }},
        {"middle of may 2024", record([](Raw& r) { r.part = "middle", r.month = 5, r.year = 2024; }), june10,
         [](const Place&) { return range(local(2024, 5, 10), local(2024, 5, 21)); }},
        {"early february 2024", record([](Raw& r) { r.part = "early", r.month = 2, r.year = 2024; }), june10,
         [](const Place&) { return range(local(2024, 2, 1), local(2024, 2, 11)); }},
        {"end of february 2024", record([](Raw& r) { r.part = "end", r.month = 2, r.year = 2024; }), june10,
         [](const Place&) { return range(local(2024, 2, 20), local(2024, 3, 1)); }},
        {"a part with a day is ignored", record([](Raw& r) { r.part = "late", r.day = 3, r.month = 3, r.year = 2024; }),
         june10, [](const Place&) { return range(local(2024, 3, 3), local(2024, 3, 4)); }},
        {"weekend of Wednesday 4 June", record([](Raw& r) { r.special = "weekend", r.day = 4, r.month = 6; }), june10,
         [](const Place&) { return range(local(2025, 6, 6), local(2025, 6, 9)); }},
        {"weekend of Saturday 7 June", record([](Raw& r) { r.special = "weekend", r.day = 7, r.month = 6; }), june10,
         [](const Place&) { return range(local(2025, 6, 6), local(2025, 6, 9)); }},
        {"weekend of Sunday 8 June", record([](Raw& r) { r.special = "weekend", r.day = 8, r.month = 6; }), june10,
         [](const Place&) { return range(local(2025, 6, 6), local(2025, 6, 9)); }},
        {"weekend of Monday 9 June", record([](Raw& r) { r.special = "weekend", r.day = 9, r.month = 6; }),
         [] { return local(2025, 6, 20); }, [](const Place&) { return range(local(2025, 6, 13), local(2025, 6, 16)); }},
        {"week of 5 May", record([](Raw& r) { r.special = "week", r.day = 5, r.month = 5; }), june10,
         [](const Place&) { return range(local(2025, 5, 5), local(2025, 5, 12)); }},
        {"week of 27 December runs into the next year",
         record([](Raw& r) { r.special = "week", r.day = 27, r.month = 12, r.year = 2024; }), june10,
         [](const Place&) { return range(local(2024, 12, 27), local(2025, 1, 3)); }},
        {"the year before last", record([](Raw& r) { r.yearRel = -2; }), june10,
         [](const Place&) { return range(local(2023, 1, 1), local(2024, 1, 1)); }},
        {"31 april rolls into May", record([](Raw& r) { r.day = 31, r.month = 4; }), june10,
         [](const Place&) { return range(local(2025, 5, 1), local(2025, 5, 2)); }},
        // Rebuilt from the previous year's fields, not stepped back from 1 March 2025.
        {"29 february said on 10 February 2025", record([](Raw& r) { r.day = 29, r.month = 2; }),
         [] { return local(2025, 2, 10, 12); },
         [](const Place&) { return range(local(2024, 2, 29), local(2024, 3, 1)); }},
        {"a year the calendar cannot hold", record([](Raw& r) { r.yearRel = 0; }), [] { return 253402300000.0; },
         [](const Place&) { return std::optional<Range>(); }},
    };
    for (const Place& place : test::places) {
        // Has to come before now() and expected() are called, as both read the pinned zone. It
        // lives for one pass, so the next place sets its own.
        Calendar::ScopedPin pin(place.zone, place.locale);
        for (const ResolveCase& c : cases) {
            const auto actual = DateRanges::resolve(c.raw, c.now());
            EXPECT_EQ(actual, c.expected(place)) << test::where(place) << ": " << c.what;
        }
    }
}

// A span runs from the start of the first record to the end of the second. A year on one end
// settles the other: February 2025 as the end puts November in 2024, and March 2023 as the start
// puts May in 2023. With no year on either end, February takes its latest begun occurrence and
// November goes before it.
TEST(DateResolution, SpansSettleTheYearsOfBothEnds) {
    struct SpanCase {
        const char* what;
        Raw first, second;
        std::function<double()> now;
        std::function<std::optional<Range>()> expected;
    };
    // When both ends carry a year neither is moved, so 2022 to 2020 gives a start that lies after
    // its end. A bare day borrows its month from the other end, and the result is empty if that
    // has none.
    const std::vector<SpanCase> cases = {
        {"bare day 3 to 5 june", record([](Raw& r) { r.day = 3, r.bareDay = true; }),
         record([](Raw& r) { r.day = 5, r.month = 6; }), june10,
         [] { return range(local(2025, 6, 3), local(2025, 6, 6)); }},
        {"bare day without a month on the other end", record([](Raw& r) { r.day = 3, r.bareDay = true; }),
         record([](Raw& r) { r.year = 2024; }), june10, [] { return std::optional<Range>(); }},
        {"november to february", record([](Raw& r) { r.month = 11; }), record([](Raw& r) { r.month = 2; }), june10,
         [] { return range(local(2024, 11, 1), local(2025, 3, 1)); }},
        {"november to february in March 2025", record([](Raw& r) { r.month = 11; }),
         record([](Raw& r) { r.month = 2; }), [] { return local(2025, 3, 10); },
         [] { return range(local(2024, 11, 1), local(2025, 3, 1)); }},
        {"november to february 2025", record([](Raw& r) { r.month = 11; }),
         record([](Raw& r) { r.month = 2, r.year = 2025; }), june10,
         [] { return range(local(2024, 11, 1), local(2025, 3, 1)); }},
        {"november to february last year", record([](Raw& r) { r.month = 11; }),
         record([](Raw& r) { r.month = 2, r.yearRel = -1; }), june10,
         [] { return range(local(2023, 11, 1), local(2024, 3, 1)); }},
        {"march 2023 to may", record([](Raw& r) { r.month = 3, r.year = 2023; }), record([](Raw& r) { r.month = 5; }),
         june10, [] { return range(local(2023, 3, 1), local(2023, 6, 1)); }},
        {"october last year to january", record([](Raw& r) { r.month = 10, r.yearRel = -1; }),
         record([](Raw& r) { r.month = 1; }), june10, [] { return range(local(2024, 10, 1), local(2025, 2, 1)); }},
        {"2019 to 2021", record([](Raw& r) { r.year = 2019; }), record([](Raw& r) { r.year = 2021; }), june10,
         [] { return range(local(2019, 1, 1), local(2022, 1, 1)); }},
        {"both ends keep their own years, even backwards", record([](Raw& r) { r.year = 2022; }),
         record([](Raw& r) { r.year = 2020; }), june10, [] { return range(local(2022, 1, 1), local(2021, 1, 1)); }},
    };
    for (const Place& place : test::places) {
        Calendar::ScopedPin pin(place.zone, place.locale);
        for (const SpanCase& c : cases)
            EXPECT_EQ(DateRanges::span(c.first, c.second, c.now()), c.expected())
                << test::where(place) << ": " << c.what;
    }
}

// A separate region wins over the one in the locale: en_GB with AU is southern, en_AU with GB is
// not. Codes are matched by case, so au does not count as southern, and a locale without any
// region is northern.
TEST(DateResolution, SouthernRegions) {
    struct Case {
        const char* locale;
        std::optional<std::string> region;
        bool south;
    } cases[] = {
        {"en_AU", {}, true},    {"pt_BR", {}, true},   {"en_ZA", {}, true},    {"en_GB", {}, false},
        {"en_US", {}, false},   {"en_GB", "AU", true}, {"en_AU", "GB", false}, {"en_GB", "RE", true},
        {"en_GB", "au", false}, {"en", {}, false},
    };
    for (const Case& c : cases) {
        // south() takes no argument and reads the pin, so the case's locale and region can reach
        // it only this way.
        Calendar::ScopedPin pin("UTC", c.locale, c.region);
        EXPECT_EQ(DateRanges::south(), c.south) << c.locale << " " << c.region.value_or("-");
    }
}

}  // namespace
}  // namespace zarvo
