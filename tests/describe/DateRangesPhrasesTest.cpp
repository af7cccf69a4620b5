/*
 * Tests the reader that finds a date phrase in running text, cuts it out and returns a Found
 * holding a core range, wider outer limits and a label. Table rows state the phrase, the current
 * time and the expected result, and expectReads compares all of them along with the leftover text.
 * The expectations are functions, since local() must run under the pinned zone and some answers
 * depend on the hemisphere or on date order. Further tests look at margins across clock changes,
 * the ago helpers, use from several threads and malformed input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "DateTestSupport.h"
#include "describe/DateRanges.h"

namespace zarvo {
namespace {

using DateRanges::Found;
using DateRanges::Range;
using test::D;
using test::local;
using test::Place;
using test::plusMonths;

struct Expected {
    bool found = false;
    // An empty side must be empty in the result too: "since" phrases have no before and "before"
    // phrases have no after.
    std::optional<double> after, before;
    std::optional<Range> core;
    std::string label;
    std::string rest;  // the text after reading
};

// For phrases that give no date. The rest is still compared, because a reader may remove words and
// yet return nothing, as with a count of years too large for the calendar.
Expected nothing(std::string rest) { return Expected{false, {}, {}, {}, {}, std::move(rest)}; }

// The general form, for phrases whose margins differ between the two sides or that are open on one
// side.
Expected window(std::optional<double> after, std::optional<double> before, Range core, std::string label,
                std::string rest) {
    return Expected{true, after, before, core, std::move(label), std::move(rest)};
}

// A range with the same margin, in whole days, on both sides.
Expected around(Range core, double marginDays, std::string label, std::string rest) {
    // Margins are multiples of D rather than calendar steps. A core of 3 to 6 March with a margin
    // of 1 gives limits of 2 and 7 March when no clock change falls between.
    return window(core.first - marginDays * D, core.second + marginDays * D, core, std::move(label), std::move(rest));
}

void expectNear(const std::optional<double>& actual, const std::optional<double>& expected, const char* what,
                const std::string& context) {
    // Presence has to agree before the values are dereferenced. A failed ASSERT leaves this helper
    // only, so the caller goes on to its next check.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what << ": " << context;
    if (expected) {
        // The tolerance absorbs rounding in products such as 91.32 * D.
        EXPECT_NEAR(*actual, *expected, 0.01) << what << ": " << context;
    }
}

void expectReads(const std::string& phrase, double now, const Expected& expected, const std::string& context) {
    // A copy, because read edits the string it is given.
    std::string text = phrase;
    const std::optional<Found> found = DateRanges::read(text, now);
    // Compared before the early return below, so the leftover text is checked even when no date is
    // found.
    EXPECT_EQ(text, expected.rest) << context;
    ASSERT_EQ(found.has_value(), expected.found) << context << (found ? " read as " + found->label : "");
    if (!found) return;
    expectNear(found->after, expected.after, "after", context);
    expectNear(found->before, expected.before, "before", context);
    // A found date must have a core. The expected core needs no such check, as window() fills it
    // for the rows that expect a date.
    ASSERT_TRUE(found->core) << context;
    expectNear(found->core->first, expected.core->first, "core start", context);
    expectNear(found->core->second, expected.core->second, "core end", context);
    EXPECT_EQ(found->label, expected.label) << context;
}

// "now" of most cases: Tuesday 10 June 2025, 12:00 local time.
double june10() { return local(2025, 6, 10, 12); }

struct PhraseCase {
    const char* text;
    std::function<double()> now;
    // Gets the same now that is passed to read, plus the place, whose monthFirst and south flags
    // change some answers.
    std::function<Expected(double now, const Place&)> expected;
};

const std::vector<PhraseCase>& phraseCases() {
    // Built once and shared by the tests that use it. That works across zones because the rows
    // hold functions and text, not computed instants.
    static const std::vector<PhraseCase> cases = {
        // The ago forms.
        {" photos from about 3 weeks ago ", june10,
         [](double now, const Place&) {
             // Three weeks are 21 days. The core spreads 21/6 + 3 = 6.5 days to each side, giving
             // 27.5 and 14.5 days back. The outer limits fit 1.5 x 21 + 3 = 34.5 and 21/2 - 1 =
             // 9.5, so they are not the core plus an equal margin.
             return window(now - 34.5 * D, now - 9.5 * D, {now - 27.5 * D, now - 14.5 * D}, "from about 3 weeks ago",
                           " photos from ");
         }},
        {" a week or so ago ", june10,
         [](double now, const Place&) {
             // "or so" is taken as "about", and the leading "a" as a count of one. The ago forms
             // leave a single space when nothing else remains, whereas the other forms leave two.
             const double h = 7.0 / 6 + 3;
             return window(now - 13.5 * D, now - 2.5 * D, {now - (7 + h) * D, now - (7 - h) * D},
                           "from about a week ago", " ");
         }},
        {" 2 to 3 months ago ", june10,
         [](double now, const Place&) {
             // A month counts as 30.44 days, so 2 and 3 months are 60.88 and 91.32. A stated range
             // has no fuzzy core; just 7 days are added outside it.
             return window(now - 91.32 * D - 7 * D, now - 60.88 * D + 7 * D, {now - 91.32 * D, now - 60.88 * D},
                           "from 2 to 3 months ago", " ");
         }},
        {" files from a couple of days ago ", june10,
         [](double now, const Place&) {
             // Here 2/2 - 1 = 0 puts the upper limit exactly at now, although the core's newer
             // end, 2 - 3.33 days back, lies after it. The match starts at "couple", so the "a"
             // before it stays in the text.
             const double h = 2.0 / 6 + 3;
             return window(now - 6 * D, now, {now - (2 + h) * D, now - (2 - h) * D}, "from about 2 days ago",
                           " files from a ");
         }},
        // Spans.
        {" between 3 and 5 march ", june10,
         [](double, const Place&) {
             // The first number borrows its month from the second date. The end day is included by
             // running the core to midnight of 6 March, and a span of three days gets a margin of
             // one day.
             return around({local(2025, 3, 3), local(2025, 3, 6)}, 1, "from 3 Mar 2025 to 5 Mar 2025", "  ");
         }},
        {" invoices from march to may for acme ", june10,
         [](double, const Place&) {
             // Text on both sides of the phrase is joined again with one space. At 92 days the
             // span falls in the 31-day margin group.
             return around({local(2025, 3, 1), local(2025, 6, 1)}, 31, "from March to May 2025", " invoices for acme ");
         }},
        {" from november to february ", june10,
         [](double, const Place&) {
             // With no year given, both months are taken from the past and kept in order, so
             // November belongs to the year before February.
             return around({local(2024, 11, 1), local(2025, 3, 1)}, 31, "from November 2024 to February 2025", "  ");
         }},
        {" from december to january ", june10,
         [](double, const Place&) {
             return around({local(2024, 12, 1), local(2025, 2, 1)}, 31, "from December 2024 to January 2025", "  ");
         }},
        {" march may 2023 ", june10,
         [](double, const Place&) {
             // Two dates side by side form a span without a joining word, and the year after the
             // second applies to the first as well.
             return around({local(2023, 3, 1), local(2023, 6, 1)}, 31, "from March to May 2023", "  ");
         }},
        {" between may and june ", june10,
         [](double, const Place&) {
             // The month in progress is accepted, so the core runs to 1 July although now is 10
             // June.
             return around({local(2025, 5, 1), local(2025, 7, 1)}, 31, "from May to June 2025", "  ");
         }},
        {" 2019 2021 ", june10,
         [](double, const Place&) {
             return around({local(2019, 1, 1), local(2022, 1, 1)}, 31, "from 2019 to 2021", "  ");
         }},
        {" 2019 2025 ", june10, [](double, const Place&) { return nothing(" 2019 2025 "); }},
        {" from 2010 to 2020 ", june10, [](double, const Place&) { return nothing(" from 2010 to 2020 "); }},
        // Five years on is still a second end.
        {" 2019 2024 ", june10,
         [](double, const Place&) {
             // The end year counts in full, hence 1 January 2025. A gap of six years, as in "2019
             // 2025", is not taken as a span.
             return around({local(2019, 1, 1), local(2025, 1, 1)}, 31, "from 2019 to 2024", "  ");
         }},
        // An end before the start is no span, and the words read as nothing else.
        {" from 5 to 3 march ", june10, [](double, const Place&) { return nothing(" from 5 to 3 march "); }},
        {" between 30 december 2024 and 2 january 2025 ", june10,
         [](double, const Place&) {
             // Four days are past the one-day margin group, so the margin becomes 7.
             return around({local(2024, 12, 30), local(2025, 1, 3)}, 7, "from 30 Dec 2024 to 2 Jan 2025", "  ");
         }},
        // Since and before.
        {" since march ", june10,
         [](double now, const Place&) {
             // The margin is applied at the start alone. The core needs an end even though before
             // is open, and it is set one day after now.
             return window(local(2025, 3, 1) - 7 * D, std::nullopt, {local(2025, 3, 1), now + D}, "since March 2025",
                           "  ");
         }},
        {" from march onwards ", june10,
         [](double now, const Place&) {
             return window(local(2025, 3, 1) - 7 * D, std::nullopt, {local(2025, 3, 1), now + D}, "since March 2025",
                           "  ");
         }},
        {" after christmas ", june10,
         [](double now, const Place&) {
             // The range opens at the start of Christmas, 24 December, not after it, while the
             // label spells out all three days.
             const double eve = local(2024, 12, 24);
             return window(eve - 7 * D, std::nullopt, {eve, now + D}, "since 24 Dec 2024 to 26 Dec 2024", "  ");
         }},
        {" before 05 03 2024 ", june10,
         [](double, const Place& place) {
             const double day = place.monthFirst ? local(2024, 5, 3) : local(2024, 3, 5);
             // The core starts at 0 because nothing bounds it from below. The limit is 7 days past
             // the named day, so dates slightly after it still pass.
             return window(std::nullopt, day + 7 * D, {0, day},
                           place.monthFirst ? "before 3 May 2024" : "before 5 Mar 2024", "  ");
         }},
        {" before 31 december ", june10,
         [](double, const Place&) {
             // This year's 31 December is still ahead of 10 June 2025, so last year's is used, and
             // its 7-day margin ends on 7 January.
             return window(std::nullopt, local(2025, 1, 7), {0, local(2024, 12, 31)}, "before 31 Dec 2024", "  ");
         }},
        {" files prior to march 2024 ", june10,
         [](double, const Place&) {
             const double start = local(2024, 3, 1);
             return window(std::nullopt, start + 7 * D, {0, start}, "before March 2024", " files ");
         }},
        {" before march on ", june10,
         [](double now, const Place&) {
             // The trailing "on" outweighs the leading "before" and turns the phrase into a since
             // form.
             return window(local(2025, 3, 1) - 7 * D, std::nullopt, {local(2025, 3, 1), now + D}, "since March 2025",
                           "  ");
         }},
        {" before christmas ", june10,
         [](double, const Place&) {
             // Unlike other before phrases, this one has a lower bound: a core of the 30 days up
             // to 24 December, 7 more days before that and 1 after. The word "christmas" stays in
             // the text.
             const double eve = local(2024, 12, 24);
             return window(eve - 37 * D, eve + D, {eve - 30 * D, eve}, "from the weeks before Christmas 2024",
                           " christmas ");
         }},
        {" notes since 31 april ", june10,
         [](double now, const Place&) {
             // April has 30 days, so the 31st rolls over to 1 May, and the label shows the rolled
             // date.
             return window(local(2025, 5, 1) - 7 * D, std::nullopt, {local(2025, 5, 1), now + D}, "since 1 May 2025",
                           " notes ");
         }},
        // A leap day named without a year, said before this year's would-be leap day.
        {" since 29 february ", [] { return local(2025, 2, 10, 12); },
         [](double now, const Place&) {
             return window(local(2024, 2, 29) - 7 * D, std::nullopt, {local(2024, 2, 29), now + D}, "since 29 Feb 2024",
                           "  ");
         }},
        // Plain dates.
        {" christmas 2023 ", june10,
         [](double, const Place&) {
             // The core is 24 to 26 December. Its margins are uneven, 9 days before and 11 after,
             // since eve + 14 is counted from the first day. The year is removed from the text but
             // "christmas" is kept.
             const double eve = local(2023, 12, 24);
             return window(eve - 9 * D, eve + 14 * D, {eve, eve + 3 * D}, "from Christmas 2023", " christmas ");
         }},
        {" christmas ", june10, [](double, const Place&) { return nothing(" christmas "); }},
        {" this time last year ", june10,
         [](double, const Place&) {
             // One calendar month to each side of the same hour a year ago, then 14 days of
             // margin.
             const double from = local(2024, 5, 10, 12), to = local(2024, 7, 10, 12);
             return window(from - 14 * D, to + 14 * D, {from, to}, "from around this time last year", "  ");
         }},
        // On a leap day a year back is 28 February.
        {" this time last year ", [] { return local(2024, 2, 29, 12); },
         [](double, const Place&) {
             const double from = local(2023, 1, 28, 12), to = local(2023, 3, 28, 12);
             return window(from - 14 * D, to + 14 * D, {from, to}, "from around this time last year", "  ");
         }},
        {" march 2023 ", june10, [](double, const Place&) { return nothing(" march 2023 "); }},
        {" last year ", june10, [](double, const Place&) { return nothing(" last year "); }},
        {" march last year ", june10,
         [](double, const Place&) {
             // A month with a relative year is read here, although the plain "march 2023" above is
             // left alone. Its 31 days fall in the 7-day margin group.
             return around({local(2024, 3, 1), local(2024, 4, 1)}, 7, "from March 2024", "  ");
         }},
        {" early march ", june10,
         [](double, const Place&) {
             // Early means the first ten days, so the exclusive end is the 11th.
             return around({local(2025, 3, 1), local(2025, 3, 11)}, 7, "from 1 Mar 2025 to 10 Mar 2025", "  ");
         }},
        {" late february 2024 ", june10,
         [](double, const Place&) {
             // Late starts on the 20th and runs to the first of the next month, which lets the
             // leap day in without a special case.
             return around({local(2024, 2, 20), local(2024, 3, 1)}, 7, "from 20 Feb 2024 to 29 Feb 2024", "  ");
         }},
        {" late february 2025 ", june10,
         [](double, const Place&) {
             return around({local(2025, 2, 20), local(2025, 3, 1)}, 7, "from 20 Feb 2025 to 28 Feb 2025", "  ");
         }},
        {" tax papers end of 2023 ", june10,
         [](double, const Place&) {
             // For a year, "end of" means its last three months.
             return around({local(2023, 10, 1), local(2024, 1, 1)}, 31, "from October to December 2023",
                           " tax papers ");
         }},
        {" the the report the the end of 2023 ", june10,
         [](double, const Place&) {
             // Repeated articles directly before the phrase go with it, while those before
             // "report" stay.
             return around({local(2023, 10, 1), local(2024, 1, 1)}, 31, "from October to December 2023",
                           " the the report ");
         }},
        {" end of the year ", june10, [](double, const Place&) { return nothing(" end of the year "); }},
        {" q3 ", june10,
         [](double, const Place&) {
             // The third quarter of 2025 has not begun on 10 June, so the one from 2024 is meant.
             return around({local(2024, 7, 1), local(2024, 10, 1)}, 31, "from July to September 2024", "  ");
         }},
        {" report for the last quarter of 2024 ", june10,
         [](double, const Place&) {
             // "last" names the fourth quarter of the stated year, not the quarter before now.
             return around({local(2024, 10, 1), local(2025, 1, 1)}, 31, "from October to December 2024",
                           " report for ");
         }},
        {" second half of 2022 ", june10,
         [](double, const Place&) {
             return around({local(2022, 7, 1), local(2023, 1, 1)}, 31, "from July to December 2022", "  ");
         }},
        {" 13 03 2024 ", june10,
         [](double, const Place& place) {
             // Month-first places cannot read 13 as a month, so the text has to come back
             // unchanged.
             if (place.monthFirst) return nothing(" 13 03 2024 ");
             return around({local(2024, 3, 13), local(2024, 3, 14)}, 1, "from 13 Mar 2024", "  ");
         }},
        {" summer holidays last year ", june10,
         [](double, const Place& place) {
             // A southern summer is counted under the year in which its December falls, so last
             // year's runs into 2025.
             if (place.south)
                 return around({local(2024, 12, 1), local(2025, 3, 1)}, 31, "from December 2024 to February 2025",
                               "  ");
             return around({local(2024, 6, 1), local(2024, 9, 1)}, 31, "from June to August 2024", "  ");
         }},
        {" winter this year ", june10,
         [](double, const Place& place) {
             // With the year stated, a season may lie wholly in the future, as the northern one
             // does here.
             if (place.south)
                 return around({local(2025, 6, 1), local(2025, 9, 1)}, 31, "from June to August 2025", "  ");
             return around({local(2025, 12, 1), local(2026, 3, 1)}, 31, "from December 2025 to February 2026", "  ");
         }},
        {" week of may 5 ", june10,
         [](double, const Place&) {
             // 5 May 2025 is a Monday, so the week starts on the named day and ends before the
             // next Monday.
             return around({local(2025, 5, 5), local(2025, 5, 12)}, 7, "from 5 May 2025 to 11 May 2025", "  ");
         }},
        // Wednesday 5 March: Friday to Monday of that week's weekend, across New York's spring change.
        {" weekend of 5 march ", june10,
         [](double, const Place&) {
             // The clock change makes this weekend 71 hours long in New York, still within the
             // one-day margin group.
             return around({local(2025, 3, 7), local(2025, 3, 10)}, 1, "from 7 Mar 2025 to 9 Mar 2025", "  ");
         }},
        {" the year before last ", june10,
         [](double, const Place&) {
             return around({local(2023, 1, 1), local(2024, 1, 1)}, 31, "from 2023", "  ");
         }},
        {" may 5 last year ", june10,
         [](double, const Place&) {
             return around({local(2024, 5, 5), local(2024, 5, 6)}, 1, "from 5 May 2024", "  ");
         }},
        // "may" is a month only where a date is expected.
        {" photos i may or may not have edited ", june10,
         [](double, const Place&) { return nothing(" photos i may or may not have edited "); }},
        {" in may ", june10, [](double, const Place&) { return nothing(" in may "); }},
        {" may 2023 report ", june10, [](double, const Place&) { return nothing(" may 2023 report "); }},
        {" the report i may have saved last year ", june10,
         [](double, const Place&) { return nothing(" the report i may have saved last year "); }},
        // A number in another script is no count; the reader goes on with the rest.
        {" photos \u0663 weeks ago march last year ", june10,
         [](double, const Place&) {
             // The words of the refused count are removed together with the date that follows
             // them.
             return around({local(2024, 3, 1), local(2024, 4, 1)}, 7, "from March 2024", " photos ");
         }},
        // A count whose date leaves the calendar gives no date at all.
        {" 99999999999 years ago ", june10, [](double, const Place&) { return nothing(" "); }},
        {" 2 to 99999999999 years ago ", june10, [](double, const Place&) { return nothing(" "); }},
        {" 123456789012345678901234567890 days ago ", june10, [](double, const Place&) { return nothing(" "); }},
    };
    return cases;
}

TEST(DatePhrases, TableOfPhrasesInFourZones) {
    for (const Place& place : test::places) {
        Calendar::ScopedPin pin(place.zone, place.locale);
        for (const PhraseCase& c : phraseCases()) {
            // Evaluated after the pin and once per row, so the reader and the expectation share
            // the same instant.
            const double now = c.now();
            expectReads(c.text, now, c.expected(now, place), test::where(place) + ": \"" + c.text + "\"");
        }
    }
}

TEST(DatePhrases, RegionSettingOverridesTheLocale) {
    Calendar::ScopedPin pin("UTC", "en_GB", "US");
    const double now = local(2025, 6, 10, 12);
    expectReads(" before 05 03 2024 ", now,
                window(std::nullopt, local(2024, 5, 10), {0, local(2024, 5, 3)}, "before 3 May 2024", "  "), "US");
    // Made while the first pin is still alive, so the newer one has to take effect. Region NZ
    // turns summer into December to February despite the en_GB locale.
    Calendar::ScopedPin south("UTC", "en_GB", "NZ");
    expectReads(" summer 2023 ", now,
                around({local(2023, 12, 1), local(2024, 3, 1)}, 31, "from December 2023 to February 2024", "  "), "NZ");
}

TEST(DatePhrases, MarginsFollowExactSecondsAcrossClockChanges) {
    // A span of three calendar days is a day-margin span unless a clock change makes it an hour
    // longer; one of 45 days likewise turns from a 7-day to a 31-day margin.
    struct Case {
        const char* zone;
        const char* text;
        // A plain function pointer is enough because the lambdas capture nothing. It is called
        // after the row's zone has been pinned.
        Range (*core)();
        double marginDays;
        const char* label;
    } cases[] = {
        {"UTC", " between 25 and 27 october ",
         [] {
             return Range{local(2024, 10, 25), local(2024, 10, 28)};
         },
         1, "from 25 Oct 2024 to 27 Oct 2024"},
        {"Europe/Berlin", " between 25 and 27 october ",
         [] {
             // Clocks go back on 27 October, so these three days last 73 hours instead of 72 and
             // cross the limit of the one-day margin.
             return Range{local(2024, 10, 25), local(2024, 10, 28)};
         },
         7, "from 25 Oct 2024 to 27 Oct 2024"},
        {"Europe/Berlin", " between 29 and 31 march ",
         [] {
             // Clocks go forward on 30 March, giving 71 hours, which stays under the limit.
             return Range{local(2025, 3, 29), local(2025, 4, 1)};
         },
         1, "from 29 Mar 2025 to 31 Mar 2025"},
        {"America/New_York", " between 1 and 3 november ",
         [] {
             return Range{local(2024, 11, 1), local(2024, 11, 4)};
         },
         7, "from 1 Nov 2024 to 3 Nov 2024"},
        {"Australia/Sydney", " between 5 and 7 april ",
         [] {
             // Southern clocks go back in April, so Sydney gets its 73-hour span in this month and
             // its 71-hour one in October.
             return Range{local(2025, 4, 5), local(2025, 4, 8)};
         },
         7, "from 5 Apr 2025 to 7 Apr 2025"},
        {"Australia/Sydney", " between 4 and 6 october ",
         [] {
             return Range{local(2024, 10, 4), local(2024, 10, 7)};
         },
         1, "from 4 Oct 2024 to 6 Oct 2024"},
        {"Europe/Berlin", " between 1 march and 14 april ",
         [] {
             // 45 calendar days less the hour lost in March stay in the 7-day group.
             return Range{local(2025, 3, 1), local(2025, 4, 15)};
         },
         7, "from 1 Mar 2025 to 14 Apr 2025"},
        {"Australia/Sydney", " between 1 march and 14 april ",
         [] {
             // The same dates gain an hour in Sydney, which is just over 45 days and moves the
             // margin to 31.
             return Range{local(2025, 3, 1), local(2025, 4, 15)};
         },
         31, "from 1 Mar 2025 to 14 Apr 2025"},
    };
    for (const Case& c : cases) {
        Calendar::ScopedPin pin(c.zone, "en_GB");
        expectReads(c.text, local(2025, 6, 10, 12), around(c.core(), c.marginDays, c.label, "  "),
                    std::string(c.zone) + c.text);
    }
}

TEST(DatePhrases, LabelsUseTheLocalesMonthNames) {
    // The three locales read the same phrase into the same range; the label alone differs, since
    // en_AU writes June in full.
    struct Case {
        const char* locale;
        const char* label;
    } cases[] = {
        {"en_GB", "from 3 Jun 2025 to 5 Jun 2025"},
        {"en_US", "from 3 Jun 2025 to 5 Jun 2025"},
        {"en_AU", "from 3 June 2025 to 5 June 2025"},
    };
    for (const Case& c : cases) {
        Calendar::ScopedPin pin("Europe/Berlin", c.locale);
        expectReads(" between 3 and 5 june ", local(2025, 6, 10, 12),
                    around({local(2025, 6, 3), local(2025, 6, 6)}, 1, c.label, "  "), c.locale);
    }
}

TEST(DatePhrases, TheAgoFormsKeepTheirRewritesWhateverFollows) {
    Calendar::ScopedPin pin("UTC", "en_GB");
    const double now = local(2025, 6, 10, 12);
    std::string text = " roughly 2 months or so ago ";
    ASSERT_TRUE(DateRanges::readAgo(text, now));
    EXPECT_EQ(text, " ");

    text = " drafts weeks or so ago ";
    // Failure does not restore the text: the plural and "or so" have already been rewritten, so a
    // caller sees " drafts week ago " afterwards.
    EXPECT_FALSE(DateRanges::readAgo(text, now)) << "no count";
    EXPECT_EQ(text, " drafts week ago ");

    // Spelled-out counts work too, and the label turns them into digits.
    text = " about eighteen months ago ";
    const auto found = DateRanges::readAgo(text, now);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "from about 18 months ago");
}

TEST(DatePhrases, MatchCountAndMonthOrYearWords) {
    std::string text = " from 2 to 3 weeks ago ";
    const auto groups = DateRanges::match(text, " (\\d+) to (\\d+) (day|week)s?( or so)? ago ");
    ASSERT_TRUE(groups);
    // Group 0 is the whole match, and an optional group that took no part comes back as an empty
    // string. The match includes its outer spaces, and one space is left in its place.
    EXPECT_EQ(*groups, (std::vector<std::string>{" 2 to 3 weeks ago ", "2", "3", "week", ""}));
    EXPECT_EQ(text, " from ");
    // A pattern that does not compile gives no result and throws nothing out of match. A pattern
    // that finds nothing leaves the text as it was.
    EXPECT_FALSE(DateRanges::match(text, "(unclosed"));
    EXPECT_FALSE(DateRanges::match(text, " ago "));
    EXPECT_EQ(text, " from ");

    // Number words come from a limited list, so "thirteen" has no value although "eighteen" does.
    // Digits may have leading zeros but no sign, and a number too large for int64_t gives nothing
    // instead of wrapping.
    struct CountCase {
        const char* word;
        std::optional<int64_t> value;
    } counts[] = {{"a", 1},   {"couple", 2}, {"few", 3},       {"eighteen", 18},
                  {"12", 12}, {"007", 7},    {"thirteen", {}}, {"", {}},
                  {"-3", {}}, {"+3", {}},    {"\u0663", {}},   {"99999999999999999999", {}}};
    for (const CountCase& c : counts) EXPECT_EQ(DateRanges::count(c.word), c.value) << c.word;

    // Whole words are tested, so "maybe" does not count as May. A lone "may" does count here, in
    // contrast to read, which ignores it in " in may ".
    struct MonthOrYearCase {
        const char* text;
        bool names;
    } texts[] = {{" the sep invoice ", true}, {" taxes 2023 ", true}, {" taxes 1969 ", false},
                 {" maybe later ", false},    {" may ", true},        {"", false}};
    for (const MonthOrYearCase& c : texts) EXPECT_EQ(DateRanges::namesMonthOrYear(c.text), c.names) << c.text;
}

TEST(DatePhrases, ReadsTheSameOnManyThreadsAtOnce) {
    // The worker threads set no pin of their own and rely on this one, which outlives them because
    // they are joined before the test ends.
    Calendar::ScopedPin pin("Australia/Sydney", "en_AU");
    const double now = local(2025, 6, 10, 12);
    std::vector<std::string> labels;
    for (const PhraseCase& c : phraseCases()) {
        std::string text = c.text;
        const auto found = DateRanges::read(text, now);
        // Label and leftover text form one string, with "-" standing for no date, so the workers
        // can compare both at once.
        labels.push_back(found ? found->label + "|" + text : "-|" + text);
    }
    // One slot per thread, so the counters need no lock. The workers just count, and the assertion
    // is made on the main thread.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (size_t i = 0; i < phraseCases().size(); ++i) {
                    std::string text = phraseCases()[i].text;
                    const auto found = DateRanges::read(text, now);
                    if ((found ? found->label + "|" + text : "-|" + text) != labels[i]) ++mismatches[t];
                }
        });
    // Joining first makes the counters complete and safe to read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(DatePhrases, HostileTextsGiveAnAnswerOrNothing) {
    Calendar::ScopedPin pin("UTC", "en_GB");
    const double now = local(2025, 6, 10, 12);
    std::string many;
    for (int i = 0; i < 5000; ++i) many += " between may";
    // Mixes bytes that are not valid UTF-8, keywords without dates, a very long text and a null
    // character in the middle. The last is built by appending to a std::string, because a plain
    // literal would be cut off at the null.
    const std::string cases[] = {
        "",
        " ",
        "ago",
        "3 weeks ago",
        " \xff\xfe 3 weeks ago \xc3 ",
        " \xed\xa0\x80 since march ",
        many + " ",
        " between between between and ",
        " from to ",
        " q3 q3 q3 ",
        std::string(" 31 ") + '\0' + " march ",
    };
    for (const std::string& original : cases) {
        std::string text = original;
        const auto found = DateRanges::read(text, now);
        if (found) {
            // No particular answer is demanded of these texts, but a date that is returned must
            // have a core whose start does not come after its end.
            ASSERT_TRUE(found->core);
            EXPECT_LE(found->core->first, found->core->second);
        }
    }
    std::string text = " \xff\xfe 3 weeks ago ";
    ASSERT_TRUE(DateRanges::read(text, now));
    // The invalid bytes must not stop the phrase from being found and cut out.
    EXPECT_EQ(text.find("ago"), std::string::npos);
    text = many + " ";
    EXPECT_FALSE(DateRanges::read(text, now)) << "bare months all the way are left for later rules";
    // With no date found in all 5000 repeats, the text has to come back unchanged.
    EXPECT_EQ(text, many + " ");
}

}  // namespace
}  // namespace zarvo
