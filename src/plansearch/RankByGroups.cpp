#include "plansearch/RankByGroups.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "index/AppModel.h"
#include "plansearch/PlanTables.h"
#include "plansearch/WordHits.h"
#include "platform/StableMergeSort.h"

namespace zarvo::AISearch {

namespace {

constexpr int weightStop = 4000;
constexpr uint32_t earliestPlausible = 631'152'000;  // 1990-01-01
constexpr uint32_t latestPlausibleAhead = 172'800;   // two days
constexpr double scoreTolerance = 0.000000001;
constexpr double bonusTolerance = 0.05;
constexpr size_t longestExtension = 6;

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

bool isWholeWordIn(std::string_view text, std::string_view word) {
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !isLetter(text[at - 1])) && (end == text.size() || !isLetter(text[end]))) return true;
    }
    return false;
}

// The bytes after the name's last dot, when that dot is among its last 7 bytes and not its first.
std::string_view extensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > longestExtension + 1) return {};
    return name.substr(dot + 1);
}

bool has(const std::vector<std::string>& words, std::string_view name) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& word) { return name.find(word) != std::string_view::npos; });
}

struct Row {
    int32_t id;
    int gap;
    double score;
    int groupsHit;
    double levelTotal;
    size_t position;
    int owner;
    double bonus;
    bool folder;
    uint32_t mtime;
    int64_t size;
    bool dropped;
};

// One candidate's name, extension and, built on first need, the path of its folder.
class Candidate {
public:
    Candidate(const FileIndex& index, int32_t id)
        : index_(index), id_(id), name_(index.lowerName(id)), extension_(extensionOf(name_)) {}

    std::string_view name() const { return name_; }
    std::string_view extension() const { return extension_; }
    const std::string& folderPath() {
        if (!pathBuilt_) {
            pathBuilt_ = true;
            const int32_t up = index_.parent[static_cast<size_t>(id_)];
            if (up >= 1) path_ = index_.lowerPath(up);
        }
        return path_;
    }

    // 3 a whole word of the name, 2 inside a word of it or named by the extension, 1 in the folder.
    int level(std::string_view word) {
        if (word.empty()) return 0;
        if (isWholeWordIn(name_, word)) return 3;
        if (name_.find(word) != std::string_view::npos) return 2;
        if (!extension_.empty()) {
            const auto found = typeWords().find(extension_);
            if (found != typeWords().end() && found->second.contains(word)) return 2;
        }
        return folderPath().find(word) != std::string::npos ? 1 : 0;
    }

private:
    const FileIndex& index_;
    int32_t id_;
    std::string_view name_;
    std::string_view extension_;
    bool pathBuilt_ = false;
    std::string path_;
};

std::vector<double> groupWeights(const FileIndex& index, const std::vector<std::vector<std::string>>& groups,
                                 const std::vector<std::vector<bool>>& own, const std::vector<double>& boost) {
    std::vector<WordHits::Probe> probes;
    std::vector<size_t> groupOf;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t k = 0; k < groups[g].size(); ++k) {
            if (g < own.size() && k < own[g].size() && own[g][k]) {
                probes.push_back({groups[g][k], false, weightStop});
                groupOf.push_back(g);
            }
        }
    }
    const std::vector<int> counts = WordHits::count(index, probes);
    std::vector<int64_t> hits(groups.size(), 0);
    for (size_t i = 0; i < counts.size(); ++i) hits[groupOf[i]] += counts[i];
    std::vector<double> weights;
    for (size_t g = 0; g < groups.size(); ++g) {
        const double weight = std::max(1.0, std::log2(static_cast<double>(weightStop) / static_cast<double>(hits[g] + 1)));
        weights.push_back(weight * (g < boost.size() ? boost[g] : 1.0));
    }
    return weights;
}

}  // namespace

bool isPlausibleTime(uint32_t mtime, uint32_t now) {
    return mtime >= earliestPlausible && static_cast<uint64_t>(mtime) <= static_cast<uint64_t>(now) + latestPlausibleAhead;
}

std::vector<int32_t> rankByGroups(const std::vector<int32_t>& ids, const std::vector<std::vector<std::string>>& groups,
                                  const std::vector<std::vector<bool>>& own, const GroupRanking& ranking,
                                  AppModel& model) {
    return rankByGroups(ids, groups, own, ranking, model, static_cast<uint32_t>(std::time(nullptr)));
}

