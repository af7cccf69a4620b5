/*
 * Turns seconds since 1970 into calendar fields, text and day bounds through ICU, and back again.
 * The readers get their zone and locale from context(), which takes the pin if one is set and else
 * the environment, and rebuilds the thread's ICU objects when either name has changed. A thread
 * has one calendar that calendarAt() and date() both move, so its fields must be read out before
 * the next call that uses it. Pins are the only state threads change for one another: they are
 * written under a mutex and announced by a serial number.
 */
#include "platform/Calendar.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

#include "platform/DeveloperSwitches.h"
#include "platform/Text.h"

namespace zarvo::Calendar {
namespace {

// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in the proleptic Gregorian calendar.
constexpr double earliest = -62135596800.0;
// Exclusive: the last whole second that counts is latest - 1, which is what clamped() answers for
// later dates.
constexpr double latest = 253402300800.0;

// Fields handed to the calendar stay far inside what ICU can add up without overflow.
constexpr long long fieldLimit = 10'000'000;

// Formatters kept per thread; the cache is emptied whole when it grows past this.
constexpr size_t formatterLimit = 32;

// The pin is read and written under the mutex. The serial grows with each change, so that a thread
// can see without the lock that its copy is still good. It starts at 1 while Context::pinSerial
// starts at 0, which makes the first call on each thread take a copy.
struct PinState {
    std::mutex mutex;
    std::optional<Pin> pin;
    std::atomic<uint64_t> serial{1};
};

// Never destroyed, so that a thread still running while the program's statics are torn down can go
// on using it.
PinState& pinState() {
    static PinState* state = new PinState;
    return *state;
}

// The system zone is read once: /etc/localtime does not change under a running program.
const std::string& hostZone() {
    // Built by the first caller and kept for good, like the pin state. UTC stands in when ICU
    // returns no zone or one with an empty id.
    static const auto& host = *new std::string([] {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        if (zone) zone->getID(id);
        return id.isEmpty() ? std::string("UTC") : toUtf8(id);
    }());
    return host;
}

// "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin"; 9 is the length of "zoneinfo/". The
// answer points into the path it was given, so that text must outlive it.
std::optional<std::string_view> afterZoneinfo(std::string_view path) {
    const size_t at = path.find("zoneinfo/");
    if (at == std::string_view::npos) return std::nullopt;
    return path.substr(at + 9);
}

// A zone named by the path of its file, such as TZ=:/etc/localtime: the zone is the one whose file
// the links lead to. Each thread resolves a path once, not at every call.
std::string zoneOfFile(std::string_view path) {
    // The remembered path starts empty and the caller passes only paths that begin with '/', so
    // the first call on a thread resolves. A link that is changed later goes unnoticed by that
    // thread until it has resolved another path.
    thread_local std::string resolvedPath, resolvedZone;
    if (path != resolvedPath) {
        std::error_code error;
        // Kept in a variable of its own because the zone found below is a view into it.
        const std::string target = std::filesystem::canonical(std::filesystem::path(path), error).string();
        const std::optional<std::string_view> zone = error ? std::nullopt : afterZoneinfo(target);
        resolvedPath = std::string(path);
        // A path that leads to no zoneinfo folder, such as a copied file, means the host zone if
        // it is /etc/localtime. Any other is kept as it stands; ICU knows no zone by such a name,
        // so rebuild() turns it into UTC.
        if (zone) resolvedZone = std::string(*zone);
        else if (path == "/etc/localtime") resolvedZone = hostZone();
        else resolvedZone = resolvedPath;
    }
    return resolvedZone;
}

// What the environment asks for, reduced to an ICU zone id and locale id.
std::string zoneFromEnvironment() {
    // Unset and empty differ: without TZ the host's zone holds, while TZ= or TZ=: means UTC. The
    // leading colon is dropped first, so ":Europe/Paris" and "Europe/Paris" read alike.
    const char* tz = std::getenv("TZ");
    if (!tz) return hostZone();
    std::string_view value(tz);
    if (!value.empty() && value.front() == ':') value.remove_prefix(1);
    if (const auto zone = afterZoneinfo(value)) return std::string(*zone);
    if (value.empty()) return "UTC";
    if (value.front() == '/') return zoneOfFile(value);
    return std::string(value);
}

// The first variable that is set and not empty decides, so an empty LC_ALL lets LC_TIME speak.
// "C.UTF-8" is first cut to "C" and then becomes "en".
std::string localeFromEnvironment() {
    const char* chosen = nullptr;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            chosen = value;
            break;
        }
    }
    std::string_view value = chosen ? chosen : "";
    // "de_DE.UTF-8@euro" names the locale de_DE; the code set and modifier say nothing of dates.
    value = value.substr(0, value.find_first_of(".@"));
    // The C locale has no region, so that neither month-first dates nor southern seasons follow.
    if (value.empty() || value == "C" || value == "POSIX") return "en";
    return std::string(value);
}

