/*
 * Builds a search plan by rules, then lets a model add to a copy of it. The time period is asked
 * for on a second thread while the calling thread asks for alternatives; the period is applied
 * first and the words are merged last. Failed questions come back as empty results, so the rules
 * plan survives them. Developer switches can stand in for the whole plan or for the alternatives,
 * or put a plain wait in place of the questions.
 */
#include "models/Refinement.h"

#include <cerrno>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <set>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "describe/DescriptionParser.h"
#include "models/AIModelChoice.h"
#include "models/AISearchError.h"
#include "models/LanguageModel.h"
#include "models/LlamaModel.h"
#include "models/ModelQuestion.h"
#include "plansearch/RulesPlan.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"

namespace zarvo::AISearch {

namespace {

// Counts the words the group already had from the rules, not just the added ones.
constexpr size_t fullGroup = 10;
constexpr size_t shortestPiece = 3;

// The whole value as a floating-point number, blanks not allowed.
std::optional<double> wholeNumber(const std::optional<std::string>& given) {
    if (!given) return std::nullopt;
    const char* text = given->c_str();
    // strtod would skip leading blanks by itself, so they are refused here. Trailing ones fail the
    // end check below: "2 " stops at the blank, not at the terminator.
    if (!*text || std::isspace(static_cast<unsigned char>(*text))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0') return std::nullopt;
    return value;
}

// The root locale keeps the result the same on every machine; under Turkish rules "I" would become
// a dotless i and miss the plan's words.
std::string lowerCased(std::string_view text) {
    icu::UnicodeString decoded = decodeUtf8(text);
    decoded.toLower(icu::Locale::getRoot());
    return toUtf8(decoded);
}

// TOVRICK_AI_ALTS: an object whose values are all lists of strings; anything else gives none.
std::optional<Alternatives> fixedAlternatives(const std::string& text) {
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so ends
    // at the next line.
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    Alternatives alternatives;
    for (const auto& [word, list] : object.items()) {
        if (!list.is_array()) return std::nullopt;
        std::vector<std::string>& words = alternatives[word];
        for (const auto& element : list) {
            if (!element.is_string()) return std::nullopt;
            words.push_back(element.get<std::string>());
        }
    }
    return alternatives;
}

// A model error, any other exception and a passed time limit all end as nothing here; the reason
// is only told in debug.
std::optional<Alternatives> askedAlternatives(const std::vector<std::string>& words, const std::string& description,
                                              const AIModelChoice::Kind& kind, double limit) {
    Expected<Alternatives> asked = askWithin(
        limit, languageModel(kind), [words, description](LanguageModel& model, const Cancellation& cancellation) {
            return model.alternatives(words, description, cancellation);
        });
    if (!asked) {
        tellUnanswered("alternatives", asked.error());
        return std::nullopt;
    }
    return std::move(*asked);
}

// Runs inside reading.get() when no thread could be started, so refine collects the period the
// same way in both cases.
std::optional<AIPrompt::Period> noPeriod() { return std::nullopt; }

}  // namespace

// The three test switches are looked at first and need neither an available model nor the absence
// of aiNoModel. In every case a plan without name groups is left alone.
bool willRefine(const SearchPlan& plan) {
    const DeveloperSwitches& switches = DeveloperSwitches::current();
    if (switches.aiSlow || switches.aiAlts || switches.aiTime) return !plan.names.empty();
    if (plan.names.empty()) return false;
    if (!AIModelChoice::current().availability()) return false;
    return !switches.aiNoModel && !switches.aiPlan;
}

bool canCheck() {
    return Settings::d().getBool(SettingsKey::aiSearch) && AIModelChoice::current().availability() &&
           !DeveloperSwitches::current().aiNoModel;
}

// Only a model chosen as a file has a runner to load. Under aiPlan there is nothing to prepare,
// since plan returns the fixed plan without asking a model.
void warmUp() {
    if (!Settings::d().getBool(SettingsKey::aiSearch) || DeveloperSwitches::current().aiPlan) return;
    const AIModelChoice choice = AIModelChoice::current();
    const auto* file = std::get_if<AIModelChoice::File>(&choice.kind);
    if (!file || !choice.availability()) return;
    LlamaModel::shared().warmUp(file->path);
}

SearchPlan plan(const std::string& description, IndexReader reader, const ModelLimits& limits) {
    if (const auto& fixed = DeveloperSwitches::current().aiPlan) {
        std::optional<SearchPlan> read = AIPrompt::parsePlan(*fixed);
        if (!read) throw AISearchError::badReply();
        return std::move(*read);
    }
    SearchPlan rules = rulesPlan(description, reader);
    std::optional<SearchPlan> refined = refine(rules, description, limits);
    // refine works on its own copy, so rules is still whole and can be moved out when nothing came
    // back.
    return refined ? std::move(*refined) : std::move(rules);
}

std::optional<SearchPlan> refine(const SearchPlan& rules, const std::string& description, const ModelLimits& limits) {
    if (!willRefine(rules)) return std::nullopt;
    if (const std::optional<double> slow = wholeNumber(DeveloperSwitches::current().aiSlow)) {
        // Zero, negative and NaN values become no wait, and large ones are cut to the longest
        // limit: "-3" waits 0 s. The wait takes the place of the model questions, and the rules
        // plan stands afterwards.
        const double wait = *slow > 0 ? std::min(*slow, longestTimeLimit) : 0.0;
        withTimeLimit(limits.slowWait,
                      [wait](const Cancellation& cancellation) { return cancellation.sleepFor(zarvo::seconds(wait)); });
        return std::nullopt;
    }

    SearchPlan refined = rules;
    // Taken before the merge, which only appends: groups of 3 and 1 words give {3, 1}, and
    // whatever lies beyond those counts later came from the model.
    if (!refined.own) {
        std::vector<int64_t> own;
        for (const auto& group : refined.names) own.push_back(static_cast<int64_t>(group.size()));
        refined.own = std::move(own);
    }
    std::vector<std::string> asked;
    bool askedTimeWord = false;
    for (const auto& group : refined.names) {
        if (group.empty()) continue;
        // The first word stands for its group. mergeAlternatives looks the answer up under the
        // same word, so the two must keep agreeing.
        asked.push_back(group.front());
        askedTimeWord = askedTimeWord || AIPrompt::timeWords().contains(group.front());
    }
    // Once the rules have found a bound, the model is asked about time only if a time word also
    // leads one of the name groups.
    const bool askTime = AIPrompt::mentionsTime(description) && (askedTimeWord || (!refined.after && !refined.before));
    const AIModelChoice::Kind kind = AIModelChoice::current().kind;

    std::future<std::optional<AIPrompt::Period>> reading;
    if (askTime) {
        try {
            // Started before the alternatives are asked for, so the two waits overlap instead of
            // adding up. The task has its own copies of what it needs.
            reading = std::async(std::launch::async, [description, kind, limit = limits.timePhrase] {
                return AIPrompt::readTime(description, kind, limit);
            });
        } catch (const std::system_error&) {
            reading = std::async(std::launch::deferred, noPeriod);  // no thread for it: no period
        }
    }

    std::optional<Alternatives> alternatives;
    if (const auto& fixed = DeveloperSwitches::current().aiAlts) alternatives = fixedAlternatives(*fixed);
    else if (DeveloperSwitches::current().aiTime) alternatives = Alternatives{};
    else alternatives = askedAlternatives(asked, description, kind, limits.alternatives);

    if (askTime) {
        if (const std::optional<AIPrompt::Period> period = reading.get()) {
            // A bound the rules did not find is infinite and so excludes nothing. With after at
            // 100 and no before, a period from 120 to 150 is applied and one from 90 to 150 is
            // dropped.
            const double lo = refined.after.value_or(-std::numeric_limits<double>::infinity());
            const double hi = refined.before.value_or(std::numeric_limits<double>::infinity());
            // A period outside the window the rules already read is the model's mistake.
            if (period->from >= lo && period->to <= hi) AIPrompt::apply(*period, refined);
        }
    }

    if (!alternatives) {
        // Once time was asked about, the copy is returned whether or not a period was applied to
        // it.
        if (askTime) return refined;
        return std::nullopt;
    }
    mergeAlternatives(refined, *alternatives);
    return refined;
}

void mergeAlternatives(SearchPlan& plan, const Alternatives& alternatives) {
    std::set<std::string, std::less<>> proper;
    if (plan.names_proper)
        for (const std::string& word : *plan.names_proper) proper.insert(normalisedLower(word));

    for (size_t m = 0; m < plan.names.size(); ++m) {
        std::vector<std::string>& group = plan.names[m];
        if (group.empty()) continue;
        // Rebuilt for each group so that it includes words just added to earlier ones: a word
        // offered for two groups goes to the first that takes it and is refused by the second.
        std::set<std::string, std::less<>> others;
        for (size_t other = 0; other < plan.names.size(); ++other)
            if (other != m) others.insert(plan.names[other].begin(), plan.names[other].end());

        const std::string word = group.front();
        if (proper.contains(word) || !DescriptionParser::nicknames(word).empty()) continue;
        const auto list = alternatives.find(word);
        if (list == alternatives.end()) continue;
        for (const std::string& alternative : list->second) {
            const std::string lower = lowerCased(alternative);
            // Splits at everything but letters and digits: "e-mail" gives "e", which is too short,
            // and "mail", which goes on to the word checks.
            for (std::string_view piece : categoryRuns(lower, U_GC_L_MASK | U_GC_N_MASK)) {
                if (characterCount(piece) < shortestPiece || DescriptionParser::stopWords().contains(piece) ||
                    DescriptionParser::kindWords().contains(piece) || others.contains(piece))
                    continue;
                for (const std::string& form : DescriptionParser::variants(piece)) {
                    const bool inGroup = std::find(group.begin(), group.end(), form) != group.end();
                    // Room is checked for each form, so a group of 9 takes one more and the
                    // remaining forms are dropped. A group that is already longer is not cut.
                    if (!inGroup && !others.contains(form) && group.size() < fullGroup) group.push_back(form);
                }
            }
        }
    }
}

}  // namespace zarvo::AISearch
