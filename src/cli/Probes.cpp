/*
 * Runs single stages of the search on texts given by the caller and prints what came out, with
 * timings. `queries`, `describe` and `compare` first load the saved index into the shared model
 * and answer 1 if that fails; a single text that fails is passed over or reported, and the loop
 * goes on. `describe` goes from a description to a plan to results, while `compare` sets the
 * Standard results against those of a plan refined by the model. `ask` and `languages` do not
 * touch the index. Model calls are made through `await_`, which hands their result back to the
 * calling code.
 */
#include "cli/Probes.h"

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/DevModeSteps.h"
#include "cli/ReportFormat.h"
#include "app/AppModel.h"
#include "languages/LanguageStore.h"
#include "models/AIModelChoice.h"
#include "models/LanguageModel.h"
#include "models/LlamaModel.h"
#include "models/AISearchError.h"
#include "models/BestGuesses.h"
#include "models/Refinement.h"
#include "plansearch/RulesPlan.h"
#include "platform/BlockingBridge.h"
#include "platform/Cancellation.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Expected.h"

namespace zarvo::Probes {

using DevModes::Clock;
using DevModes::secondsSince;

namespace {

void printPaths(const std::vector<int32_t>& ids, size_t max, AppModel& model) {
    for (const std::string& path : DevModes::pathsOf(ids, max, model)) Report::printLine("   " + path);
}

// One line of JSON, or "?" when the plan cannot be written as JSON.
std::string planJson(const SearchPlan& plan) {
    // dump() throws when a string in the plan is not valid UTF-8; the report then goes on with a
    // placeholder.
    try {
        return plan.encode().dump();
    } catch (const std::exception&) {
        return "?";
    }
}

}  // namespace

int queries(const std::vector<std::string>& texts) {
    AppModel& model = AppModel::shared();
    if (!DevModes::loadSavedIndex(model)) return 1;
    for (const std::string& text : texts) {
        const auto start = Clock::now();
        const auto result = DevModes::nameSearch(text, model);
        if (!result) continue;
        // The count covers the whole result, though at most 12 paths are listed below it.
        Report::printLine("\n== %@  (%d results, %.3f s)", {text, result->first.size(), secondsSince(start)});
        if (result->second) Report::printLine("   hint: " + *result->second);
        printPaths(result->first, 12, model);
    }
    return 0;
}

// Plans each description with the model, searches with that plan and prints plan, hint and the
// first 8 paths.
int describe(const std::vector<std::string>& descriptions) {
    AppModel& model = AppModel::shared();
    if (!DevModes::loadSavedIndex(model)) return 1;
    for (const std::string& description : descriptions) {
        const auto start = Clock::now();
        // The error is turned into a value inside the callable, so a description that cannot be
        // planned prints its error and the next one still gets its turn.
        const Expected<SearchPlan> planned = await_([&description, &model]() -> Expected<SearchPlan> {
            try {
                return AISearch::plan(description, model.reader());
            } catch (const AISearchError& error) {
                return Failure{error.errorDescription()};
            }
        });
        // Taken before the search, so the report can show the model's time apart from the total.
        const double planning = secondsSince(start);
        if (!planned) {
            Report::printLine("\n== " + description + "\n   error: " + planned.error());
            continue;
        }
        const SearchPlan& plan = *planned;
        const std::string json = planJson(plan);
        const auto result = DevModes::planSearch(plan, model);
        if (!result) continue;
        Report::printLine("\n== %@  (model %.2f s, %d results, %.2f s total)",
                          {description, planning, result->first.size(), secondsSince(start)});
        Report::printLine("   plan: " + json);
        Report::printLine("   hint: " + result->second);
        printPaths(result->first, 8, model);
    }
    // Stopped once, after the last description, so that the descriptions can share a running
    // model.
    LlamaModel::shared().stop();
    return 0;
}

// For each description, runs the Standard search, then the rules' plan refined by the model, and
// reports what the model added, where it ranks and which results the model picks.
int compare(const std::vector<std::string>& descriptions) {
    AppModel& model = AppModel::shared();
    if (!DevModes::loadSavedIndex(model)) return 1;
    const StopToken never;
    for (const std::string& description : descriptions) {
        const auto standard = DevModes::standardSearch(description, model);
        // Without a Standard result the list is empty, and each AI result then counts as found
        // only by AI.
        const std::vector<int32_t> standardIds = standard ? standard->first : std::vector<int32_t>{};
        // The plan made by the rules is the starting point that `refine` receives along with the
        // description.
        const SearchPlan rules = AISearch::rulesPlan(description, model.reader(), DevModes::secondsSince1970());
        auto start = Clock::now();
        const std::optional<SearchPlan> refined =
            await_([&rules, &description] { return AISearch::refine(rules, description); });
        const double modelSeconds = secondsSince(start);
        Report::printLine("\n== " + description);
        // With no refined plan there is nothing to compare, so the search and the pick are
        // skipped.
        if (!refined) {
            Report::printLine("   model added nothing (%.1f s); Standard %d results",
                              {modelSeconds, standardIds.size()});
            continue;
        }

        const auto run = DevModes::planSearch(*refined, model);
        const std::vector<int32_t> aiIds = run ? run->first : std::vector<int32_t>{};
        const std::set<int32_t> standardSet(standardIds.begin(), standardIds.end());
        std::vector<int32_t> aiOnly;
        std::optional<size_t> firstOnly;
        for (size_t i = 0; i < aiIds.size(); ++i) {
            if (standardSet.contains(aiIds[i])) continue;
            // Positions count from 1 in the AI ranking: for AI results 7, 3, 9 and Standard
            // results 7, 9, only 3 is new and its position is 2.
            if (!firstOnly) firstOnly = i + 1;
            aiOnly.push_back(aiIds[i]);
        }
        Report::printLine("   model %.1f s, words: %@",
                          {modelSeconds, DevModes::joined(AISearch::suggestedWords(*refined), ", ")});
        Report::printLine("   Standard " + std::to_string(standardIds.size()) + " results, AI " +
                          std::to_string(aiIds.size()) + ", only in AI: " + std::to_string(aiOnly.size()) +
                          ", first at position " + (firstOnly ? std::to_string(*firstOnly) : std::string("none")));
        // When a path to find is set, tells where it ranks among the AI results. The path must
        // match exactly, and the loop stops at the first match.
        if (const auto& wanted = DeveloperSwitches::current().find) {
            std::optional<size_t> position;
            model.read([&](const FileIndex& index) {
                for (size_t i = 0; i < aiIds.size() && !position; ++i)
                    if (index.path(aiIds[i]) == *wanted) position = i + 1;
            });
            Report::printLine("   wanted file at position " +
                              (position ? std::to_string(*position) : std::string("not found")));
        }

        // Restarted so that the time below is that of the pick alone.
        start = Clock::now();
        // The pick receives both the full AI list and the results Standard lacked. The token is
        // never stopped, so the call is not cancelled from here.
        const std::optional<std::vector<int32_t>> picked =
            await_([&] { return AISearch::pick(description, *refined, aiIds, aiOnly, model.reader(), never); });
        if (!picked) {
            Report::printLine("   model picked nothing");
        } else {
            const auto names = DevModes::namesOf(*picked, picked->size(), model);
            Report::printLine(Report::format("   model picked (%.1f s): ", {secondsSince(start)}) +
                              DevModes::joined(names, " | "));
        }
        const std::vector<int32_t> shown(aiIds.begin(), aiIds.begin() + std::min<std::ptrdiff_t>(std::ssize(aiIds), 8));
        const std::vector<std::string> names = DevModes::namesOf(shown, shown.size(), model);
        // A "+" marks a result that Standard did not have. The names are read by the position of
        // their id, so `names` must run parallel to `shown`.
        for (size_t i = 0; i < shown.size(); ++i)
            Report::printLine((standardSet.contains(shown[i]) ? "    " : "  + ") + names[i]);
    }
    return 0;
}

// Prints the reply with the time it took, or "nil" when there is none; the status is 0 either way.
int ask(const std::string& instructions, const std::string& prompt) {
    const auto start = Clock::now();
    // Linux has no on-device model: the question goes to the model chosen for AI search, which the
    // runner serves when it is a model file.
    const std::optional<std::string> reply = await_([instructions, prompt] {
        // The request runs on a thread that is joined, so that the per-thread state the HTTP
        // library leaves there is freed before the process exits; the bridge's own thread may
        // still be ending then.
        std::optional<std::string> answer;
        std::thread([&] {
            // An exception leaving a thread's function would end the process. Caught here, it
            // leaves `answer` empty, which is printed as "nil".
            try {
                const Cancellation never;
                answer = languageModel(AIModelChoice::current().kind)->ask(instructions, prompt, never);
            } catch (...) {}
        }).join();
        return answer;
    });
    Report::printLine(Report::format("(%.1f s) ", {secondsSince(start)}) + reply.value_or("nil"));
    return 0;
}

int languages() {
    // One snapshot serves the packs, the user's files and the problems, so the three lists belong
    // to the same state.
    const auto snapshot = LanguageStore::shared().snapshot();
    std::vector<std::string> codes;
    for (const auto& pack : snapshot->packs) codes.push_back(pack->code);
    Report::printLine("languages: " + DevModes::joined(codes, " "));
    for (const auto& user : snapshot->userLanguages) Report::printLine("from file: " + user.code + " " + user.file);
    for (const std::string& problem : snapshot->problems) Report::printLine("problem: " + problem);
    return 0;
}

}  // namespace zarvo::Probes