// The per-thread calendar and formatters of one zone and locale.
struct Context {
    uint64_t pinSerial = 0;
    // A copy, so that the thread reads its pin without the lock.
    std::optional<Pin> pin;
    // Zone and locale hold the names as asked for, even where rebuild() had to fall back to UTC or
    // English. context() compares against them, so an unknown name does not cause a rebuild at
    // every call.
    std::string zone;
    std::string locale;
    icu::Locale icuLocale;
    std::unique_ptr<icu::Calendar> calendar;
    // Keyed by pattern; std::less<> lets format() look one up by string_view without building a
    // string.
    std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> formatters;
    std::unique_ptr<icu::DateFormat> medium;
    std::unique_ptr<icu::DateFormat> full;
    std::unique_ptr<icu::DateFormat> mediumShort;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    // Depends on neither zone nor locale, so rebuild() leaves it in place.
    std::unique_ptr<icu::RelativeDateTimeFormatter> relativeEnglish;
    std::unique_ptr<icu::SimpleDateFormat> dayReader;
};

// Drops the formatters made for the old zone and locale, which keep their own copies of both, and
// makes the calendar anew. The formatters come back one by one when they are next asked for.
void rebuild(Context& context, std::string zone, std::string locale) {
    context.zone = std::move(zone);
    context.locale = std::move(locale);
    context.formatters.clear();
    context.medium.reset();
    context.full.reset();
    context.mediumShort.reset();
    context.relative.reset();
    context.dayReader.reset();

    icu::Locale icuLocale = icu::Locale::createCanonical(context.locale.c_str());
    if (icuLocale.isBogus()) icuLocale = icu::Locale("en");
    // Names and patterns of the Gregorian calendar even where the locale prefers another one.
    UErrorCode status = U_ZERO_ERROR;
    icuLocale.setKeywordValue("calendar", "gregorian", status);
    context.icuLocale = icuLocale;

    std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(context.zone)));
    // A zone name that ICU does not know reads as UTC, as the C library reads an unknown name.
    if (*timeZone == icu::TimeZone::getUnknown()) timeZone.reset(icu::TimeZone::createTimeZone("UTC"));

    // ICU calls do nothing when handed a status that already holds a failure, so it is cleared
    // before each step that has to run.
    status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(timeZone.release(), icuLocale, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("UTC"), status);
    }
    // Proleptic: no switch to the Julian calendar in 1582.
    status = U_ZERO_ERROR;
    calendar->setGregorianChange(-HUGE_VAL, status);
    // date() and interval() rely on this: they pass days such as 31 April or day -3 and expect
    // them to roll into the neighbouring month.
    calendar->setLenient(true);
    // When the clocks go back the first of the two equal wall times is meant. When they go forward
    // from 02:00 to 03:00, 02:30 becomes 03:30.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    context.calendar = std::move(calendar);
}

// Brings the calling thread's context up to date and returns it. The reference is for this thread
// only, and a later call may replace the calendar and formatters inside it.
Context& context() {
    thread_local Context current;
    PinState& state = pinState();
    const uint64_t serial = state.serial.load(std::memory_order_acquire);
    if (serial != current.pinSerial) {
        // Pin and serial are copied under one lock so that they belong together. Writers raise the
        // serial under the same lock, so a relaxed load is enough here.
        std::lock_guard<std::mutex> lock(state.mutex);
        current.pin = state.pin;
        current.pinSerial = state.serial.load(std::memory_order_relaxed);
    }
    std::string zone = current.pin ? current.pin->zone : zoneFromEnvironment();
    std::string locale = current.pin ? current.pin->locale : localeFromEnvironment();
    if (!current.calendar || zone != current.zone || locale != current.locale)
        rebuild(current, std::move(zone), std::move(locale));
    return current;
}

