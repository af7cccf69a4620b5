/*
 * Turns the time words of a description into plan fields and cuts them out of the text, so that
 * what remains can be read as other words. parseTime builds a Reader for one call. It first strips
 * possessive endings, then reads newest or oldest, then discards phrases about the future, and
 * last tries the time rules in a fixed order until one writes the plan. Each rule works on the
 * same text, already shortened by the steps before it, so the order decides the meaning. Period
 * dates come from DateRanges and CalendarPeriods or are worked out here with Calendar, and all
 * reach the plan through set().
 */
#include "describe/TimePhrases.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "describe/CalendarPeriods.h"
#include "describe/DateRanges.h"
#include "platform/TextPieces.h"
#include "describe/SearchPlan.h"
#include "platform/Calendar.h"
#include "platform/Regex.h"

namespace zarvo::DescriptionParser {

namespace {

// A fixed length for margins and rough spans. Where a calendar day matters the rules step with
// Calendar::adding, since a day with a clock change is not this long.
constexpr double D = 86'400;
// A core at least this long asks for month and year words in file names.
constexpr double dateWordsMinimumCore = 20 * D;

using Captures = std::vector<std::string>;
using Core = std::pair<double, double>;

// The words go into the pattern unescaped, so they must hold no regex signs. The blank at each end
// makes a match a whole word: " old " is not found inside " older ".
std::string recencyPattern(std::initializer_list<std::string_view> words) {
    std::string pattern = " (?:the )?(?:";
    bool first = true;
    for (std::string_view word : words) {
        if (!first) pattern += '|';
        pattern += word;
        first = false;
    }
    return pattern + ") ";
}

// A phrase pattern with its cues: every match holds one of them, so a text that holds none skips
// the regular expression (most descriptions name no time at all).
struct Phrase {
    // The cues are views, so they must point at text that outlives the phrase, such as string
    // literals.
    Phrase(const std::string& pattern, std::vector<std::string_view> cueWords)
        : regex(Regex::compile(pattern)), cues(std::move(cueWords)) {}

    // Also false when the pattern did not compile, so callers may dereference regex once this has
    // answered true.
    bool mayMatch(std::string_view text) const {
        return regex && std::any_of(cues.begin(), cues.end(),
                                    [&](std::string_view cue) { return text.find(cue) != std::string_view::npos; });
    }

