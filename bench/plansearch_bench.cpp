// Plan search on the synthetic index of 2,000,000 names: the rules plan of three-word descriptions,
// with the number of prefix searches its one pass over the names makes for each group ("scans per
// group") beside the cost of one plain scan of the buffer ("floor ms", memmem) and one word's count
// by the pass ("one word ms"); ranking by groups of 10k, 100k and 1M candidates; and the whole run
// of the rules plan of each description of the time-phrase table, its median and slowest printed.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "../tests/describe/TimePhrasesDescriptions.h"
#include "Medians.h"
#include "SyntheticIndex.h"
#include "describe/DescriptionParser.h"
#include "index/IndexKeeper.h"
#include "languages/LanguageStore.h"
#include "languages/WordTables.h"
#include "plansearch/PlanDispatch.h"
#include "plansearch/RankByGroups.h"
#include "plansearch/RulesPlan.h"
#include "plansearch/WordHits.h"
#include "support/StandaloneModel.h"

namespace zarvo {
namespace {

constexpr double now = 1'765'000'000;

AppModel& theModel() {
    static auto* standalone = [] {
        auto* made = new test::StandaloneModel;
        made->model.keeper().live().install(bench::makeIndex(12));
        return made;
    }();
    return standalone->model;
}

// The searches the pass makes for each group: its words, the main word's nicknames, partners and
// family.
double scansPerGroup(const SearchPlan& parsed) {
    const auto languages = LanguageStore::shared().snapshot();
    size_t scans = 0;
    for (const auto& group : parsed.names) {
        std::vector<std::string> words = group;
        const std::string& main = group.front();
        if (const auto found = languages->pairs.find(main); found != languages->pairs.end()) {
            words.insert(words.end(), found->second.begin(), found->second.end());
        }
        for (const std::string& word : AISearch::wordFamily(main)) words.push_back(word);
        if (!DescriptionParser::everydayWordNames().contains(main)) {
            for (const std::string& word : DescriptionParser::nicknames(main)) words.push_back(word);
        }
        scans += WordHits::needles(words).size();
    }
    return parsed.names.empty() ? 0 : static_cast<double>(scans) / static_cast<double>(parsed.names.size());
}

double oneWordMs(AppModel& model, const std::string& word) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        model.read([&](const FileIndex& index) {
            benchmark::DoNotOptimize(WordHits::count(index, {{word, false, 2000}}));
            best = std::min(
                best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        });
    }
    return best;
}

void BM_RulesPlan(benchmark::State& state) {
    static constexpr std::array<const char*, 5> descriptions = {
        "budget report draft", "tax return invoice",    "vacation thesis summary",
        "zqxj kvrtzplm notes", "invocie sumary meetng",
    };
    const std::string text = descriptions[static_cast<size_t>(state.range(0))];
    AppModel& model = theModel();
    AISearch::rulesPlan(text, model.reader(), now);  // the vocabulary is built once per index
    SearchPlan plan;
    for (auto _ : state) {
        plan = AISearch::rulesPlan(text, model.reader(), now);
        benchmark::DoNotOptimize(plan.names.data());
    }
    const SearchPlan parsed = DescriptionParser::parse(text, now);
    state.SetLabel(text);
    state.counters["groups"] = static_cast<double>(parsed.names.size());
    state.counters["scans per group"] = scansPerGroup(parsed);
    const std::string first = parsed.names.empty() ? text : parsed.names.front().front();
    state.counters["floor ms"] = bench::floorMs(first);
    state.counters["one word ms"] = oneWordMs(model, first);
    size_t words = 0;
    for (const auto& group : plan.names) words += group.size();
    state.counters["words"] = static_cast<double>(words);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(DescriptionParser::parse(text, now));
    state.counters["parse ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 20;
}
BENCHMARK(BM_RulesPlan)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_RankByGroups(benchmark::State& state) {
    AppModel& model = theModel();
    const auto count = static_cast<size_t>(state.range(0));
    const size_t total = model.read([](const FileIndex& index) { return index.count(); });
    std::vector<int32_t> ids;
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i) ids.push_back(static_cast<int32_t>(1 + i * (total - 1) / count));
    const std::vector<std::vector<std::string>> groups = {{"budget", "budgets"}, {"report", "reports", "reporting"}};
    const std::vector<std::vector<bool>> own = {{true, true}, {true, true, false}};
    AISearch::GroupRanking how;
    how.byDate = 1;
    size_t ranked = 0;
    for (auto _ : state) {
        const auto result = AISearch::rankByGroups(ids, groups, own, how, model.reader(), static_cast<uint32_t>(now));
        ranked = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["ranked"] = static_cast<double>(ranked);
}
BENCHMARK(BM_RankByGroups)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The plans are read once; only their runs are timed.
void printPlanRunMedians() {
    AppModel& model = theModel();
    std::vector<SearchPlan> plans;
    for (const auto& c : test::descriptions()) plans.push_back(AISearch::rulesPlan(c.description, model.reader(), now));
    bench::printMedians(
        "AISearch::run", "time-phrase descriptions", plans.size(),
        [&](size_t i) { benchmark::DoNotOptimize(AISearch::run(plans[i], model.reader(), StopToken{})); }, 5);
}

}  // namespace
}  // namespace zarvo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zarvo::printPlanRunMedians();
    return 0;
}
