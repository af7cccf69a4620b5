#pragma once
// The periods of the calendar that time phrases name (a quarter, Christmas, one day, a weekday, a
// part of a year, a season, a year, a month): each turns the words a phrase captured, and now, into
// a time window with a core range inside it and a label in the user's locale. Where the words do
// not say which year, each picks the most recent such period that has begun. Every calculation
// answers nothing when the calendar cannot form one of its dates (far outside years 1 to 9999).

#include <optional>
#include <string>
#include <string_view>

namespace zarvo::CalendarPeriods {

// Times are seconds since 1970; the window is [after, before), the core [coreStart, coreEnd).
struct Period {
    double after = 0;
    double before = 0;
    double coreStart = 0;
    double coreEnd = 0;
    std::string label;
};

// word: the month that ends the quarter; nullopt for any other month.
std::optional<Period> quarter(std::string_view word, double now);

std::optional<Period> christmas(double now);

// day: the day word ("3"), month: a month word or its abbreviation, year: four digits or "".
// nullopt when the day is below 1 or the year word is not ASCII digits.
std::optional<Period> oneDay(std::string_view day, std::string_view month, std::string_view year, double now);

// The most recent such weekday before today (one to seven days back).
std::optional<Period> weekday(std::string_view word, double now);

// part: "start", "beginning", "middle", "mid" or "end"; relative: "last", "this" or "".
std::optional<Period> partOfYear(std::string_view part, std::string_view relative, double now);

// relative: "last", "this", "in", "from", "during", "over" or ""; yearPhrase: "this year",
// "last year" or nothing.
std::optional<Period> season(std::string_view relative, std::string_view season,
                             std::optional<std::string_view> yearPhrase, double now);

// word: four digits from 1900 to 2099.
std::optional<Period> year(std::string_view word);

// month: a full month name; year: four digits or "" (nullopt when they are not ASCII digits).
std::optional<Period> month(std::string_view month, std::string_view year, double now);

}  // namespace zarvo::CalendarPeriods
