/*
 * Turns one plan into one SearchQuery. The name words become a single term, and the kind, place
 * and time narrow the query further unless the list of relaxed facets names them, so the same plan
 * gives a wider query as that list grows. Kinds and places are looked up in the plan tables, and
 * times go through indexSeconds to fit the index's 32-bit times.
 */
#include "plansearch/PlanQuery.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plansearch/PlanTables.h"

namespace zarvo::AISearch {

namespace {

bool relaxes(const std::vector<std::string>& relaxed, const char* facet) {
    return std::find(relaxed.begin(), relaxed.end(), facet) != relaxed.end();
}

}  // namespace

// Casting a double that uint32_t cannot hold is undefined, so both ends are settled before the
// cast. The negated test also catches NaN, which fails every comparison.
uint32_t indexSeconds(double seconds) {
    if (!(seconds > 0)) return 0;
    constexpr double most = std::numeric_limits<uint32_t>::max();
    return seconds >= most ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(seconds);
}

SearchQuery query(const SearchPlan& plan, const std::vector<std::vector<std::string>>& groups,
                  const std::optional<std::string>& content, const std::vector<std::string>& relaxed,
                  bool leaveOutNoisy) {
    SearchQuery query("", leaveOutNoisy);

    // An empty word would match every name.
    std::vector<SearchQuery::Term> words;
    // The groups are flattened: {"tax"} and {"report", "summary"} give one term of three
    // alternatives, so a name with "tax" alone matches.
    for (const auto& group : groups) {
        for (const std::string& word : group) {
            if (!word.empty()) words.push_back(SearchQuery::Term::sub(word));
        }
    }
    if (words.size() == 1) query.must.push_back(std::move(words.front()));
    else if (words.size() >= 2) query.must.push_back(SearchQuery::Term::any(std::move(words)));

    query.content = content;
    const bool onlyFolders = plan.kinds == std::vector<std::string>{"folder"};
    // This stands outside the kind check, so a wanted size still leaves folders out when the kind
    // is relaxed.
    if (plan.size && !onlyFolders) query.filesOnly = true;

    if (!relaxes(relaxed, "kind")) {
        if (onlyFolders) query.foldersOnly = true;
        for (const std::string& kind : plan.kinds) {
            // "folder" has no entry in the table, so it adds no extension.
            const auto found = kindExtensions().find(kind);
            if (found == kindExtensions().end()) continue;
            for (const std::string& ext : found->second) {
                // Kinds can share extensions: "pdf" and "document" both list pdf, which is added
                // once.
                if (std::find(query.exts.begin(), query.exts.end(), ext) == query.exts.end()) query.exts.push_back(ext);
            }
        }
    }
    if (!relaxes(relaxed, "place") && plan.place) {
        // When none of the place's folders exists, the query stays unscoped.
        if (auto paths = placePaths(*plan.place); !paths.empty()) query.scopePaths = std::move(paths);
    }
    if (!relaxes(relaxed, "time")) {
        if (plan.after) query.minMtime = indexSeconds(*plan.after);
        if (plan.before) query.maxMtime = indexSeconds(*plan.before);
    }
    return query;
}

}  // namespace zarvo::AISearch