std::vector<int32_t> rankByGroups(const std::vector<int32_t>& ids, const std::vector<std::vector<std::string>>& groups,
                                  const std::vector<std::vector<bool>>& own, const GroupRanking& ranking,
                                  AppModel& model, uint32_t now) {
    if (groups.empty()) return ids;
    std::lock_guard<std::mutex> guard(model.lock);
    const FileIndex& index = model.index;
    const std::vector<double> weights = groupWeights(index, groups, own, ranking.boost);
    const size_t groupCount = groups.size();

    std::vector<Row> rows;
    rows.reserve(ids.size());
    std::vector<std::string_view> extensions;
    std::vector<uint8_t> levels;  // the own level of each row for each group
    for (size_t p = 0; p < ids.size(); ++p) {
        const int32_t id = ids[p];
        // Ids come from earlier holds of the lock: the index may have shrunk since.
        if (id < 0 || static_cast<size_t>(id) >= index.count()) continue;
        Candidate candidate(index, id);
        const auto at = static_cast<size_t>(id);
        Row row{id, 0, 0, 0, 0, p, 4, 0, index.isFolder(id), index.mtime[at], index.size[at], false};
        int groupsInName = 0;
        for (size_t g = 0; g < groupCount; ++g) {
            int ownLevel = 0, addedLevel = 0;
            bool partly = false;
            for (size_t k = 0; k < groups[g].size() && ownLevel < 3; ++k) {
                const std::string& word = groups[g][k];
                const int level = candidate.level(word);
                if (g < own.size() && k < own[g].size() && own[g][k]) {
                    ownLevel = std::max(ownLevel, level);
                } else if (level == 3 || (level == 1 && isWholeWordIn(candidate.folderPath(), word))) {
                    addedLevel = std::max(addedLevel, level);
                } else if (level == 2 || level == 1) {
                    partly = true;
                }
            }
            if (ownLevel == 0 && addedLevel == 0 && partly) row.dropped = true;
            double part = 0;
            if (ownLevel >= 2) part = 1.0;
            else if (addedLevel == 3) part = 0.6;
            else if (ownLevel == 1) part = ranking.bySize != 0 ? 1.0 : 0.3;
            else if (addedLevel == 1) part = ranking.bySize != 0 ? 0.6 : 0.2;
            const double weight = weights[g];
            row.score += part * weight;
            row.levelTotal += (ownLevel >= 1 ? ownLevel : addedLevel / 3.0) * weight;
            if (ownLevel > 0 || addedLevel > 0) ++row.groupsHit;
            if (ownLevel >= 2 || addedLevel == 3) ++groupsInName;
            levels.push_back(static_cast<uint8_t>(ownLevel));
        }
        row.gap = ((index.flags[at] & EntryFlag::noisy) ? 2 : 0) + (static_cast<size_t>(groupsInName) < groupCount ? 1 : 0);
        if (ranking.mine) {
            const UserNames& names = userNames();
            row.owner = has(names.strong, candidate.name()) ? 0 : has(names.weak, candidate.name()) ? 2 : 4;
        }
        if (ranking.core && (row.mtime < ranking.core->first || row.mtime > ranking.core->second)) row.owner += 1;
        rows.push_back(row);
        extensions.push_back(candidate.extension());
    }

    // Per group, how the extensions share the candidates that hold its own words in their names.
    for (size_t g = 0; g < groupCount; ++g) {
        std::unordered_map<std::string_view, int> counts;
        int total = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (levels[r * groupCount + g] >= 2) {
                ++counts[extensions[r]];
                ++total;
            }
        }
        if (total < 5) continue;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (levels[r * groupCount + g] != 0) continue;
            const auto found = counts.find(extensions[r]);
            if (found != counts.end()) rows[r].bonus += static_cast<double>(found->second) / total;
        }
    }

    const auto before = [&](const Row& a, const Row& b) {
        if (a.gap != b.gap) return a.gap < b.gap;
        if (std::abs(a.score - b.score) > scoreTolerance) return a.score > b.score;
        if (ranking.filesFirst && a.folder != b.folder) return !a.folder;
        if (a.owner / 2 != b.owner / 2) return a.owner / 2 < b.owner / 2;
        if (a.groupsHit != b.groupsHit) return a.groupsHit > b.groupsHit;
        if (a.owner % 2 != b.owner % 2) return a.owner % 2 < b.owner % 2;
        if (ranking.byDate != 0) {
            if (a.folder != b.folder) return !a.folder;
            const bool plausibleA = isPlausibleTime(a.mtime, now), plausibleB = isPlausibleTime(b.mtime, now);
            if (plausibleA != plausibleB) return plausibleA;
            if (a.mtime != b.mtime) return ranking.byDate >= 1 ? a.mtime > b.mtime : a.mtime < b.mtime;
        }
        if (ranking.bySize != 0 && a.size != b.size) return ranking.bySize >= 1 ? a.size > b.size : a.size < b.size;
        if (a.levelTotal != b.levelTotal) return a.levelTotal > b.levelTotal;
        if (std::abs(a.bonus - b.bonus) > bonusTolerance) return a.bonus > b.bonus;
        return a.position < b.position;
    };
    // The tolerances make this comparator no strict weak order; the merge sort is safe with any.
    stableMergeSort(rows, before);

    std::vector<int32_t> ranked;
    ranked.reserve(rows.size());
    for (const Row& row : rows) {
        if (!row.dropped) ranked.push_back(row.id);
    }
    return ranked;
}

}  // namespace zarvo::AISearch
