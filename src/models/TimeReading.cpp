/*
 * Works out from a description which days a file is probably from, and narrows a search plan to
 * them. readTime puts the question to a language model, or takes the fixed answer from the
 * developer switches, and readTimeAnswer turns the reply into a period if both days can be read
 * and make sense. A failure on the way ends as an empty result. apply then writes the period into
 * the plan and drops the name groups that were about time alone, keeping the plan's other
 * per-group data in step.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "describe/DateRanges.h"
#include "describe/DescriptionParser.h"
#include "models/AIPrompt.h"
#include "models/LanguageModel.h"
#include "models/ModelQuestion.h"
#include "models/TimeLimit.h"
#include "platform/Calendar.h"
#include "platform/DeveloperSwitches.h"
#include "platform/TextPieces.h"

namespace zarvo::AIPrompt {

namespace {

// Longest span accepted, exclusive: 3660 days.
constexpr double longestSpan = 316'224'000;

// The length test comes first, so the value stays within four digits and cannot overflow. "2024"
// passes; "1969" is read as a number but falls outside the range.
bool isYearFrom1970To2099(std::string_view word) {
    if (word.size() != 4) return false;
    size_t at = word.front() == '+' || word.front() == '-' ? 1 : 0;
    if (at == word.size()) return false;
    int value = 0;
    for (; at < word.size(); ++at) {
        if (word[at] < '0' || word[at] > '9') return false;
        value = value * 10 + (word[at] - '0');
    }
    if (word.front() == '-') value = -value;
    return value >= 1970 && value <= 2099;
}

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<double> dayField(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return Calendar::readDay(found->get_ref<const std::string&>());
}

// A missing or malformed list gives no words instead of rejecting the answer, since the period is
// still useful without it. Each entry is normalised and split, so "Last year" becomes two words
// that apply can compare one at a time.
std::vector<std::string> timeOnlyWords(const nlohmann::json& object) {
    std::vector<std::string> words;
    const auto found = object.find("words");
    if (found == object.end() || !found->is_array()) return words;
    for (const auto& element : *found) {
        if (!element.is_string()) continue;
        const std::string normal = DescriptionParser::normalise(element.get_ref<const std::string&>());
        for (std::string_view piece : splitAtSpaces(normal)) words.emplace_back(piece);
    }
    return words;
}

}  // namespace

const DescriptionParser::WordSet& timeWords() {
    // Allocated once and never freed, so the reference stays valid even while the program's static
    // objects are being destroyed.
    static const auto& words = *new DescriptionParser::WordSet{
        "ago",    "since",   "before",    "after",   "during",  "around",   "between",  "until",
        "till",   "earlier", "previous",  "past",    "last",    "recent",   "recently", "weekend",
        "week",   "weeks",   "fortnight", "month",   "months",  "year",     "years",    "summer",
        "winter", "autumn",  "fall",      "spring",  "holiday", "holidays", "easter",   "christmas",
        "xmas",   "term",    "semester",  "quarter", "half",    "early",    "late",     "mid",
        "end",    "start",   "beginning", "back",    "when",    "while",    "birthday", "anniversary",
        "night",  "morning", "season",    "school",  "uni",     "eofy",     "newyear",  "nye",
    };
    return words;
}

bool mentionsTime(std::string_view description) {
    const std::string normal = DescriptionParser::normalise(description);
    for (std::string_view word : splitAtSpaces(normal)) {
        if (timeWords().contains(word) || isYearFrom1970To2099(word)) return true;
        // A month or year name counts only if it is also a rule word.
        if (DescriptionParser::isRuleWord(word) && DateRanges::namesMonthOrYear(word)) return true;
    }
    return false;
}

std::string timeInstructions(double now) {
    const int year = Calendar::components(now).year;
    std::string country = Calendar::regionName(Calendar::region());
    if (country.empty()) country = "unknown";
    return "Today is " + Calendar::fullDate(now) + ". This year is " + std::to_string(year) + "; last year is " +
           std::to_string(year - 1) +
           ". \"Last year's\" holidays or seasons are the most recent ones that have finished, which can run into "
           "this year. The person lives in " +
           country +
           ", so seasons, school terms and holidays follow that country. They describe a file they are looking "
           "for. If the description says when the file is from, give the range of days it most likely falls in, "
           "reading the words the way a person means them: \"a year or so ago\" is roughly ten to fourteen months "
           "back, \"over the holidays\" is that country's summer holidays, \"last term\" is the most recent school "
           "term, \"when the kids were sick in winter\" is the most recent winter. A file is saved on or after the "
           "day it is about. If the description says nothing about when, use null. Also list the description's "
           "words that are only about the time, so they aren't looked for in file names. Reply with JSON only: "
           "{\"from\": \"YYYY-MM-DD\" or null, \"to\": \"YYYY-MM-DD\" or null, \"words\": [ ... ]}";
}

std::optional<Period> readTimeAnswer(std::string_view answer, double now) {
    const std::optional<std::string_view> text = braced(answer);
    if (!text) return std::nullopt;
    // With exceptions turned off, broken JSON gives a discarded value, which then fails the object
    // test below.
    const nlohmann::json object = nlohmann::json::parse(*text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const std::optional<double> from = dayField(object, "from");
    const std::optional<double> to = dayField(object, "to");
    if (!from || !to) return std::nullopt;
    // Equal days are accepted as a period of one day. From 2010-01-01 to 2020-01-01 is 3652 days
    // and passes; to 2021-01-01 it is 4018 and is refused.
    if (*from > *to || *from >= now || *to - *from >= longestSpan || *from <= 0) return std::nullopt;
    // An end in the future is cut back to now, while a start in the future was refused above.
    return Period{*from, std::min(*to, now), timeOnlyWords(object)};
}

std::optional<Period> readTime(const std::string& description, const AIModelChoice::Kind& kind, double limitSeconds) {
    // The clock is read once, so the date told to the model and the one its answer is checked
    // against are the same.
    const double now = secondsNow();
    std::optional<std::string> answer;
    if (const auto& fixed = DeveloperSwitches::current().aiTime) {
        answer = *fixed;
    } else {
        Expected<std::string> asked =
            AISearch::askWithin(limitSeconds, languageModel(kind),
                                [instructions = timeInstructions(now), prompt = "Description: " + description](
                                    LanguageModel& model, const Cancellation& cancellation) {
                                    return model.ask(instructions, prompt, cancellation);
                                });
        // An unanswered question is reported here and then gives the same empty result as an
        // unusable answer.
        if (asked) answer = std::move(*asked);
        else AISearch::tellUnanswered("time", asked.error());
    }
    if (!answer) return std::nullopt;
    return readTimeAnswer(*answer, now);
}

void apply(const Period& period, SearchPlan& plan) {
    const double start = Calendar::startOfDay(period.from);
    const double lastDay = Calendar::startOfDay(period.to);
    // The end is the start of the day after the last one, so a period to 31 March runs up to
    // midnight on 1 April. The calendar does the adding because a day with a clock change is not
    // 24 hours long.
    const double end = Calendar::adding(lastDay, Calendar::Unit::day, 1).value_or(lastDay + Calendar::secondsPerDay);
    const double margin = DateRanges::margin({start, end});
    plan.after = start - margin;
    plan.before = end + margin;
    plan.coreAfter = start;
    plan.coreBefore = end;
    plan.timeLabel = "from " + DateRanges::describe(start, end);

    std::vector<size_t> kept;
    for (size_t i = 0; i < plan.names.size(); ++i) {
        const std::vector<std::string>& group = plan.names[i];
        // A group is judged by its first word alone; the other words in it do not save it.
        const bool timeOnly =
            !group.empty() && std::find(period.words.begin(), period.words.end(), group.front()) != period.words.end();
        if (!timeOnly) kept.push_back(i);
    }
    // If every group is about time, all of them stay, so the plan is not left without names. The
    // period set above holds in either case.
    if (kept.empty() || kept.size() == plan.names.size()) return;

    // The head is an index into the names, so it has to follow its group: with groups 0 and 2
    // kept, a head of 2 becomes 1, and a head of 1 is cleared. A negative head is cleared too,
    // before the cast could turn it into a huge index.
    if (plan.head) {
        const auto at =
            *plan.head < 0 ? kept.end() : std::find(kept.begin(), kept.end(), static_cast<size_t>(*plan.head));
        if (at != kept.end()) plan.head = at - kept.begin();
        else plan.head.reset();
    }
    // These entries run parallel to the names, so the same indexes are kept; the list may be
    // shorter than the names.
    if (plan.own) {
        std::vector<int64_t> own;
        for (size_t i : kept)
            if (i < plan.own->size()) own.push_back((*plan.own)[i]);
        plan.own = std::move(own);
    }
    std::vector<std::vector<std::string>> names;
    for (size_t i : kept) names.push_back(std::move(plan.names[i]));
    plan.names = std::move(names);
}

}  // namespace zarvo::AIPrompt