// NaN and both infinities become 1970; a finite date is moved to the nearer end of the range, so
// 1e300 reads as 253402300799.
double clamped(double date) {
    if (!std::isfinite(date)) return 0;
    return std::min(std::max(date, earliest), latest - 1);
}

// Moves the thread's one calendar to the date, in milliseconds as ICU counts them. The reference
// shows this date only until the calendar is moved again.
icu::Calendar& calendarAt(Context& c, double date) {
    UErrorCode status = U_ZERO_ERROR;
    c.calendar->setTime(clamped(date) * 1000.0, status);
    return *c.calendar;
}

// getTime() works out the moment from fields that were set before, so out-of-range results of
// date() and adding() are caught here.
std::optional<double> timeOf(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    const double date = millis / 1000.0;
    if (!isRepresentable(date)) return std::nullopt;
    return date;
}

int field(icu::Calendar& calendar, UCalendarDateFields which) {
    UErrorCode status = U_ZERO_ERROR;
    return calendar.get(which, status);
}

std::string formatted(icu::DateFormat& formatter, double date) {
    icu::UnicodeString text;
    formatter.format(clamped(date) * 1000.0, text);
    return toUtf8(text);
}

}  // namespace

bool isRepresentable(double date) { return std::isfinite(date) && date >= earliest && date < latest; }

Components components(double date) {
    icu::Calendar& calendar = calendarAt(context(), date);
    Components parts;
    // The extended year is a plain number without an era, and ICU counts months from 0, hence the
    // 1 added below.
    parts.year = field(calendar, UCAL_EXTENDED_YEAR);
    parts.month = field(calendar, UCAL_MONTH) + 1;
    parts.day = field(calendar, UCAL_DATE);
    parts.hour = field(calendar, UCAL_HOUR_OF_DAY);
    parts.minute = field(calendar, UCAL_MINUTE);
    parts.second = field(calendar, UCAL_SECOND);
    parts.weekday = field(calendar, UCAL_DAY_OF_WEEK);
    return parts;
}

// Sets the fields on the shared calendar and lets ICU's lenient rules find the moment. The range
// check comes first, before any sum inside ICU could overflow.
std::optional<double> date(int year, int month, int day, int hour, int minute, int second) {
    for (long long value : {year, month, day, hour, minute, second})
        if (value > fieldLimit || value < -fieldLimit) return std::nullopt;
    icu::Calendar& calendar = *context().calendar;
    // Without this the milliseconds and other fields of the date last looked at would carry over
    // into the new one.
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, year);
    calendar.set(UCAL_MONTH, month - 1);
    calendar.set(UCAL_DATE, day);
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, minute);
    calendar.set(UCAL_SECOND, second);
    return timeOf(calendar);
}

// The date is checked before calendarAt(), so that a date out of range is refused and not clamped.
// With the limit on value, a step in weeks is at most 70,000,000 days and fits an int32_t.
std::optional<double> adding(double date, Unit unit, long long value) {
    if (!isRepresentable(date) || value > fieldLimit || value < -fieldLimit) return std::nullopt;
    icu::Calendar& calendar = calendarAt(context(), date);
    UErrorCode status = U_ZERO_ERROR;
    switch (unit) {
        case Unit::day: calendar.add(UCAL_DATE, static_cast<int32_t>(value), status); break;
        case Unit::week: calendar.add(UCAL_DATE, static_cast<int32_t>(value * 7), status); break;
        // ICU pins the day to the length of the month it lands in, and does the same for years: 29
        // February plus one year is 28 February.
        case Unit::month: calendar.add(UCAL_MONTH, static_cast<int32_t>(value), status); break;
        case Unit::year: calendar.add(UCAL_EXTENDED_YEAR, static_cast<int32_t>(value), status); break;
    }
    if (U_FAILURE(status)) return std::nullopt;
    return timeOf(calendar);
}

