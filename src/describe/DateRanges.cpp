// The date-phrase scanner: the "ago" forms first, then at each word position "this time last
// year", a span, a date after a relation word, and a plain date, the first that reads ending it.

#include "describe/DateRanges.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "platform/TextPieces.h"
#include "platform/Calendar.h"
#include "platform/Regex.h"

namespace zarvo::DateRanges {
namespace {

using Calendar::Unit;

constexpr double day = Calendar::secondsPerDay;
// Six times 366 days. A span must be shorter than this, so 2018 to 2023 still reads while seven
// full years do not.
constexpr double longestSpan = 2196 * day;

// The counts the ago patterns accept; count() reads them.
const std::string& countWords() {
    // Built on first use and never destroyed, like the patterns below, so a thread still reading
    // text while the process ends finds them intact.
    static const auto& words =
        *new std::string("a|an|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|eighteen|few|couple");
    return words;
}

const Regex& hedgePattern() {
    // The group holds everything but the hedge, so "about 3 weeks ago" can be put back as "3 weeks
    // ago". The spaces at both ends keep the match to whole words.
    static const auto& regex = *new Regex(
        *Regex::compile(" (?:about|around|roughly|approximately|approx|maybe|like|some) ((?:" + countWords() +
                        "(?: of)?|\\d+) (?:day|week|month|year)s? (?:or so )?ago) "));
    return regex;
}

const Regex& orSoPattern() {
    static const auto& regex = *new Regex(*Regex::compile(" (day|week|month|year)s? or so ago "));
    return regex;
}

const Regex& rangeAgoPattern() {
    static const auto& regex = *new Regex(*Regex::compile(" (" + countWords() + "|\\d+) (?:to|or|and) (" +
                                                          countWords() + "|\\d+) (day|week|month|year)s? ago "));
    return regex;
}

const Regex& singleAgoPattern() {
    // "of" sits outside the count group, so "couple of weeks ago" captures "couple" and "week".
    static const auto& regex =
        *new Regex(*Regex::compile(" (" + countWords() + "|\\d+) (?:of )?(day|week|month|year)s? ago "));
    return regex;
}

std::optional<double> daysOfUnit(std::string_view unit) {
    // The patterns capture the unit without its plural "s", which is the form looked up here.
    for (const auto& [name, days] : unitDays)
        if (name == unit) return days;
    return std::nullopt;
}

bool isIn(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// A lead word tells that a date is expected, so "may" after it reads as the month. It is removed
// from the text together with the date.
bool isLead(std::string_view word) {
    return isIn(word, {"from", "between", "in", "during", "over", "sometime", "around", "spanning", "across", "towards",
                       "toward"});
}

bool isConnector(std::string_view word) {
    return isIn(word, {"to", "and", "until", "till", "through", "thru", "or", "into", "til"});
}

bool isOnward(std::string_view word) { return isIn(word, {"onwards", "onward", "on", "forward", "forwards"}); }

// A Found only when every date it holds can be written in the calendar: a huge count gives none.
std::optional<Found> checked(Found found) {
    // An open side has no date to check and is passed over.
    for (const std::optional<double>& date : {found.after, found.before})
        if (date && !Calendar::isRepresentable(*date)) return std::nullopt;
    if (found.core && !(Calendar::isRepresentable(found.core->first) && Calendar::isRepresentable(found.core->second)))
        return std::nullopt;
    return found;
}

Found around(const Range& range, std::string label) {
    // Only the window is widened; the core stays the range itself. March 2023 has 31 days and so a
    // margin of 7: the window runs from 22 February to 8 April.
    const double m = margin(range);
    return Found{range.first - m, range.second + m, range, std::move(label), {}};
}

std::string yearOf(double date) { return std::to_string(Calendar::components(date).year); }

class Words {
public:
    explicit Words(const std::string& text) {
        // The words are copied, so they stay valid when finish() replaces the text they came from.
        for (std::string_view word : splitAtSpaces(text)) words_.emplace_back(word);
    }
    std::string_view operator[](size_t index) const {
        // Past the end there is only the empty word, so the readers can look several words ahead
        // without checking the size.
        return index < words_.size() ? std::string_view(words_[index]) : std::string_view();
    }
    const std::vector<std::string>& all() const { return words_; }
    size_t size() const { return words_.size(); }

private:
    std::vector<std::string> words_;
};

struct Reading {
    Found found;
    // Index of the first word after the phrase. With the start position it bounds what finish()
    // cuts out.
    size_t end;
};

std::optional<Reading> thisTimeLastYear(const Words& w, size_t y, double now) {
    if (w[y] != "this" || w[y + 1] != "time" || w[y + 2] != "last" || w[y + 3] != "year") return std::nullopt;
    // Said on 15 June 2024, this gives a core from 15 May to 15 July 2023 and a window from 1 May
    // to 29 July.
    const auto lastYear = Calendar::adding(now, Unit::year, -1);
    if (!lastYear) return std::nullopt;
    const auto from = Calendar::adding(*lastYear, Unit::month, -1);
    const auto to = Calendar::adding(*lastYear, Unit::month, 1);
    if (!from || !to) return std::nullopt;
    Found found{*from - 14 * day, *to + 14 * day, Range{*from, *to}, "from around this time last year", {}};
    return Reading{std::move(found), y + 4};
}

bool isBareMonth(const Raw& raw) {
    return raw.month && !raw.day && !raw.year && !raw.yearRel && !raw.part && !raw.special;
}

bool isBareYear(const Raw& raw) { return raw.year && !raw.month && !raw.part && !raw.special; }

// Reads two dates as one span, joined by a connector or, for bare months and years, standing side
// by side. Both halves must read, or the position is left to the other readers.
std::optional<Reading> spanAt(const Words& w, size_t y, double now) {
    const bool lead = isLead(w[y]);
    const size_t s = lead ? y + 1 : y;
    std::optional<std::pair<Raw, size_t>> first;
    // In "between 5 and 10 march" the first half is a lone number, which parse() would refuse. It
    // is accepted only after "between" or "from" and before a connector; bareDay tells span() that
    // it has no month of its own.
    if ((w[y] == "between" || w[y] == "from") && isConnector(w[s + 1])) {
        if (const auto d = dayNumber(w[s])) {
            Raw bare;
            bare.day = *d;
            bare.bareDay = true;
            first = std::make_pair(bare, s + 1);
        }
    }
    if (!first) first = parse(w.all(), s, lead);
    if (!first) return std::nullopt;

    const size_t n = first->second;
    std::optional<std::pair<Raw, size_t>> second;
    if (isConnector(w[n])) {
        second = parse(w.all(), n + 1, true);
    } else if (isBareMonth(first->first) && month(w[n])) {
        second = parse(w.all(), n, true);  // "march-may 2023" arrives as "march may 2023"
    } else if (isBareYear(first->first)) {
        // Two years side by side form a span only when the second is later by at most five: "2019
        // 2021" does, "2021 2019" does not.
        const auto nextYear = year(w[n]);
        if (nextYear && *nextYear > *first->first.year && *nextYear <= *first->first.year + 5)
            second = parse(w.all(), n, true);
    }
    if (!second) return std::nullopt;

    const std::optional<Range> range = span(first->first, second->first, now);
    // A reversed, empty or overlong span is refused here, and read() then tries the other readers
    // at the same word.
    if (!range || !(range->second > range->first) || range->second - range->first >= longestSpan) return std::nullopt;
    return Reading{around(*range, "from " + describe(range->first, range->second)), second->second};
}

// Reads a date after a relation word into a window that is open on one side, save for the weeks
// before Christmas. A plain "from" with no "onwards" behind the date gives nothing.
std::optional<Reading> relationAt(const Words& w, size_t y, double now) {
    enum class Relation { none, since, before };
    Relation relation;
    size_t at;
    if (isIn(w[y], {"since", "after"})) {
        relation = Relation::since;
        at = y + 1;
    } else if (isIn(w[y], {"before", "until", "till", "til"})) {
        relation = Relation::before;
        at = y + 1;
    } else if (w[y] == "prior" && w[y + 1] == "to") {
        relation = Relation::before;
        at = y + 2;
    } else if (w[y] == "from") {
        relation = Relation::none;
        at = y + 1;
    } else {
        return std::nullopt;
    }
    // The relation word already promises a date, so "since may" takes "may" as the month.
    const auto date = parse(w.all(), at, true);
    if (!date) return std::nullopt;
    const std::optional<Range> range = resolve(date->first, now);
    if (!range) return std::nullopt;
    const size_t n = date->second;
    const bool onward = isOnward(w[n]);
    const auto [start, end] = *range;

    // "from march onwards", and even "before march on", read as since.
    if (relation == Relation::since || onward) {
        // Counts from the start of the named date for "after" as well as "since", so "after march"
        // includes March. The window has no upper end, and the core runs a day past now to take in
        // today.
        Found found{start - 7 * day, std::nullopt, Range{start, now + day}, "since " + describe(start, end), {}};
        return Reading{std::move(found), onward ? n + 1 : n};
    }
    if (relation == Relation::before && date->first.special == "christmas") {
        // The core is the 30 days up to the start of Christmas, and the window adds a week before
        // and a day after. "christmas" is kept, so the word goes back into the text.
        const double weeksBefore = start - 30 * day;
        Found found{weeksBefore - 7 * day,
                    start + day,
                    Range{weeksBefore, start},
                    "from the weeks before Christmas " + yearOf(start),
                    {"christmas"}};
        return Reading{std::move(found), n};
    }
    if (relation == Relation::before) {
        // The window has no lower end, but a core needs two dates, so it begins at 0, the start of
        // 1970.
        Found found{std::nullopt, start + 7 * day, Range{0, start}, "before " + describe(start, end), {}};
        return Reading{std::move(found), n};
    }
    return std::nullopt;
}

// Only dates that say more than a bare month or year: those are left for the later rules.
bool readsAsPlainDate(const Raw& raw) {
    // "end of march" and "05 03 2024" pass, as does "march last year". "christmas" needs a year,
    // and "5 march 2023" or a lone "last year" is turned down.
    if (raw.part || raw.numeric) return true;
    if (raw.special) return *raw.special != "christmas" || raw.year || raw.yearRel;
    return raw.yearRel && (raw.month || *raw.yearRel == -2);
}

std::optional<Reading> plainDateAt(const Words& w, size_t y, double now) {
    const bool lead = isLead(w[y]);
    const auto date = parse(w.all(), lead ? y + 1 : y, lead);
    if (!date || !readsAsPlainDate(date->first)) return std::nullopt;
    const std::optional<Range> range = resolve(date->first, now);
    if (!range) return std::nullopt;
    if (date->first.special == "christmas") {
        const double eve = range->first;
        // With `eve` on 24 December the window runs from 15 December to 7 January and the core
        // covers three days from the 24th.
        Found found{
            eve - 9 * day, eve + 14 * day, Range{eve, eve + 3 * day}, "from Christmas " + yearOf(eve), {"christmas"}};
        return Reading{std::move(found), date->second};
    }
    return Reading{around(*range, "from " + describe(range->first, range->second)), date->second};
}

// Rebuilds the text without words y up to the reading's end, then appends the kept words: " photos
// since march 2023 paris " becomes " photos paris ". One space stays at each edge, because the
// patterns match words by the spaces around them.
void finish(std::string& text, const Words& w, size_t y, const Reading& reading) {
    const size_t end = std::min(reading.end, w.size());
    std::vector<std::string_view> remaining;
    for (size_t i = 0; i < w.size(); ++i)
        if (i < y || i >= end) remaining.push_back(w[i]);
    for (const std::string& word : reading.found.keep) remaining.push_back(word);
    std::string rewritten(1, ' ');
    for (std::string_view word : remaining) {
        rewritten += word;
        rewritten += ' ';
    }
    if (remaining.empty()) rewritten += ' ';
    // `remaining` views strings held by `w` and `reading`, not `text`, so replacing the text last
    // is sound.
    text = std::move(rewritten);
}

}  // namespace

std::optional<std::vector<std::string>> match(std::string& text, const Regex& regex) {
    std::optional<Regex::Match> found = regex.firstMatch(text);
    if (!found) return std::nullopt;
    // The match takes in the spaces on both sides, so one space is put back to keep the
    // neighbouring words apart.
    text.replace(found->begin, found->end - found->begin, 1, ' ');
    return std::move(found->groups);
}

std::optional<std::vector<std::string>> match(std::string& text, std::string_view pattern) {
    const std::optional<Regex> regex = Regex::compile(pattern);
    // A pattern that does not compile looks the same to the caller as one that does not match, and
    // the text is untouched.
    if (!regex) return std::nullopt;
    return match(text, *regex);
}

bool namesMonthOrYear(std::string_view text) {
    // No context is weighed here, so "may" counts as a month even when it is the verb.
    const std::vector<std::string_view> words = splitAtSpaces(text);
    return std::any_of(words.begin(), words.end(), [](std::string_view word) { return month(word) || year(word); });
}

double margin(const Range& range) {
    const double length = range.second - range.first;
    // Up to three days gets one day on each side, a week or a month gets 7, and a quarter or
    // longer gets 31.
    if (length <= 3 * day) return day;
    if (length <= 45 * day) return 7 * day;
    return 31 * day;
}

std::optional<Found> readAgo(std::string& text, double now) {
    // Every pattern below needs the word "ago"; most descriptions have none.
    if (text.find(" ago ") == std::string::npos) return std::nullopt;
    // Both rewrites stay in the caller's text even if no date comes of them: "about 3 weeks or so
    // ago" becomes "3 weeks or so ago", then "3 week ago".
    text = hedgePattern().replaceAll(text, " $1 ");
    text = orSoPattern().replaceAll(text, " $1 ago ");

    // Ranges go first: the single pattern would take "three weeks ago" out of "two to three weeks
    // ago" and leave "two to" behind.
    if (const auto groups = match(text, rangeAgoPattern())) {
        const auto a = count((*groups)[1]);
        const auto b = count((*groups)[2]);
        const auto unit = daysOfUnit((*groups)[3]);
        if (a && b && unit) {
            // The counts may come in either order. With a unit of 7 days, "3 to 2 weeks ago" has
            // its core 21 to 14 days back and its window 28 to 7 days back.
            const int64_t lo = std::min(*a, *b);
            const int64_t hi = std::max(*a, *b);
            const double oldest = now - *unit * static_cast<double>(hi) * day;
            const double newest = now - *unit * static_cast<double>(lo) * day;
            Found found{oldest - 7 * day,
                        newest + 7 * day,
                        Range{oldest, newest},
                        "from " + std::to_string(lo) + " to " + std::to_string(hi) + " " + (*groups)[3] + "s ago",
                        {}};
            if (auto usable = checked(std::move(found))) return usable;
        }
    }

    if (const auto groups = match(text, singleAgoPattern())) {
        std::string word = (*groups)[1];
        for (size_t of = word.find(" of"); of != std::string::npos; of = word.find(" of")) word.erase(of, 3);
        const auto n = count(word);
        const auto unit = daysOfUnit((*groups)[2]);
        // A run of digits too long for 64 bits has no count and ends the reading, though its
        // phrase has already left the text.
        if (!n || !unit) return std::nullopt;
        // The further back, the vaguer the date: for 30 days the half width is 30/6 + 3 = 8, so
        // the core lies 38 to 22 days back, and the window 48 to 14.
        const double offset = *unit * static_cast<double>(*n) * day;
        const double halfWidth = offset / 6 + 3 * day;
        Found found{now - 1.5 * offset - 3 * day,
                    now - 0.5 * offset + day,
                    Range{now - offset - halfWidth, now - offset + halfWidth},
                    "from about " + (*n == 1 ? std::string("a") : std::to_string(*n)) + " " + (*groups)[2] +
                        (*n == 1 ? "" : "s") + " ago",
                    {}};
        return checked(std::move(found));
    }
    return std::nullopt;
}

// Finds the first date phrase, cuts it out of `text` and returns its window. The leftmost position
// that reads wins, and later dates stay in the text.
std::optional<Found> read(std::string& text, double now) {
    if (auto found = readAgo(text, now)) return found;
    // Split only now, because readAgo() may have rewritten the text.
    const Words w(text);
    for (size_t y = 0; y < w.size(); ++y) {
        std::optional<Reading> reading = thisTimeLastYear(w, y, now);
        // Spans come before single dates, or "q1 2023 to q3 2023" would end at its first half.
        if (!reading) reading = spanAt(w, y, now);
        if (!reading) reading = relationAt(w, y, now);
        if (!reading) reading = plainDateAt(w, y, now);
        if (reading) {
            // Must run before the move below, since it still reads the words to keep from `found`.
            finish(text, w, y, *reading);
            return std::move(reading->found);
        }
        // A date read at a "the" skips every "the" that follows, so each word of a run of them reads
        // as the next one does: one that failed stands for the run, and a long run costs no more.
        while (w[y] == "the" && w[y + 1] == "the") ++y;
    }
    return std::nullopt;
}

}  // namespace zarvo::DateRanges
