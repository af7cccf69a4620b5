/*
 * Answers a plan for folders by running it as a file search and grouping the files it finds by
 * parent folder. runHolding sends the plan through the core run and the time fallback, counts and
 * sorts the folders, then stores the counts in the shared map under holdingKey. Whoever shows a
 * folder's row has to build the same key from the same plan and hold the map's lock while reading;
 * holdingLabel puts the count into words.
 */
#include "plansearch/Holdings.h"

#include <algorithm>
#include <utility>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "index/IndexReader.h"
#include "plansearch/NamesMissTime.h"
#include "plansearch/PlanLabels.h"
#include "plansearch/PlanQuery.h"
#include "platform/TextPieces.h"

namespace zarvo::AISearch {

namespace {

constexpr size_t kPlansKept = 8;

// The shortest text that reads back as the same number. A whole number gets ".0", so 0 gives "0.0"
// while 1.5 stays "1.5"; the letters searched for leave exponents, inf and nan as they are.
std::string decimal(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eninf") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// Created on first use and never deleted, so a thread still running at exit cannot find it
// destroyed.
Holdings& holdings() {
    static auto& shared = *new Holdings;
    return shared;
}

// Names {tax, taxes} and {2023} with kind pdf and nothing else give
// "tax,taxes;2023|pdf|0.0|0.0|||". The core times stay out because they change only the order of
// the folders, not their counts.
std::string holdingKey(const SearchPlan& plan) {
    std::vector<std::string> groups;
    for (const auto& group : plan.names) groups.push_back(joined(group, ","));
    return joined(groups, ";") + "|" + joined(plan.kinds, ",") + "|" + decimal(plan.after.value_or(0)) + "|" +
           decimal(plan.before.value_or(0)) + "|" + plan.place.value_or("") + "|" + plan.content.value_or("") + "|" +
           plan.size.value_or("");
}

Fresh<PlanResult> runHolding(const SearchPlan& plan, IndexReader reader, const StopToken& cancelled) {
    SearchPlan files = plan;
    files.holds = false;
    const auto core = runCore(files, reader, cancelled);
    if (!core) return stale;
    // Named, not bound: clang++ before 16, which builds the fuzzers, cannot capture a structured binding.
    PlanResult byTime = byTimeWhenNamesMiss(files, std::move(core->first), core->second, reader, cancelled);
    const std::vector<int32_t>& ids = byTime.first;
    std::string& label = byTime.second;

    const bool withCore = plan.coreAfter && plan.coreBefore;
    const uint32_t coreLower = withCore ? indexSeconds(*plan.coreAfter) : 0;
    const uint32_t coreUpper = withCore ? indexSeconds(*plan.coreBefore) : 0;
    struct Folder {
        int32_t id;
        Holding holding;
        bool core = false;
    };
    std::vector<Folder> folders;  // in the order of each folder's first file
    reader.read([&](const FileIndex& index) {
        std::unordered_set<int32_t> coreFolders;
        std::unordered_map<int32_t, size_t> place;
        for (const int32_t id : ids) {
            if (!index.hasEntry(id)) continue;
            const int32_t parent = index.parentOf(id);
            const uint32_t mtime = index.mtime[static_cast<size_t>(id)];
            // Both ends count as inside. This comes before the folder test below, so a found
            // subfolder can also mark its parent as core, though it adds nothing to the count.
            if (withCore && mtime >= coreLower && mtime <= coreUpper) coreFolders.insert(parent);
            if (parent < 1 || index.isFolder(id)) continue;
            // place gives each folder's position in folders, so a later file of the same folder
            // updates that element instead of adding a second one.
            const auto [at, first] = place.try_emplace(parent, folders.size());
            if (first) {
                folders.push_back({parent, Holding{1, mtime}});
            } else {
                Holding& holding = folders[at->second].holding;
                ++holding.count;
                holding.newest = std::max(holding.newest, mtime);
            }
        }
        for (Folder& folder : folders) folder.core = withCore && coreFolders.count(folder.id);
        // Stable: the place of a folder's best file decides what the other keys leave tied.
        const bool named = !plan.names.empty();
        std::stable_sort(folders.begin(), folders.end(), [&](const Folder& a, const Folder& b) {
            if (a.core != b.core) return a.core;
            if (!named && a.holding.count != b.holding.count) return a.holding.count > b.holding.count;
            return false;
        });
    });
    std::vector<int32_t> ordered;
    std::map<int32_t, Holding> counts;
    ordered.reserve(folders.size());
    for (const Folder& folder : folders) {
        ordered.push_back(folder.id);
        counts.emplace(folder.id, folder.holding);
    }
    {
        Holdings& shared = holdings();
        std::lock_guard<std::mutex> guard(shared.lock);
        // With nine plans stored, the next store empties the map and leaves one, even when its key
        // was already there. The index read is over by now, so this lock is not held across it.
        if (shared.byPlan.size() > kPlansKept) shared.byPlan.clear();
        shared.byPlan[holdingKey(plan)] = std::move(counts);
    }
    replaceAll(label, " \u00B7 Folder names included", "");
    label += plan.names.empty() ? " \u00B7 Fullest first" : " \u00B7 Best match first";
    return PlanResult{std::move(ordered), std::move(label)};
}

std::string holdingLabel(const SearchPlan& plan, int count) {
    std::string kind = plan.kinds.size() == 1 ? kindLabel(plan.kinds.front()) : "files";
    // "PDFs" becomes "PDF" and "code files" becomes "code file" by losing the s; "audio" has none
    // to lose and needs a form of its own.
    if (count == 1) {
        if (kind == "audio") kind = "audio file";
        else if (kind.ends_with('s')) kind.pop_back();
        return "1 " + kind;
    }
    return std::to_string(count) + " " + kind;
}

}  // namespace zarvo::AISearch