    std::optional<Regex> regex;
    // A cue missing here makes its matches vanish without an error, so a new alternative in a
    // pattern needs a cue that is part of it. One short cue can serve several words, as "new" does
    // for "newest".
    std::vector<std::string_view> cues;
};

// Both day-and-month patterns need a day number, so a digit is what all their matches share.
const auto& digits = *new std::vector<std::string_view>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// The phrases are fixed, so each is compiled once and shared between threads.
struct Patterns {
    // The blank after the s keeps plain "last year" out; only "last years" and "last year's"
    // match.
    Phrase possessivePeriod{" (this|last|next) (year|week|month)'?s ", {"years", "weeks", "months", "'s"}};
    Phrase possessiveDay{" (yesterday|today|tonight)'?s ", {"yesterdays", "todays", "tonights", "'s"}};
    Phrase newer{
        recencyPattern({"latest", "newest", "most recent", "current", "updated", "up to date", "up-to-date", "new"}),
        {"latest", "new", "recent", "current", "updated", "up to date", "up-to-date"}};
    // Stands in for newer when "new" belongs to a proper name, so that the name keeps its word.
    Phrase newerWithoutNew{
        recencyPattern({"latest", "newest", "most recent", "current", "updated", "up to date", "up-to-date"}),
        {"latest", "newest", "recent", "current", "updated", "up to date", "up-to-date"}};
    Phrase older{recencyPattern({"oldest", "original", "earliest", "first version", "old"}),
                 {"old", "original", "earliest", "first version"}};
    Phrase olderWithoutOld{recencyPattern({"oldest", "original", "earliest", "first version"}),
                           {"oldest", "original", "earliest", "first version"}};
    Phrase future{
        " (?:for |in |on )?(?:next|this coming|the coming) (?:week|month|year|weekend|monday|tuesday"
        "|wednesday|thursday|friday|saturday|sunday|summer|winter|autumn|spring) ",
        {"next ", "coming "}};
    Phrase quarter{" (?:for |in |from |of )?(?:the )?(march|june|september|december) (?:quarter|qtr|q) ",
                   {" quarter ", " qtr ", " q "}};
    // Also holds the words "last year", so it must be tried before lastYear, which would close the
    // window at the end of that year.
    Phrase wholeYearUntilNow{" for (?:[a-z]+ )?last year ", {" last year "}};
    Phrase christmas{
        " (?:at |from |over |on |during |last |this )?(?:the )?(?:christmas|xmas)"
        "(?: day| eve| holidays?| break)? ",
        {"christmas", "xmas"}};
    Phrase today{" (?:this morning|this afternoon|this evening|tonight|today|earlier today) ",
                 {"morning", "afternoon", "evening", "tonight", "today"}};
    Phrase yesterday{" (?:yesterday|last night) ", {"yesterday", "last night"}};
    // Shares wording with lastUnits and unitsAgo, and is tried first: "last few days" gets seven
    // days here, where lastUnits would count "few" as three.
    Phrase thisWeek{
        " (?:this week|past week|last few days|past few days|(?:a )?(?:few|couple of) days ago"
        "|the other day) ",
        {"week", "days", "other day"}};
    Phrase lastWeek{" last week ", {" last week "}};
    // The pattern bounds the day to 0 to 31 but does not check that the month has it. For "31" the
    // first alternative takes the 3, fails on the 1 and gives way to 3[01].
    Phrase dayMonth{
        " (?:on |from )?(?:the )?([12]?[0-9]|3[01])(?:st|nd|rd|th)? (?:of )?(january|february|march"
        "|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|jun|jul|aug"
        "|sep|sept|oct|nov|dec)(?: ((?:19|20)\\d\\d))? ",
        digits};
    // The blank required after the day keeps "march 2024" from being read as the 20th of March.
    Phrase monthDay{
        " (?:on |from )?(january|february|march|april|may|june|july|august|september|october|november"
        "|december|jan|feb|mar|apr|jun|jul|aug|sep|sept|oct|nov|dec) ([12]?[0-9]|3[01])"
        "(?:st|nd|rd|th)?(?: ((?:19|20)\\d\\d))? ",
        digits};
    Phrase weekday{
        " (?:on |from |last |this past |this )?(sunday|monday|tuesday|wednesday|thursday|friday"
        "|saturday)(?:'?s)? ",
        {"day"}};
    // Reads "end of last year" and "mid-year" alike. It comes before lastYear, which would
    // otherwise take the last two words and lose the part.
    Phrase partOfYear{
        " (?:in |from |at |around |during )?(?:the )?(middle|mid|end|start|beginning)(?: of)?"
        "(?: the)?(?: (last|this))?(?: |-)?year ",
        {"year "}};
    // A count is required, so "last week" and "last month" do not match and are left to their own
    // rules.
    Phrase lastUnits{
        " (?:within |in |over |during |from |since )?(?:the )?(?:last|past) (a|an|one|two|three|four"
        "|five|six|seven|eight|nine|ten|few|couple of|couple|\\d+) (day|week|month|year)s? ",
        {"last ", "past "}};
    Phrase unitsAgo{
        " (a|an|one|two|three|four|five|six|seven|eight|nine|ten|few|couple of|couple|\\d+)"
        " (day|week|month|year)s? ago ",
        {" ago "}};
    Phrase lastMonth{" last month ", {" last month "}};
    Phrase season{
        " (?:(last|this|in|from|during|over) )?(?:the )?(summer|winter|autumn|fall|spring)"
        "(?: holidays?)? ",
        {"summer", "winter", "autumn", "fall", "spring"}};
    // Used only by season(), once the season is cut, to pick up a year named beside it.
    Phrase seasonYear{" (?:this|last) year ", {" year "}};
    Phrase thisYear{" this year ", {" this year "}};
    Phrase lastYear{" last year ", {" last year "}};
    // Tried after unitsAgo, so "three years ago" is read with its count and only a bare "years
    // ago" means long ago.
    Phrase longAgo{" (?:ages ago|years ago|a long time ago|long ago|older) ", {" ago ", " older "}};
    Phrase year{" (?:in|from|during|back in) ((?:19|20)\\d\\d) ", {" 19", " 20"}};
    // "may" is also a verb, so the lookbehinds accept it only after "in" or "last": "in may" is a
    // month, "files that may help" is not.
    Phrase month{
        " (?:in |from |during |last |back in )?(january|february|march|april|june|july|august|september"
        "|october|november|december|(?<= in )may|(?<= last )may)(?: ((?:19|20)\\d\\d))? ",
        {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"}};
    // "most recent" does not arrive here: readRecency has cut it already as a wish for the newest
    // file.
    Phrase recently{" (?:this month|past month|recent|recently|lately) ",
                    {" this month ", " past month ", "recent", "lately"}};
};

// Built on the first call, which the language makes safe between threads, and not destroyed, so it
// stays usable while the program exits.
const Patterns& patterns() {
    static const auto& compiled = *new Patterns();
    return compiled;
}

struct CountWord {
    std::string_view word;
    int64_t value;
};
// Every count word in the lastUnits and unitsAgo patterns needs an entry here; one without would
// count as 1.
constexpr CountWord countWords[] = {
    {"a", 1},     {"an", 1},    {"one", 1},  {"two", 2},  {"three", 3}, {"four", 4},      {"five", 5},   {"six", 6},
    {"seven", 7}, {"eight", 8}, {"nine", 9}, {"ten", 10}, {"few", 3},   {"couple of", 2}, {"couple", 2},
};
constexpr std::string_view englishNumbers[] = {"two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};

// The count word's value, else the word as a decimal integer, else 1.
int64_t countOf(std::string_view word) {
    for (const CountWord& entry : countWords)
        if (entry.word == word) return entry.value;
    // The end check refuses a word that is only partly digits. A number too large for 64 bits
    // fails as well and counts as 1.
    int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error == std::errc() && end == word.data() + word.size()) return value;
    return 1;
}

// Months and years are average lengths, so "two months" is 60.8 days and not two calendar months.
// An unlisted unit counts as a day.
double unitDays(std::string_view unit) {
    if (unit == "week") return 7;
    if (unit == "month") return 30.4;
    if (unit == "year") return 365.25;
    return 1;
}

// "" for one, the English word and a blank up to ten, else the digits and a blank.
std::string countText(int64_t n) {
    // The empty text gives "the last week" rather than "the last one week"; 3 gives "three " and
    // 12 gives "12 ".
    if (n == 1) return "";
    if (n >= 2 && n <= 10) return std::string(englishNumbers[n - 2]) + " ";
    return std::to_string(n) + " ";
}

std::string pluralEnding(int64_t n) { return n == 1 ? "" : "s"; }

bool contains(const std::optional<std::vector<std::string>>& words, std::string_view word) {
    return words && std::find(words->begin(), words->end(), word) != words->end();
}

class Reader {
public:
    // The two flags are taken from the whole text here, before any phrase is cut; read later, they
    // would miss the words already removed. The patterns start and end with a blank, so the text
    // needs one at both ends for a phrase there to match.
    Reader(std::string& text, SearchPlan& plan, double now)
        : text_(text),
          plan_(plan),
          now_(now),
          namesMonthOrYear_(DateRanges::namesMonthOrYear(text)),
          namesYear_(hasYearWord(text)) {}

    void read() {
        // Comes first because the later patterns expect the bare form: "next year's" becomes "next
        // year", which the future phrase can then cut.
        rewritePossessives();
        readRecency();
        // The result is dropped on purpose: a coming time sets no window. Cutting it still
        // matters, because the "monday" of "next monday" would otherwise be read by weekday().
        take(patterns().future);
        readPhrase();
    }

private:
    static bool hasYearWord(std::string_view text) {
        const std::vector<std::string_view> words = splitAtSpaces(text);
        return std::any_of(words.begin(), words.end(), [](std::string_view word) { return DateRanges::year(word); });
    }

    // The captures of the first match; the phrase itself is cut out of the text, leaving one blank.
    std::optional<Captures> take(const Phrase& phrase) {
        // This test also guards the dereference below, as it fails for a phrase without a compiled
        // regex.
        if (!phrase.mayMatch(text_)) return std::nullopt;
        return DateRanges::match(text_, *phrase.regex);
    }

    // Replaces all five time fields, so an absent argument clears what was there. The window
    // (after, before) is the wide range, the core the period actually meant. dateWords is touched
    // only for a long core in a text that names a month or year: a month has at least 28 days and
    // passes the 20-day limit, a week does not.
    void set(std::optional<double> after, std::optional<double> before, std::optional<Core> core, std::string label) {
        plan_.after = after;
        plan_.before = before;
        plan_.coreAfter = core ? std::optional(core->first) : std::nullopt;
        plan_.coreBefore = core ? std::optional(core->second) : std::nullopt;
        plan_.timeLabel = std::move(label);
        if (namesMonthOrYear_ && core && core->second - core->first >= dateWordsMinimumCore) {
            std::vector<std::string> words = DateRanges::nameWords(core->first, core->second, namesYear_);
            plan_.dateWords = words.empty() ? std::nullopt : std::optional(std::move(words));
        }
    }

    // Answers false for a period that could not be worked out and leaves the plan as it was, so a
    // rule can return this result directly.
    bool set(const std::optional<CalendarPeriods::Period>& period) {
        if (!period) return false;
        set(period->after, period->before, Core{period->coreStart, period->coreEnd}, period->label);
        return true;
    }

    void rewritePossessives() {
        const Patterns& all = patterns();
        // The groups are put back without the ending: " last year's budget " becomes " last year
        // budget ".
        if (all.possessivePeriod.mayMatch(text_)) text_ = all.possessivePeriod.regex->replaceAll(text_, " $1 $2 ");
        if (all.possessiveDay.mayMatch(text_)) text_ = all.possessiveDay.regex->replaceAll(text_, " $1 ");
    }

    void readRecency() {
        const Patterns& all = patterns();
        // Relies on names_proper being filled before the time is read.
        const bool properNew = contains(plan_.names_proper, "new");
        const bool properOld = contains(plan_.names_proper, "old");
        // Newest wins when both are asked for, and the word for oldest then stays in the text.
        if (take(properNew ? all.newerWithoutNew : all.newer)) plan_.recency = "newest";
        else if (take(properOld ? all.olderWithoutOld : all.older)) plan_.recency = "oldest";
    }

    // The start of now's day, worked out only by the rules that need it.
    double startOfToday() const { return Calendar::startOfDay(now_); }

    std::optional<double> startOfThisYear() const { return Calendar::date(Calendar::components(now_).year, 1, 1); }

    // Steps by a calendar year, so a leap year does not shift the date off 1 January.
    std::optional<double> startOfLastYear() const {
        const std::optional<double> thisYear = startOfThisYear();
        return thisYear ? Calendar::adding(*thisYear, Calendar::Unit::year, -1) : std::nullopt;
    }

    // The rules in order. Each answers whether it wrote the plan; one whose phrase was found but
    // whose dates do not work out has still cut the phrase, and the next rule is tried.
    void readPhrase() {
        // The first rule that writes ends the reading, so one time phrase counts for each
        // description. Narrow phrases stand before the wider ones that share their words, such as
        // oneDay before month and partOfYear before lastYear; keep that when adding or moving a
        // rule.
        constexpr bool (Reader::*rules[])() = {
            &Reader::datePhrase, &Reader::quarter,   &Reader::wholeYearUntilNow, &Reader::christmas, &Reader::today,
            &Reader::yesterday,  &Reader::thisWeek,  &Reader::lastWeek,          &Reader::oneDay,    &Reader::weekday,
            &Reader::partOfYear, &Reader::lastUnits, &Reader::unitsAgo,          &Reader::lastMonth, &Reader::season,
            &Reader::thisYear,   &Reader::lastYear,  &Reader::longAgo,           &Reader::year,      &Reader::month,
            &Reader::recently,
        };
        for (const auto rule : rules)
            if ((this->*rule)()) return;
    }

    bool datePhrase() {
        // Has the first say: a date found here keeps all the phrase rules below from running.
        std::optional<DateRanges::Found> found = DateRanges::read(text_, now_);
        if (!found) return false;
        set(found->after, found->before, found->core, std::move(found->label));
        return true;
    }

    bool quarter() {
        const auto words = take(patterns().quarter);
        return words && set(CalendarPeriods::quarter((*words)[1], now_));
    }

    // The core runs from 1 January of last year to now, with 31 days of margin before it and no
    // upper bound. On 10 May 2024 the core starts on 1 January 2023 and the window on 1 December
    // 2022.
    bool wholeYearUntilNow() {
        if (!take(patterns().wholeYearUntilNow)) return false;
        const std::optional<double> lastYearStart = startOfLastYear();
        if (!lastYearStart) return false;
        set(*lastYearStart - 31 * D, std::nullopt, Core{*lastYearStart, now_}, "from last year on");
        return true;
    }

    bool christmas() {
        // "xmas" also comes back as "christmas", and the word is put back even when no dates are
        // found.
        if (!take(patterns().christmas)) return false;
        // The word stays a name word: files are often named after the holiday.
        text_ += " christmas ";
        return set(CalendarPeriods::christmas(now_));
    }

    // At 15:00 the window opens at 15:00 yesterday, so "today" is a rolling day rather than one
    // cut off at midnight.
    bool today() {
        if (!take(patterns().today)) return false;
        // On a 25-hour day the last 24 hours may begin after midnight; the window keeps all of today.
        set(std::min(now_ - D, startOfToday()), std::nullopt, std::nullopt, "changed in the last day");
        return true;
    }

    // The window has no end, so files changed today count too. The start is brought to the start
    // of its day again, because a clock change at midnight can leave the step back off that point.
    bool yesterday() {
        if (!take(patterns().yesterday)) return false;
        // Yesterday begins one calendar day before today, which is not 86,400 s across a clock change.
        const std::optional<double> start = Calendar::adding(startOfToday(), Calendar::Unit::day, -1);
        if (!start) return false;
        set(Calendar::startOfDay(*start), std::nullopt, std::nullopt, "changed since yesterday");
        return true;
    }

    // A rolling seven days before today's midnight, also for "this week", so early in a week the
    // window is not nearly empty.
    bool thisWeek() {
        if (!take(patterns().thisWeek)) return false;
        set(startOfToday() - 7 * D, std::nullopt, std::nullopt, "changed in the last week");
        return true;
    }

    bool lastWeek() {
        if (!take(patterns().lastWeek)) return false;
        // The core is the calendar week before this one. Its start lies at most 13 days before
        // today, so the 14-day window holds it. Without a week interval, the seven days before
        // today stand in for the start of this week.
        const std::optional<std::pair<double, double>> week = Calendar::interval(Calendar::Unit::week, now_);
        const double today = startOfToday();
        const double weekStart = week ? week->first : today - 7 * D;
        const std::optional<double> previous = Calendar::adding(weekStart, Calendar::Unit::day, -7);
        if (!previous) return false;
        set(today - 14 * D, std::nullopt, Core{Calendar::startOfDay(*previous), weekStart},
            "changed in the last two weeks");
        return true;
    }

    // "the 3rd of march 2024", else "march 3rd 2024".
    bool oneDay() {
        if (const auto words = take(patterns().dayMonth))
            return set(CalendarPeriods::oneDay((*words)[1], (*words)[2], (*words)[3], now_));
        // Here the month is captured before the day, so the first two arguments change places.
        const auto words = take(patterns().monthDay);
        return words && set(CalendarPeriods::oneDay((*words)[2], (*words)[1], (*words)[3], now_));
    }

    // The word before the day is matched but not captured, so "last monday" and "on monday" are
    // read the same.
    bool weekday() {
        const auto words = take(patterns().weekday);
        return words && set(CalendarPeriods::weekday((*words)[1], now_));
    }

    bool partOfYear() {
        const auto words = take(patterns().partOfYear);
        return words && set(CalendarPeriods::partOfYear((*words)[1], (*words)[2], now_));
    }

    bool lastUnits() {
        const auto words = take(patterns().lastUnits);
        if (!words) return false;
        const int64_t n = countOf((*words)[1]);
        const std::string& unit = (*words)[2];
        // Multiplied as a double, so a huge count cannot overflow an integer. One more day is
        // taken off as margin: "last 3 weeks" gives 21 days and opens 22 days before today's
        // midnight.
        const double days = static_cast<double>(n) * unitDays(unit);
        const double after = startOfToday() - days * D - D;
        // A count that reaches past the calendar's first year names no time; the next rule reads on.
        if (!Calendar::isRepresentable(after)) return false;
        set(after, std::nullopt, std::nullopt, "changed in the last " + countText(n) + unit + pluralEnding(n));
        return true;
    }

    bool unitsAgo() {
        const auto words = take(patterns().unitsAgo);
        if (!words) return false;
        const int64_t n = countOf((*words)[1]);
        const std::string& unit = (*words)[2];
        // The window widens with the distance, as such phrases are rough. "two weeks ago" has a
        // span of 14 days and reaches from 24 days ago (21 + 3) to 6 days ago (7 - 1).
        const double span = unitDays(unit) * static_cast<double>(n) * D;
        std::string count = n == 1 ? "a" : countText(n);
        // countText ends in a blank and the label adds its own; "a" has none to remove.
        if (count.ends_with(' ')) count.pop_back();
        const double after = now_ - 1.5 * span - 3 * D;
        if (!Calendar::isRepresentable(after)) return false;
        set(after, now_ - 0.5 * span + D, std::nullopt, "from about " + count + " " + unit + pluralEnding(n) + " ago");
        return true;
    }

    bool lastMonth() {
        if (!take(patterns().lastMonth)) return false;
        // Stepping from the first of the month avoids days the month before lacks. On 31 March
        // 2024 the core is 1 February to 1 March, and a week of margin makes the window 25 January
        // to 8 March.
        const Calendar::Components parts = Calendar::components(now_);
        const std::optional<double> thisMonthStart = Calendar::date(parts.year, parts.month, 1);
        const std::optional<double> start =
            thisMonthStart ? Calendar::adding(*thisMonthStart, Calendar::Unit::month, -1) : std::nullopt;
        const std::optional<double> end = start ? Calendar::adding(*start, Calendar::Unit::month, 1) : std::nullopt;
        if (!end) return false;
        set(*start - 7 * D, *end + 7 * D, Core{*start, *end}, "from last month");
        return true;
    }

    bool season() {
        const auto words = take(patterns().season);
        if (!words) return false;
        std::optional<std::string> yearPhrase;
        // In "summer last year" the season is already cut, leaving " last year ". Element 0 is the
        // whole match with its blanks, hence the trimming. Taking the year here also removes it
        // from the text.
        if (const auto year = take(patterns().seasonYear)) yearPhrase = trimmed((*year)[0]);
        return set(CalendarPeriods::season((*words)[1], (*words)[2], yearPhrase, now_));
    }

    bool thisYear() {
        if (!take(patterns().thisYear)) return false;
        const std::optional<double> start = startOfThisYear();
        if (!start) return false;
        set(*start, std::nullopt, std::nullopt, "changed this year");
        return true;
    }

    // The core is the whole calendar year with 31 days of margin on both sides: in 2024 the window
    // runs from 1 December 2022 to 1 February 2024.
    bool lastYear() {
        if (!take(patterns().lastYear)) return false;
        const std::optional<double> thisYearStart = startOfThisYear();
        const std::optional<double> lastYearStart = startOfLastYear();
        if (!thisYearStart || !lastYearStart) return false;
        set(*lastYearStart - 31 * D, *thisYearStart + 31 * D, Core{*lastYearStart, *thisYearStart}, "from last year");
        return true;
    }

    // The only rule here that sets just an upper bound: anything older than 730 days fits, however
    // old.
    bool longAgo() {
        if (!take(patterns().longAgo)) return false;
        set(std::nullopt, now_ - 730 * D, std::nullopt, "older than two years");
        return true;
    }

    // The year is written out in full, so the moment of the search plays no part.
    bool year() {
        const auto words = take(patterns().year);
        return words && set(CalendarPeriods::year((*words)[1]));
    }

    bool month() {
        const auto words = take(patterns().month);
        return words && set(CalendarPeriods::month((*words)[1], (*words)[2], now_));
    }

    // "this month" is also read as a rolling 31 days, so on the 1st it still reaches back into the
    // month before.
    bool recently() {
        if (!take(patterns().recently)) return false;
        set(startOfToday() - 31 * D, std::nullopt, std::nullopt, "changed in the last month");
        return true;
    }

    static std::string trimmed(std::string_view phrase) {
        while (phrase.starts_with(' ')) phrase.remove_prefix(1);
        while (phrase.ends_with(' ')) phrase.remove_suffix(1);
        return std::string(phrase);
    }

    // Both are the caller's objects, changed in place, and must outlive the reader.
    std::string& text_;
    SearchPlan& plan_;
    const double now_;
    const bool namesMonthOrYear_;
    const bool namesYear_;
};

}  // namespace

// The text comes back without the phrases that were read, even one whose dates did not work out.
// Without any time phrase the plan keeps its values.
void parseTime(std::string& text, SearchPlan& plan, double now) { Reader(text, plan, now).read(); }

}  // namespace zarvo::DescriptionParser