double startOfDay(double date) {
    const Components parts = components(date);
    // The namespace is named because the parameter hides the function. The fallback serves dates
    // at the very start of the range: west of Greenwich the local midnight before it is no longer
    // representable.
    return Calendar::date(parts.year, parts.month, parts.day).value_or(clamped(date));
}

std::optional<std::pair<double, double>> interval(Unit unit, double date) {
    if (!isRepresentable(date)) return std::nullopt;
    const Components parts = components(date);
    std::optional<double> start;
    switch (unit) {
        case Unit::day: start = Calendar::date(parts.year, parts.month, parts.day); break;
        case Unit::week: {
            // Days since the week began: on a Sunday (1) with weeks from Monday (2), (1 - 2 + 7) %
            // 7 = 6. Adding 7 keeps the remainder from going negative.
            const int back = (parts.weekday - firstWeekday() + 7) % 7;
            // The day may be zero or less: 3 March less 6 is day -3, which rolls back to 25
            // February in a common year.
            start = Calendar::date(parts.year, parts.month, parts.day - back);
            break;
        }
        case Unit::month: start = Calendar::date(parts.year, parts.month, 1); break;
        case Unit::year: start = Calendar::date(parts.year, 1, 1); break;
    }
    if (!start) return std::nullopt;
    // A calendar step and not a fixed number of seconds, so months and years get their true
    // length. In UTC the year 9999 has no interval, since its end is already out of range.
    const std::optional<double> end = adding(*start, unit, 1);
    if (!end) return std::nullopt;
    return std::make_pair(*start, *end);
}

int firstWeekday() { return context().calendar->getFirstDayOfWeek(); }

std::string format(double date, std::string_view pattern) {
    Context& c = context();
    auto found = c.formatters.find(pattern);
    if (found == c.formatters.end()) {
        // Checked before a new formatter goes in, so a thread holds at most 32. A pattern that ICU
        // refuses gives "" and is not kept.
        if (c.formatters.size() >= formatterLimit) c.formatters.clear();
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
            c.icuLocale, status);
        if (U_FAILURE(status)) return {};
        // The formatter takes a copy, which brings the user's zone and the proleptic rule with it.
        // Formatting therefore does not move the shared calendar.
        formatter->setCalendar(*c.calendar);
        found = c.formatters.emplace(std::string(pattern), std::move(formatter)).first;
    }
    return formatted(*found->second, date);
}

namespace {

// The slot belongs to this thread's Context. It is tested only after context() has run, because
// that call may rebuild and empty it.
std::string styledDate(std::unique_ptr<icu::DateFormat>& formatter, icu::DateFormat::EStyle style, double date) {
    Context& c = context();
    if (!formatter) {
        formatter.reset(icu::DateFormat::createDateInstance(style, c.icuLocale));
        if (!formatter) return {};
        formatter->setCalendar(*c.calendar);
    }
    return formatted(*formatter, date);
}

}  // namespace

std::string mediumDate(double date) { return styledDate(context().medium, icu::DateFormat::kMedium, date); }

std::string fullDate(double date) { return styledDate(context().full, icu::DateFormat::kFull, date); }

std::string mediumDateShortTime(double date) {
    Context& c = context();
    if (!c.mediumShort) {
        // A slot of its own, filled on first use; styledDate() makes formatters without a time and
        // cannot fill it.
        c.mediumShort.reset(
            icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, c.icuLocale));
        if (!c.mediumShort) return {};
        c.mediumShort->setCalendar(*c.calendar);
    }
    return formatted(*c.mediumShort, date);
}

