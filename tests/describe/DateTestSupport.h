#pragma once
// Dates for the date-reader tests, written as the user's calendar sees them: a local date and
// time in the pinned zone, exact days, calendar months.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Calendar.h"

namespace zarvo::test {

inline constexpr double D = Calendar::secondsPerDay;

// Midnight (or the given hour) of a local date in the pinned zone.
inline double local(int y, int m, int d, int h = 0) {
    const std::optional<double> date = Calendar::date(y, m, d, h);
    EXPECT_TRUE(date) << y << "-" << m << "-" << d;
    return date.value_or(0);
}

inline double plusMonths(double date, int months) {
    return Calendar::adding(date, Calendar::Unit::month, months).value_or(0);
}

// A zone with the locale and region the readers see there.
struct Place {
    const char* zone;
    const char* locale;
    bool monthFirst;  // region "US"
    bool south;  // southern region
};

inline constexpr Place places[] = {
    {"UTC", "en_GB", false, false},
    {"Europe/Berlin", "en_GB", false, false},
    {"America/New_York", "en_US", true, false},
    {"Australia/Sydney", "en_AU", false, true},
};

inline std::string where(const Place& place) { return std::string(place.zone) + " " + place.locale; }

}  // namespace zarvo::test
