/*
 * Runs lists of test searches against the saved index and prints how well the results match what
 * each test expects. Both modes load the index, then the test file, then put each description
 * through attemptWithModel and have TestSearches::place judge the ids. One scores just the first
 * best guess; the other sets the AI's full list beside that of the standard search. Each returns 1
 * when the index or the test file is missing and 0 once the run is through, however the searches
 * scored.
 */
#include "cli/Evaluation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/DevModeSteps.h"
#include "cli/ReportFormat.h"
#include "cli/TestSearches.h"
#include "app/AppModel.h"
#include "platform/BlockingBridge.h"
#include "models/AIModelChoice.h"
#include "models/BestGuesses.h"
#include "models/LlamaModel.h"
#include "platform/DeveloperSwitches.h"

namespace zarvo::Evaluation {

using DevModes::Clock;
using DevModes::secondsSince;

namespace {

// Line-buffered output and the saved index; nothing when the mode must end, with its status.
std::optional<int> begin(AppModel& model) {
    // Must come before anything is written to stdout. Line buffering lets each result show as it
    // is reached, even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!DevModes::loadSavedIndex(model)) return 1;
    return std::nullopt;
}

std::optional<TestSearches::Parsed> load(const std::string& fileName) {
    const std::string path = TestSearches::location(fileName);
    auto parsed = TestSearches::read(path);
    if (!parsed) {
        Report::printLine("No test searches at " + path);
        return std::nullopt;
    }
    // A pattern that does not compile would shrink the test set unseen.
    for (const auto& skipped : parsed->badPatterns) {
        // Goes to standard error, apart from the report; the run continues with the searches that
        // were read.
        std::fprintf(stderr, "%s:%zu: not a regular expression, line skipped: %s\n", path.c_str(), skipped.line,
                     skipped.pattern.c_str());
    }
    return parsed;
}

// What AI search makes of a description: the refined plan's results, their hint and the best guesses.
struct Attempt {
    // Stays empty, as does the hint, when the plan's run gives no result.
    std::vector<int32_t> ids;
    std::string hint;
    std::vector<int32_t> guesses;
};

Attempt attemptWithModel(const std::string& description, AppModel& model) {
    Attempt attempt;
    const SearchPlan plan = DevModes::refinedPlan(description, model);
    if (auto run = DevModes::planSearch(plan, model)) {
        attempt.ids = std::move(run->first);
        attempt.hint = std::move(run->second);
    }
    // Asked even when the run found nothing, then with an empty list. The lambda holds references
    // to locals, which is sound because await_ blocks until the guesses are there.
    attempt.guesses =
        await_([&] { return AISearch::bestGuesses(description, plan, attempt.ids, model.reader(), StopToken{}); });
    return attempt;
}

}  // namespace

int guesses() {
    AppModel& model = AppModel::shared();
    if (const auto status = begin(model)) return *status;
    const auto tests = load("guesses.tsv");
    if (!tests) return 1;
    Report::printLine("Model: " + AIModelChoice::current().title);
    size_t right = 0;
    double total = 0;
    for (const auto& search : tests->searches) {
        const auto start = Clock::now();
        const Attempt attempt = attemptWithModel(search.description, model);
        // Covers the plan, its run and the guesses, but not looking up names for the report.
        const double seconds = secondsSince(start);
        const std::vector<std::string> names = DevModes::namesOf(attempt.guesses, attempt.guesses.size(), model);
        // The list handed over holds one id, so having a place at all means that the first guess
        // itself fits. Emptiness is tested first because front() needs an element; no guess counts
        // as wrong.
        const bool isRight =
            !attempt.guesses.empty() && TestSearches::place({attempt.guesses.front()}, search.test, model);
        if (isRight) ++right;
        Report::printLine("\n%@  %.0f s  %@", {isRight ? "RIGHT" : "WRONG", seconds, search.description});
        Report::printLine("   " + (names.empty() ? std::string("(no best guess)") : DevModes::joined(names, " | ")));
        total += seconds;
    }
    Report::printLine("\n%d of %d right, %.0f s in all", {right, tests->searches.size(), total});
    return 0;
}

int sideBySide(const std::vector<std::string>& args) {
    AppModel& model = AppModel::shared();
    if (const auto status = begin(model)) return *status;
    // A "2" anywhere among the arguments picks the second set; other arguments are ignored.
    const bool second = std::find(args.begin(), args.end(), "2") != args.end();
    const auto tests = load(second ? "set2.tsv" : "set1.tsv");
    if (!tests) return 1;
    // Used here for the title alone.
    const bool noModel = DeveloperSwitches::current().aiNoModel;
    Report::printLine("Model: " + (noModel ? std::string("none (fixed rules only)") : AIModelChoice::current().title));

    int standardFirst = 0, aiFirst = 0, standardTop5 = 0, aiTop5 = 0;
    double aiTime = 0;
    for (const auto& search : tests->searches) {
        Report::printLine("\n== " + search.description + "  (searching…)");
        const auto standard = DevModes::standardSearch(search.description, model);
        // A search that gave no result is judged as an empty list.
        const std::vector<int32_t> standardIds = standard ? standard->first : std::vector<int32_t>{};

        const auto start = Clock::now();
        const Attempt attempt = attemptWithModel(search.description, model);
        // The guesses lead, then the plan's other ids in their order, none twice: guesses 7, 3 and
        // ids 3, 5, 7, 9 make 7, 3, 5, 9.
        std::vector<int32_t> aiList = attempt.guesses;
        for (const int32_t id : attempt.ids)
            if (std::find(attempt.guesses.begin(), attempt.guesses.end(), id) == attempt.guesses.end())
                aiList.push_back(id);
        const double seconds = secondsSince(start);

        const auto standardPlace = TestSearches::place(standardIds, search.test, model);
        const auto aiPlace = TestSearches::place(aiList, search.test, model);
        // Places count from 1, and a missing place equals no number. A first place also counts
        // among the top 5 below.
        if (standardPlace == 1u) ++standardFirst;
        if (aiPlace == 1u) ++aiFirst;
        if (standardPlace && *standardPlace <= 5) ++standardTop5;
        if (aiPlace && *aiPlace <= 5) ++aiTop5;

        // The guesses stand at the front of the list, so a position below their number marks one.
        // With a single guess, the first of the three names gets the star.
        std::vector<std::string> aiNames = DevModes::namesOf(aiList, 3, model);
        for (size_t i = 0; i < aiNames.size(); ++i)
            if (i < attempt.guesses.size()) aiNames[i] = "* " + aiNames[i];
        Report::printLine("   AI took %.0f s", {seconds});
        Report::printLine("   Standard: " + TestSearches::at(standardPlace) + " of " +
                          std::to_string(standardIds.size()) + "    AI: " + TestSearches::at(aiPlace) + " of " +
                          std::to_string(aiList.size()));
        Report::printLine("   AI hint: " + attempt.hint);
        Report::printLine("   Standard top: " + DevModes::joined(DevModes::namesOf(standardIds, 3, model), " | "));
        Report::printLine("   AI top:       " + DevModes::joined(aiNames, " | "));
        aiTime += seconds;
    }
    Report::printLine(
        "\nFirst place: Standard %d of %d, AI %d.   In the top 5: Standard %d, AI %d.   AI time %.0f s in all.",
        {standardFirst, tests->searches.size(), aiFirst, standardTop5, aiTop5, aiTime});
    // Left until the loop is over, since each search may need the model again.
    LlamaModel::shared().stop();
    return 0;
}

}  // namespace zarvo::Evaluation