std::string relativeTo(double date, double now, bool inEnglish) {
    Context& c = context();
    std::unique_ptr<icu::RelativeDateTimeFormatter>& formatter = inEnglish ? c.relativeEnglish : c.relative;
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            inEnglish ? icu::Locale::getEnglish() : c.icuLocale, status);
        if (U_FAILURE(status)) {
            formatter.reset();
            return {};
        }
    }
    // Negative for the past. Infinite or NaN distances count as none.
    const double offset = std::isfinite(date - now) ? date - now : 0;
    // Largest first, since the first unit that fits is taken. The lengths are fixed, not calendar
    // steps: 364 days is under a year and reads as 12 months of 30 days.
    static constexpr struct {
        double seconds;
        URelativeDateTimeUnit unit;
    } units[] = {{365 * secondsPerDay, UDAT_REL_UNIT_YEAR},
                 {30 * secondsPerDay, UDAT_REL_UNIT_MONTH},
                 {7 * secondsPerDay, UDAT_REL_UNIT_WEEK},
                 {secondsPerDay, UDAT_REL_UNIT_DAY},
                 {3600, UDAT_REL_UNIT_HOUR},
                 {60, UDAT_REL_UNIT_MINUTE}};
    double value = std::trunc(offset);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& candidate : units) {
        if (std::fabs(offset) >= candidate.seconds) {
            // Cut towards zero: 90 minutes ago is -5400 s, which is less than a day but more than
            // an hour, and -1.5 becomes -1, "1 hour ago".
            value = std::trunc(offset / candidate.seconds);
            unit = candidate.unit;
            break;
        }
    }
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // The numeric form keeps the number, so a day back is "1 day ago" and not "yesterday".
    formatter->formatNumeric(value, unit, text, status);
    if (U_FAILURE(status)) return {};
    return toUtf8(text);
}

std::optional<double> readDay(std::string_view text) {
    Context& c = context();
    // Read in UTC, which skips no midnight, then formed as a day of the user's zone: a day whose
    // midnight a clock change skips still reads, and begins when its first hour does.
    if (!c.dayReader) {
        UErrorCode status = U_ZERO_ERROR;
        auto reader = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyy-MM-dd"),
                                                              icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status)) return std::nullopt;
        // The order counts: setCalendar() replaces the reader's calendar together with its zone
        // and leniency, so UTC and strictness have to be set after it.
        reader->setCalendar(*c.calendar);
        reader->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
        reader->setLenient(false);
        c.dayReader = std::move(reader);
    }
    const icu::UnicodeString unicode = decodeUtf8(text);
    icu::ParsePosition position(0);
    // A failed parse returns 0, which is also 1970-01-01, so success is judged by the position. It
    // must stand at the end of the text: "2025-03-05x" is refused.
    const UDate millis = c.dayReader->parse(unicode, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length()) return std::nullopt;
    // A clone keeps the reader's UTC, the zone the text was read in, so the fields come back as
    // they were written.
    std::unique_ptr<icu::Calendar> fields(c.dayReader->getCalendar()->clone());
    UErrorCode status = U_ZERO_ERROR;
    fields->setTime(millis, status);
    if (U_FAILURE(status)) return std::nullopt;
    return date(field(*fields, UCAL_EXTENDED_YEAR), field(*fields, UCAL_MONTH) + 1, field(*fields, UCAL_DATE));
}

std::string regionName(std::string_view code) {
    // A locale with a region and no language, "_AU", is what ICU wants here. A name too long for
    // the buffer fails and gives "".
    const std::string locale = "_" + std::string(code);
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(locale.c_str(), context().icuLocale.getName(), name, 128, &status);
    // ICU falls back to the code itself for a region it has no name for.
    if (code.empty() || U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0) return {};
    return toUtf8(icu::UnicodeString(name, length));
}

// A pin without a region goes straight to its locale and skips the developer switch. "de_DE" gives
// "DE"; plain "en" gives "".
std::string region() {
    Context& c = context();
    if (c.pin && c.pin->region) return *c.pin->region;
    if (!c.pin) {
        if (const auto& region = DeveloperSwitches::current().region) return *region;
    }
    return c.icuLocale.getCountry();
}

// Remembers the pin it replaces, so scopes must end in the reverse order of their start. Other
// threads take up the new pin at their next call to context().
ScopedPin::ScopedPin(std::string zone, std::string locale, std::optional<std::string> region) {
    PinState& state = pinState();
    std::lock_guard<std::mutex> lock(state.mutex);
    previous_ = state.pin;
    state.pin = Pin{std::move(zone), std::move(locale), std::move(region)};
    state.serial.fetch_add(1, std::memory_order_release);
}

ScopedPin::~ScopedPin() {
    PinState& state = pinState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.pin = previous_;
    // Raised again and never set back, so a thread that copied the inner pin notices the change.
    state.serial.fetch_add(1, std::memory_order_release);
}

}  // namespace zarvo::Calendar
