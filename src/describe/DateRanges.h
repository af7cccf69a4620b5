#pragma once
// Explicit date phrases of a description ("3 weeks ago", "between 3 and 5 june", "since christmas",
// "before 05 03 2024", "q3 2024", "summer holidays last year"): the scanner finds the first one,
// cuts it out of the text and answers a search window around the phrase's own range with an
// English label. Below it, the reader of one date expression into a Raw record, the resolution of
// a record into a half-open range in the user's calendar, and the writing of a range back out as
// a label or as the words a file name may use for it. Stateless; every call reads the user's
// calendar, zone, locale and region afresh. Dates are seconds since 1970.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo {
class Regex;
}

namespace zarvo::DateRanges {

// [start, end): start inclusive, end exclusive.
using Range = std::pair<double, double>;

struct Found {
    std::optional<double> after;  // start of the outer window (inclusive)
    std::optional<double> before;  // end of the outer window (exclusive); empty for an open end
    std::optional<Range> core;  // the phrase's own range
    std::string label;  // English text for the period, shown to the user
    std::vector<std::string> keep;  // words of the phrase put back at the end of the text
};

inline constexpr std::array<std::pair<std::string_view, int>, 17> numberWords{{
    {"a", 1},
    {"an", 1},
    {"one", 1},
    {"two", 2},
    {"three", 3},
    {"four", 4},
    {"five", 5},
    {"six", 6},
    {"seven", 7},
    {"eight", 8},
    {"nine", 9},
    {"ten", 10},
    {"eleven", 11},
    {"twelve", 12},
    {"eighteen", 18},
    {"few", 3},
    {"couple", 2},
}};

inline constexpr std::array<std::pair<std::string_view, double>, 4> unitDays{{
    {"day", 1},
    {"week", 7},
    {"month", 30.44},
    {"year", 365.25},
}};

inline constexpr std::array<std::string_view, 12> monthNames{
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december",
};

// text: a normalised description, lower case, padded with one blank at each end. When a phrase
// is found, its words are gone from the text (and the Found's keep words appended).
std::optional<Found> read(std::string& text, double now);

// Only the "N units ago" forms, hedged or not, and "N to M units ago".
std::optional<Found> readAgo(std::string& text, double now);

// The first match of the pattern: the whole match, then every group ("" for a group that took no
// part). The match is replaced by one blank in the text. Nothing when the pattern does not compile
// or does not match. The second form takes a pattern compiled once, for the fixed phrases.
std::optional<std::vector<std::string>> match(std::string& text, std::string_view pattern);
std::optional<std::vector<std::string>> match(std::string& text, const Regex& regex);

// A number word's value, else ASCII decimal digits, else nothing.
std::optional<int64_t> count(std::string_view word);

// Some word of the text is a month (may included) or a year.
bool namesMonthOrYear(std::string_view text);

// How far a window reaches past a range on each side: 1 day up to 3 days long, 7 days up to 45,
// 31 days beyond. Exact seconds, so a range across a clock change may cross a threshold.
double margin(const Range& range);

// One date expression as the words gave it; a new record has nothing set.
struct Raw {
    std::optional<int> day;  // 1 to 31
    std::optional<int> month;  // 1 to 12
    std::optional<int> year;  // 1970 to 2099, as written
    std::optional<int> yearRel;  // 0 this year, -1 last year, -2 the year before last
    std::optional<std::string> part;  // "early", "late", "middle", "start", "end"
    // "h1", "h2", "q1".."q4", "week", "weekend", "christmas", "season:" + summer/autumn/winter/spring
    std::optional<std::string> special;
    bool bareDay = false;  // a day number whose month and year come from the other end of a span
    bool numeric = false;  // written as three numbers
};

// Reads one date expression starting at words[start]. allowMay: a lead word or connector came
// before, so "may" alone is the month. Answers the record and the position after its last word.
std::optional<std::pair<Raw, size_t>> parse(const std::vector<std::string>& words, size_t start, bool allowMay);

std::optional<int> month(std::string_view word);  // 1-12: full name, "sept" or three letters
std::optional<int> year(std::string_view word);  // four digits, 1970 to 2099
std::optional<int> dayNumber(std::string_view word);  // 1-31, with or without st/nd/rd/th

// The region (Calendar::region) writes dates month first ("US").
bool monthFirst();

// The region lies in the southern hemisphere, where seasons are turned half a year.
bool south();

// The first month of "summer", "autumn", "winter" or "spring" in the user's hemisphere.
std::optional<int> seasonStartMonth(std::string_view season);

// The range the record names; without a year, the most recent one that has begun by now.
std::optional<Range> resolve(const Raw& raw, double now);

// From the start of the first end to the end of the second, years settled between the two.
// Whether the range is usable (non-empty, not too long) is for the caller to judge.
std::optional<Range> span(Raw first, Raw second, double now);

// Short English text of a range: "5 Mar 2025", "3 Jun 2025 to 5 Jun 2025", "March to May 2025",
// "November 2024 to February 2025", "2019 to 2021"; month names in the user's locale.
std::string describe(double start, double end);

// Words by which a file name may mention a date in the range ("march", "mar 2024", "2024-03"),
// month by month up to 190 days, year by year up to 1,098 days, nothing beyond; no repeats.
std::vector<std::string> nameWords(double start, double end, bool withYear);

}  // namespace zarvo::DateRanges
