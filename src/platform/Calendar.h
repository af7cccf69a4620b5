#pragma once
// The user's calendar for the date and time readers: always Gregorian (proleptic), in the user's
// time zone (TZ, else the system's zone) and locale (LC_ALL, else LC_TIME, else LANG), both read
// afresh at every call. Dates are seconds since 1970 as double, like every date of the program;
// months are 1 (January) to 12 and weekdays 1 (Sunday) to 7 (Saturday). Each thread keeps its own
// ICU calendar and formatters, made again when the zone or locale changes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zarvo::Calendar {

inline constexpr double secondsPerDay = 86400.0;

// Dates from 1 January of year 1 to the end of year 9999 (UTC). Arithmetic that leaves this range
// answers nothing rather than a date the calendar would have to clamp or write with an era.
bool isRepresentable(double date);

struct Components {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 5;  // 1 Sunday to 7 Saturday
};

// The date's fields in the user's zone. A date outside the representable range reads as the
// nearest end of it, a non-finite one as 1970.
Components components(double date);

// The moment that the fields name in the user's zone, formed leniently: a day past the end of its
// month rolls into the next month (31 April is 1 May), month 13 is January of the next year. A
// wall time skipped by a clock change moves forward by the change; a repeated one is the earlier.
// Nothing when the result is not representable.
std::optional<double> date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

enum class Unit { day, week, month, year };

// Calendar steps, wall time kept: a day across a clock change is 23 or 25 hours; one month after
// 31 January is the last day of February. Nothing when the result is not representable.
std::optional<double> adding(double date, Unit unit, long long value);

// The first moment of the date's day.
double startOfDay(double date);

// [start, end) of the day, week, month or year that holds the date; weeks start on the locale's
// first weekday. Nothing when either end is not representable.
std::optional<std::pair<double, double>> interval(Unit unit, double date);

// The locale's first day of the week, 1 Sunday to 7 Saturday.
int firstWeekday();

// The date written with a fixed ICU pattern ("d MMM yyyy", "MMMM") in the user's locale and zone.
std::string format(double date, std::string_view pattern);

// The locale's medium date style without a time ("5 Mar 2025" in en_GB, "Mar 5, 2025" in en_US).
std::string mediumDate(double date);

// The locale's medium date style with its short time style ("5 Mar 2025, 14:30" in en_GB).
std::string mediumDateShortTime(double date);

// How far the date lies from `now` in its largest whole unit (seconds up to years), as the locale
// says it: "5 minutes ago", "in 2 days"; with `inEnglish`, in English whatever the locale, for a
// sentence of the program's own.
std::string relativeTo(double date, double now, bool inEnglish = false);

// The locale's full date style without a time ("Wednesday, 5 March 2025" in en_GB).
std::string fullDate(double date);

// A day written "yyyy-MM-dd" as the POSIX locale reads it, strictly and in full: the first moment of
// that day in the user's zone, 01:00 where a clock change skips its midnight. Nothing for any other
// text or a day the calendar lacks.
std::optional<double> readDay(std::string_view text);

// The locale's own name for a region code ("Australia" for "AU" in English); "" when it has none.
std::string regionName(std::string_view code);

// TOVRICK_REGION when it is set (to any value), else the locale's region code, else "".
std::string region();

// Pins zone, locale and region for every thread until the end of the scope, whatever the
// environment says; pins nest. With no region, the pinned locale's region holds and TOVRICK_REGION
// is not read. For tests.
struct Pin {
    std::string zone;
    std::string locale;
    std::optional<std::string> region;
};

class ScopedPin {
public:
    ScopedPin(std::string zone, std::string locale, std::optional<std::string> region = std::nullopt);
    ~ScopedPin();
    ScopedPin(const ScopedPin&) = delete;
    ScopedPin& operator=(const ScopedPin&) = delete;

private:
    std::optional<Pin> previous_;
};

}  // namespace zarvo::Calendar
