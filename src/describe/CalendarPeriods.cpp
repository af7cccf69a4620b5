#include "describe/CalendarPeriods.h"

#include <array>
#include <charconv>

#include "describe/DateRanges.h"
#include "platform/Calendar.h"

namespace zarvo::CalendarPeriods {

namespace {

using Calendar::Unit;

constexpr double D = Calendar::secondsPerDay;

constexpr std::array<std::string_view, 7> weekdayNames{
    "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
};

std::optional<int> decimal(std::string_view word) {
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::string capitalised(std::string_view word) {
    std::string text(word);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

int yearOf(double date) { return Calendar::components(date).year; }

std::optional<double> moved(std::optional<double> date, Unit unit, long long value) {
    if (!date) return std::nullopt;
    return Calendar::adding(*date, unit, value);
}

// The start of the day that lies the given number of calendar days from the day starting at
// `dayStart`: across a clock change that is 23 or 25 hours, never a fixed 86,400 s, and where a
// change skips midnight the day still starts at its first moment.
std::optional<double> dayStart(double dayStart, long long days) {
    const std::optional<double> date = Calendar::adding(dayStart, Unit::day, days);
    if (!date) return std::nullopt;
    return Calendar::startOfDay(*date);
}

std::optional<Period> period(double after, double before, double coreStart, double coreEnd, std::string label) {
    return Period{after, before, coreStart, coreEnd, std::move(label)};
}

}  // namespace

std::optional<Period> quarter(std::string_view word, double now) {
    int endMonth = 0;
    if (word == "march") endMonth = 3;
    else if (word == "june") endMonth = 6;
    else if (word == "september") endMonth = 9;
    else if (word == "december") endMonth = 12;
    else return std::nullopt;

    const Calendar::Components today = Calendar::components(now);
    // A quarter that ends later in the year than now is last year's.
    const int year = today.month < endMonth ? today.year - 1 : today.year;
    const std::optional<double> start = Calendar::date(year, endMonth - 2, 1);
    const std::optional<double> end = moved(start, Unit::month, 3);
    if (!start || !end) return std::nullopt;
    return period(*start - 7 * D, *end + 70 * D, *start, *end + 56 * D,
                  "for the " + capitalised(word) + " " + std::to_string(yearOf(*start)) + " quarter (" +
                      Calendar::format(*start, "MMMM") + " to " + capitalised(word) + ")");
}

std::optional<Period> christmas(double now) {
    int year = Calendar::components(now).year;
    // From 15 December on, "christmas" is this year's.
    const std::optional<double> lead = Calendar::date(year, 12, 15);
    if (!lead) return std::nullopt;
    if (*lead > now) --year;
    const std::optional<double> eve = Calendar::date(year, 12, 24);
    if (!eve) return std::nullopt;
    return period(*eve - 9 * D, *eve + 14 * D, *eve, *eve + 3 * D, "from Christmas " + std::to_string(year));
}

std::optional<Period> oneDay(std::string_view dayWord, std::string_view monthWord, std::string_view yearWord,
                             double now) {
    const int day = decimal(dayWord).value_or(0);
    if (day < 1 || monthWord.empty()) return std::nullopt;
    int month = 0;
    for (size_t i = 0; i < DateRanges::monthNames.size() && month == 0; ++i)
        if (DateRanges::monthNames[i].starts_with(monthWord)) month = static_cast<int>(i) + 1;
    if (month == 0) return std::nullopt;

    const std::optional<int> namedYear = yearWord.empty() ? std::nullopt : decimal(yearWord);
    // A year in digits of another script names no year we can read, so no day either.
    if (!yearWord.empty() && !namedYear) return std::nullopt;
    const int year = namedYear.value_or(Calendar::components(now).year);
    std::optional<double> date = Calendar::date(year, month, day);
    // A day named without a year is the most recent one. Formed again from the words rather than
    // stepped back a year, so that 29 February said before a March finds the last leap day.
    if (date && !namedYear && *date > now) date = Calendar::date(year - 1, month, day);
    if (!date) return std::nullopt;
    const std::optional<double> next = dayStart(*date, 1);
    if (!next) return std::nullopt;
    return period(*date - D, *date + 2 * D, *date, *next, "from " + Calendar::mediumDate(*date));
}

std::optional<Period> weekday(std::string_view word, double now) {
    int target = 0;
    for (size_t i = 0; i < weekdayNames.size(); ++i)
        if (weekdayNames[i] == word) target = static_cast<int>(i) + 1;
    if (target == 0) return std::nullopt;

    // The most recent such day before today: "monday" said on a Monday is a week ago. Seven days
    // back always hold it, unless the zone skipped a whole day (as Samoa did in December 2011).
    constexpr int furthestBack = 14;
    std::optional<double> day = dayStart(Calendar::startOfDay(now), -1);
    for (int back = 1; day && Calendar::components(*day).weekday != target; ++back) {
        if (back == furthestBack) return std::nullopt;
        day = dayStart(*day, -1);
    }
    if (!day) return std::nullopt;
    const std::optional<double> next = dayStart(*day, 1);
    if (!next) return std::nullopt;
    return period(*day - D, *day + 2 * D, *day, *next, "from " + capitalised(word) + " " + Calendar::mediumDate(*day));
}

std::optional<Period> partOfYear(std::string_view partWord, std::string_view relative, double now) {
    std::string_view part = partWord;
    if (part == "mid") part = "middle";
    else if (part == "beginning") part = "start";
    const int startMonth = part == "start" ? 1 : part == "middle" ? 6 : 11;

    std::optional<double> start = Calendar::date(Calendar::components(now).year, startMonth, 1);
    if (start && (relative == "last" || (relative.empty() && *start > now)))
        start = Calendar::adding(*start, Unit::year, -1);
    const std::optional<double> coreEnd = moved(start, Unit::month, 2);
    const std::optional<double> secondMonth = moved(start, Unit::month, 1);
    if (!start || !coreEnd || !secondMonth) return std::nullopt;

    std::string firstMonth = Calendar::format(*start, "MMMM yyyy");
    firstMonth = firstMonth.substr(0, firstMonth.find(' '));
    return period(*start - 14 * D, *coreEnd + 14 * D, *start, *coreEnd,
                  "from the " + std::string(part) + " of " + std::to_string(yearOf(*start)) + " (" + firstMonth +
                      " to " + Calendar::format(*secondMonth, "MMMM yyyy") + ")");
}

std::optional<Period> season(std::string_view relative, std::string_view seasonWord,
                             std::optional<std::string_view> yearPhrase, double now) {
    const std::string_view name = seasonWord == "fall" ? "autumn" : seasonWord;
    const std::optional<int> startMonth = DateRanges::seasonStartMonth(name);
    if (!startMonth) return std::nullopt;

    // The most recent such season that has begun; "last" steps back past one still going on.
    std::optional<double> start = Calendar::date(Calendar::components(now).year, *startMonth, 1);
    if (start && *start > now) start = Calendar::adding(*start, Unit::year, -1);
    std::optional<double> end = moved(start, Unit::month, 3);
    const bool last = relative == "last" || yearPhrase == "last year";
    if (last && end && *end > now) {
        start = moved(start, Unit::year, -1);
        end = moved(start, Unit::month, 3);
    }
    const std::optional<double> lastDay = moved(end, Unit::day, -1);
    if (!start || !end || !lastDay) return std::nullopt;

    return period(*start - 7 * D, *end + 7 * D, *start, *end,
                  "from " + std::string(relative == "this" ? "this" : "last") + " " + std::string(name) + " (" +
                      Calendar::format(*start, "MMMM") + " " + std::to_string(yearOf(*start)) + " to " +
                      Calendar::format(*lastDay, "MMMM") + " " + std::to_string(yearOf(*lastDay)) + ")");
}

std::optional<Period> year(std::string_view word) {
    const std::optional<int> year = decimal(word);
    if (!year) return std::nullopt;
    const std::optional<double> start = Calendar::date(*year, 1, 1);
    const std::optional<double> end = Calendar::date(*year + 1, 1, 1);
    if (!start || !end) return std::nullopt;
    return period(*start - 31 * D, *end + 31 * D, *start, *end, "from " + std::to_string(*year));
}

std::optional<Period> month(std::string_view monthWord, std::string_view yearWord, double now) {
    int month = 0;
    for (size_t i = 0; i < DateRanges::monthNames.size(); ++i)
        if (DateRanges::monthNames[i] == monthWord) month = static_cast<int>(i) + 1;
    if (month == 0) return std::nullopt;

    std::optional<int> year = yearWord.empty() ? std::nullopt : decimal(yearWord);
    if (!yearWord.empty() && !year) return std::nullopt;
    if (!year) {
        // A month later in the year than now is last year's; the current month is this year's.
        const Calendar::Components today = Calendar::components(now);
        year = today.month < month ? today.year - 1 : today.year;
    }
    const std::optional<double> start = Calendar::date(*year, month, 1);
    const std::optional<double> end = moved(start, Unit::month, 1);
    if (!start || !end) return std::nullopt;
    return period(*start - 7 * D, *end + 7 * D, *start, *end, "from " + Calendar::format(*start, "MMMM yyyy"));
}

}  // namespace zarvo::CalendarPeriods
