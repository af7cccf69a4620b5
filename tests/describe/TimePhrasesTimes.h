#pragma once
// Times for the time-phrase tables, written as people read them: a wall time in the zone under
// test ("2025-05-10", "2025-05-10 12:00"), "now" or "today", each optionally followed by an exact
// offset ("+2d", "-14d", "-92.2d", "+1h"). "-" stands for no time. The wall times are worked out
// with ICU directly, not through the calendar layer under test.

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace zarvo::test {

// The moment a wall time names in the zone; skipped wall times move forward, repeated ones are the earlier.
inline double wallTime(const std::string& zone, int year, int month, int day, int hour = 0, int minute = 0) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), status);
    calendar.setGregorianChange(-HUGE_VAL, status);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute, 0);
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) throw std::runtime_error("bad wall time");
    return millis / 1000.0;
}

// "2025-05-10" or "2025-05-10 12:00".
inline double wallTime(const std::string& zone, std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d", &year, &month, &day, &hour, &minute) < 3)
        throw std::runtime_error("bad wall time: " + copy);
    return wallTime(zone, year, month, day, hour, minute);
}

struct Moments {
    std::string zone;
    double now = 0;
    double today = 0;  // the start of now's day
};

inline Moments momentsAt(const std::string& zone, std::string_view now) {
    Moments moments{zone, wallTime(zone, now), 0};
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), status);
    calendar.setTime(moments.now * 1000.0, status);
    moments.today = wallTime(zone, calendar.get(UCAL_YEAR, status), calendar.get(UCAL_MONTH, status) + 1,
                             calendar.get(UCAL_DATE, status));
    return moments;
}

// A time of the tables: base, then an optional exact offset in days (d), hours (h) or seconds (s).
inline std::optional<double> timeOf(std::string_view text, const Moments& at) {
    if (text == "-") return std::nullopt;
    std::string_view base = text, offset;
    const size_t sign = text.find_first_of("+-", text.starts_with("now") || text.starts_with("today") ? 0 : 10);
    if (sign != std::string_view::npos) {
        base = text.substr(0, sign);
        offset = text.substr(sign);
    }
    while (base.ends_with(' ')) base.remove_suffix(1);
    double time = base == "now" ? at.now : base == "today" ? at.today : wallTime(at.zone, base);
    if (!offset.empty()) {
        const char unit = offset.back();
        const double amount = std::stod(std::string(offset.substr(0, offset.size() - 1)));
        time += amount * (unit == 'd' ? 86400.0 : unit == 'h' ? 3600.0 : 1.0);
    }
    return time;
}

// A time as a wall time with its offset, to milliseconds, so that a failure reads as a date.
inline std::string shown(std::optional<double> time, const std::string& zone) {
    if (!time) return "-";
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd HH:mm:ss.SSS xxx"), icu::Locale::getRoot(), status);
    auto* calendar =
        new icu::GregorianCalendar(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), status);
    calendar->setGregorianChange(-HUGE_VAL, status);
    format.adoptCalendar(calendar);
    icu::UnicodeString text;
    format.format(*time * 1000.0, text);
    std::string utf8;
    return text.toUTF8String(utf8);
}

// The zones every table runs under: no clock changes, two northern ones with their changes on
// different dates, and a southern one.
inline const char* const tableZones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney"};

// The zones a table row runs under: the one it names, else every table zone.
inline std::vector<std::string> zonesOf(const char* zone) {
    if (zone) return {zone};
    return {std::begin(tableZones), std::end(tableZones)};
}

}  // namespace zarvo::test
