// A Raw date record turned into a half-open range of the user's calendar, the year settled when
// the words gave none, and two records joined into one span.

#include <algorithm>
#include <array>

#include "describe/DateRanges.h"
#include "platform/Calendar.h"

namespace zarvo::DateRanges {
namespace {

using Calendar::Unit;

// Lets callers pass calendar answers straight in: if either end is missing, the whole range is
// missing. The order of the two ends is not checked.
std::optional<Range> between(std::optional<double> start, std::optional<double> end) {
    if (!start || !end) return std::nullopt;
    return Range{*start, *end};
}

// The end is a calendar step from the start, not a fixed number of seconds, so three months from 1
// June end on 1 September whatever the lengths of the months between.
std::optional<Range> startPlus(std::optional<double> start, Unit unit, int count) {
    if (!start) return std::nullopt;
    return between(start, Calendar::adding(*start, unit, count));
}

// Christmas, seasons, quarters and halves are answered before month, day or part are looked at.
// "week" and "weekend" take effect only at the bottom, once a day is known. A record with none of
// these narrows from year to month to day.
std::optional<Range> make(int y, const Raw& raw) {
    const std::string special = raw.special.value_or("");
    // The end is exclusive, so this covers 24, 25 and 26 December.
    if (special == "christmas") return between(Calendar::date(y, 12, 24), Calendar::date(y, 12, 27));
    if (special.starts_with("season:")) {
        const std::optional<int> month = seasonStartMonth(std::string_view(special).substr(7));
        // The year is the one the season starts in: a winter starting in month 12 of 2024 runs
        // from 1 December 2024 to 1 March 2025.
        return month ? startPlus(Calendar::date(y, *month, 1), Unit::month, 3) : std::nullopt;
    }
    // The first month is 3n - 2, so q1 starts in month 1, q2 in 4, q3 in 7 and q4 in 10.
    if (special.size() == 2 && special[0] == 'q' && special[1] >= '1' && special[1] <= '4')
        return startPlus(Calendar::date(y, 3 * (special[1] - '0') - 2, 1), Unit::month, 3);
    if (special == "h1") return between(Calendar::date(y, 1, 1), Calendar::date(y, 7, 1));
    if (special == "h2") return startPlus(Calendar::date(y, 7, 1), Unit::month, 6);

    const std::string part = raw.part.value_or("");
    // The parts of a year overlap on purpose of width: "start" is January to March and "early"
    // runs through April, while "late" begins in September and "end" in October.
    if (!raw.month) {
        const std::optional<double> yearStart = Calendar::date(y, 1, 1);
        if (!yearStart) return std::nullopt;
        const std::optional<double> yearEnd = Calendar::adding(*yearStart, Unit::month, 12);
        if (part == "start") return between(yearStart, Calendar::date(y, 4, 1));
        if (part == "early") return between(yearStart, Calendar::date(y, 5, 1));
        if (part == "middle") return between(Calendar::date(y, 5, 1), Calendar::date(y, 9, 1));
        if (part == "late") return between(Calendar::date(y, 9, 1), yearEnd);
        if (part == "end") return between(Calendar::date(y, 10, 1), yearEnd);
        return between(yearStart, yearEnd);
    }
    const int m = *raw.month;
    if (!raw.day) {
        const std::optional<double> monthStart = Calendar::date(y, m, 1);
        if (!monthStart) return std::nullopt;
        const std::optional<double> monthEnd = Calendar::adding(*monthStart, Unit::month, 1);
        // Neighbouring parts share a day: "early" is days 1 to 10, "middle" 10 to 20, and "late"
        // runs from 20 to the end of the month.
        if (part == "early" || part == "start") return between(monthStart, Calendar::date(y, m, 11));
        if (part == "middle") return between(Calendar::date(y, m, 10), Calendar::date(y, m, 21));
        if (part == "late" || part == "end") return between(Calendar::date(y, m, 20), monthEnd);
        return between(monthStart, monthEnd);
    }
    const std::optional<double> day = Calendar::date(y, m, *raw.day);
    if (!day) return std::nullopt;
    if (special == "week") return startPlus(day, Unit::day, 7);
    if (special == "weekend") {
        // Friday to Monday of the weekend that holds the day, or of the next one on a weekday.
        const int weekday = Calendar::components(*day).weekday;
        // Weekdays count from 1 for Sunday to 7 for Saturday. Wednesday the 5th is 4, so 3 days
        // are added to reach Saturday the 8th, and the range is Friday the 7th up to Monday the
        // 10th, exclusive. A Sunday steps back one day instead.
        const auto saturday = Calendar::adding(*day, Unit::day, weekday == 1 ? -1 : 7 - weekday);
        if (!saturday) return std::nullopt;
        return between(Calendar::adding(*saturday, Unit::day, -1), Calendar::adding(*saturday, Unit::day, 2));
    }
    return startPlus(day, Unit::day, 1);
}

// Tests presence, not value, so a yearRel of 0 ("this year") counts as a year.
bool hasYear(const Raw& raw) { return raw.year || raw.yearRel; }

}  // namespace

bool south() {
    static constexpr std::array<std::string_view, 29> southern{
        "AU", "NZ", "ZA", "AR", "CL", "UY", "PY", "BR", "PE", "BO", "FJ", "PG", "NC", "PF", "WS",
        "TO", "VU", "MZ", "ZW", "ZM", "MW", "AO", "BW", "NA", "LS", "SZ", "MG", "MU", "RE",
    };
    const std::string region = Calendar::region();
    // A region outside the list, or an empty one, counts as northern.
    return std::find(southern.begin(), southern.end(), region) != southern.end();
}

std::optional<int> seasonStartMonth(std::string_view season) {
    const bool southern = south();
    if (season == "summer") return southern ? 12 : 6;
    if (season == "autumn") return southern ? 3 : 9;
    if (season == "winter") return southern ? 6 : 12;
    if (season == "spring") return southern ? 9 : 3;
    // An unknown season name leaves the record without a range.
    return std::nullopt;
}

std::optional<Range> resolve(const Raw& raw, double now) {
    const int currentYear = Calendar::components(now).year;
    if (raw.year) return make(*raw.year, raw);
    if (raw.yearRel) return make(currentYear + *raw.yearRel, raw);
    // Without a year, the most recent such date that has begun. Forming it again from the
    // previous year's fields keeps 29 February a leap day where a calendar step would not.
    const std::optional<Range> thisYear = make(currentYear, raw);
    if (!thisYear) return std::nullopt;
    // Only the start is compared with now. On 10 March 2025 "june" becomes June 2024, but "march"
    // stays March 2025 although it has not ended.
    if (thisYear->first > now) return make(currentYear - 1, raw);
    return thisYear;
}

// The records are taken by value because missing fields are filled in here. The bare day must
// borrow its month first, since the year rules below compare months.
std::optional<Range> span(Raw first, Raw second, double now) {
    // For "between 3 and 5 june" the first record holds only day 3 and takes month 6, and any
    // year, from the second.
    if (first.bareDay) {
        if (!second.month) return std::nullopt;
        first.month = second.month;
        first.year = second.year;
        first.yearRel = second.yearRel;
    }
    const int currentYear = Calendar::components(now).year;
    // An end month earlier in the year than the first's lies in the following year.
    const auto secondYearFrom = [&](int firstYear) {
        // A second end without a month counts as month 12, so it is never moved to the next year.
        // Equal months stay in the same year.
        return first.month && second.month.value_or(12) < *first.month ? firstYear + 1 : firstYear;
    };
    if (!hasYear(first)) {
        if (!hasYear(second)) {
            // The first end settles on its most recent start and the second follows it. On 10
            // March 2025 "november to february" gives November 2024, then February 2025 because 2
            // is less than 11.
            const std::optional<Range> firstRange = resolve(first, now);
            if (!firstRange) return std::nullopt;
            const int settled = Calendar::components(firstRange->first).year;
            first.year = settled;
            second.year = secondYearFrom(settled);
        } else {
            const int secondYear = second.year ? *second.year : currentYear + *second.yearRel;
            // The same rule backwards: "november to february 2025" puts November in 2024. A first
            // end without a month counts as month 1, so it stays in the second's year.
            first.year = second.month && *second.month < first.month.value_or(1) ? secondYear - 1 : secondYear;
        }
    } else if (!hasYear(second)) {
        second.year = secondYearFrom(first.year ? *first.year : currentYear + *first.yearRel);
    }
    // Both records have a year by now, so neither call falls back to the most recent date on its
    // own, which could pull the two ends apart.
    const std::optional<Range> from = resolve(first, now);
    const std::optional<Range> to = resolve(second, now);
    if (!from || !to) return std::nullopt;
    return Range{from->first, to->second};
}

}  // namespace zarvo::DateRanges
