#include "cli/Probes.h"

#include <chrono>
#include <thread>

#include "cli/DevModeSteps.h"
#include "cli/ReportFormat.h"
#include "index/AppModel.h"
#include "languages/LanguageStore.h"
#include "models/AIModelChoice.h"
#include "models/LanguageModel.h"
#include "models/LlamaModel.h"
#include "plansearch/RulesPlan.h"
#include "platform/BlockingBridge.h"
#include "platform/Cancellation.h"

namespace zarvo::Probes {

using DevModes::Clock;
using DevModes::secondsSince;

namespace {

void printPaths(const std::vector<int32_t>& ids, size_t max, AppModel& model) {
    for (const std::string& path : DevModes::pathsOf(ids, max, model)) Report::printLine("   " + path);
}

// One line of JSON, or "?" when the plan cannot be written as JSON.
std::string planJson(const SearchPlan& plan) {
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
        Report::printLine("\n== %@  (%d results, %.3f s)", {text, result->first.size(), secondsSince(start)});
        if (result->second) Report::printLine("   hint: " + *result->second);
        printPaths(result->first, 12, model);
    }
    return 0;
}

int describe(const std::vector<std::string>& descriptions) {
    AppModel& model = AppModel::shared();
    if (!DevModes::loadSavedIndex(model)) return 1;
    for (const std::string& description : descriptions) {
        const auto start = Clock::now();
        // Off the main thread, as planning with a model will be.
        const SearchPlan plan = await_([description, &model] {
            return AISearch::rulesPlan(description, model, DevModes::secondsSince1970());
        });
        const double planning = secondsSince(start);
        const std::string json = planJson(plan);
        const auto result = DevModes::describedSearch(description, model);
        if (!result) continue;
        Report::printLine("\n== %@  (model %.2f s, %d results, %.2f s total)",
                          {description, planning, result->first.size(), secondsSince(start)});
        Report::printLine("   plan: " + json);
        Report::printLine("   hint: " + result->second.value_or(""));
        printPaths(result->first, 8, model);
    }
    LlamaModel::shared().stop();
    return 0;
}

int compare(const std::vector<std::string>& descriptions) {
    AppModel& model = AppModel::shared();
    if (!DevModes::loadSavedIndex(model)) return 1;
    for (const std::string& description : descriptions) {
        const auto standard = DevModes::describedSearch(description, model);
        const size_t standardCount = standard ? standard->first.size() : 0;
        // No model refines plans yet: there is nothing to wait for.
        const auto start = Clock::now();
        Report::printLine("\n== " + description);
        Report::printLine("   model added nothing (%.1f s); Standard %d results", {secondsSince(start), standardCount});
    }
    return 0;
}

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
            try {
                const Cancellation never;
                answer = languageModel(AIModelChoice::current().kind)->ask(instructions, prompt, never);
            } catch (...) {
            }
        }).join();
        return answer;
    });
    Report::printLine(Report::format("(%.1f s) ", {secondsSince(start)}) + reply.value_or("nil"));
    return 0;
}

int languages() {
    const auto snapshot = LanguageStore::shared().snapshot();
    std::vector<std::string> codes;
    for (const auto& pack : snapshot->packs) codes.push_back(pack->code);
    Report::printLine("languages: " + DevModes::joined(codes, " "));
    for (const auto& user : snapshot->userLanguages) Report::printLine("from file: " + user.code + " " + user.file);
    for (const std::string& problem : snapshot->problems) Report::printLine("problem: " + problem);
    return 0;
}

}  // namespace zarvo::Probes
