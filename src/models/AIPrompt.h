#pragma once
// What the language models are told and how their answers are read: the word-alternatives exchange
// that both model back ends send in the same words, a whole search plan read from JSON text, and
// the reading of a time phrase into a range of days. Apart from readTime, which asks a model, every
// function is pure: text in, value out, and an unreadable input gives an absent result.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "describe/SearchPlan.h"
#include "languages/WordTables.h"
#include "models/AIModelChoice.h"
#include "models/TimeLimit.h"

namespace zarvo {

// For each lower-case word, the other words a model suggested.
using Alternatives = std::map<std::string, std::vector<std::string>>;

namespace AIPrompt {

// The text from the first "{" to the last "}", both included, where a model's JSON answer is looked
// for; nothing when either is missing or they come in the wrong order.
std::optional<std::string_view> braced(std::string_view text);

// The system text of the alternatives exchange.
extern const std::string_view alternativesInstructions;

// "Description: <description>\nWords: <words joined with ", ">".
std::string request(const std::vector<std::string>& words, std::string_view description);

// The JSON schema of the answer: an object with one list of at most 4 strings for each word, every
// word required (in the given order, duplicates kept).
nlohmann::json schema(const std::vector<std::string>& words);

// The one JSON object between the answer's first "{" and its last "}", whatever surrounds it: each
// key lower-cased with its string elements as they stand (a value that is not a list gives an
// empty list). When two keys lower-case to the same word, the later one in the answer holds.
std::optional<Alternatives> parse(std::string_view answer);

// The search plan written between the text's first "{" and its last "}"; nothing when it is not one.
std::optional<SearchPlan> parsePlan(std::string_view text);

// A model's reading of when a file is from: whole days from `from` to `to` (each the start of its
// day, `to` no later than the moment of reading), and the description's words that speak only of
// that time, normalised.
struct Period {
    double from = 0;
    double to = 0;
    std::vector<std::string> words;
};

// Words that suggest a description speaks of time though the fixed rules may not read it.
const DescriptionParser::WordSet& timeWords();

// Whether the description seems to say when the file is from: a time word, a year from 1970 to
// 2099, or a rule word that names a month or a year.
bool mentionsTime(std::string_view description);

// The system text of the time reading, for the moment `now` (seconds since 1970): today's date,
// this year and last year, and the user's country.
std::string timeInstructions(double now);

// Reads the model's answer text into a period, for the moment `now`; nothing when it is unreadable,
// says null, or fails a check (from after to, from not in the past, a span of 3660 days or more,
// from not after 1970).
std::optional<Period> readTimeAnswer(std::string_view answer, double now);

// Asks the model of that kind (or takes TOVRICK_AI_TIME as its answer) when the description's file
// is from, within the limit. Never throws: a missing model, a failed call and a time-out give nothing.
std::optional<Period> readTime(const std::string& description, const AIModelChoice::Kind& kind,
                               double limitSeconds = AISearch::ModelLimits{}.timePhrase);

// Writes the period into the plan as whole days with a margin that grows with the span, and drops
// the name groups whose first word only speaks of the time (unless that would drop none or all).
void apply(const Period& period, SearchPlan& plan);

}  // namespace AIPrompt
}  // namespace zarvo
