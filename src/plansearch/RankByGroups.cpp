#include "plansearch/RankByGroups.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "index/AppModel.h"
#include "languages/WordTables.h"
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

bool isWholeWordFrom(std::string_view text, std::string_view word, size_t at);

bool isWholeWordIn(std::string_view text, std::string_view word) { return isWholeWordFrom(text, word, text.find(word)); }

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

// What orders a candidate, save the last ties; laid out small, as a ranking may sort a million of
// them. The candidate's row number stands for its position, rows being in the order given.
struct SortKey {
    double score = 0;
    int64_t size = 0;
    uint32_t mtime = 0;
    uint32_t row = 0;
    uint16_t groupsHit = 0;
    uint8_t gap = 0;
    uint8_t owner = 4;
    bool folder = false;
};

// The rest of a candidate, read for the last ties and the result.
struct Row {
    double levelTotal = 0;
    double bonus = 0;
    int32_t id = 0;
    bool dropped = false;
};

bool isWholeWordFrom(std::string_view text, std::string_view word, size_t at) {
    for (; at != std::string_view::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !isLetter(text[at - 1])) && (end == text.size() || !isLetter(text[end]))) return true;
    }
    return false;
}

// Numbers by entry id in one open-addressed table: the candidates of one ranking look up their
// folders hundreds of thousands of times, and a node per folder would cost an allocation each.
// Slots are kept to eight bytes: filling fresh slots was most of a ranking's time.
class FlatMap {
public:
    // Empty, with room for about `keys` keys without growing, so that the table is filled once.
    void reset(size_t keys) {
        used_ = 0;
        slots_.clear();
        shift_ = 64;
        if (keys > 0) resize(std::bit_ceil(keys * 2));
    }
    const uint32_t* find(int32_t key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (slots_[i].key < 0) return nullptr;
        }
    }
    void insert(int32_t key, uint32_t value) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key < 0) {
                slots_[i] = {key, value};
                ++used_;
                return;
            }
            if (slots_[i].key == key) return;
        }
    }

private:
    struct Slot {
        int32_t key = -1;
        uint32_t value = 0;
    };
    size_t slotOf(int32_t key) const {
        return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void resize(size_t slots) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<size_t>(slots, 1024), Slot{});
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        used_ = 0;
        for (const Slot& slot : old) {
            if (slot.key >= 0) insert(slot.key, slot.value);
        }
    }
    void grow() { resize(slots_.size() * 2); }
    std::vector<Slot> slots_;
    size_t used_ = 0;
    unsigned shift_ = 64;
};

// Which of the group words occur in the folder path of an entry, and which as whole words, found
// once for each folder and shared by every candidate below it. A word without "/" occurs in a path,
// or is a whole word of it, exactly when it does in one of the folder names the path joins. Words
// beyond the 64 a mask holds, and words with "/", are looked for in the path itself.
class FolderWords {
public:
    struct Found {
        uint64_t anywhere = 0;
        uint64_t whole = 0;
    };
    // What was found for each folder asked about so far.
    struct Memo {
        FlatMap paths;  // folder id to its place in found
        std::vector<Found> found;
    };

    // candidates: how many entries will ask, to size the memo once.
    FolderWords(const FileIndex& index, const std::vector<std::vector<std::string>>& groups, size_t candidates,
                Memo& memo)
        : index_(index), paths_(memo.paths), found_(memo.found) {
        paths_.reset(std::min(candidates, index.count()));
        found_.clear();
        for (const auto& group : groups) {
            for (const std::string& word : group) {
                if (word.empty() || word.find('/') != std::string::npos || bits_.contains(word) || words_.size() == 64) continue;
                bits_.emplace(word, words_.size());
                words_.push_back(word);
            }
        }
    }

    // The bit of the word in Found's masks, or -1 when it is looked for in the path itself.
    int bit(std::string_view word) const {
        const auto found = bits_.find(word);
        return found == bits_.end() ? -1 : static_cast<int>(found->second);
    }

    // The words in the lower-case path of the folder (empty for the root and for no folder).
    Found inPathOf(int32_t folder) {
        if (folder < 1) return {};
        chain_.clear();
        Found above;
        for (int32_t at = folder; index_.parent[static_cast<size_t>(at)] >= 0; at = index_.parent[static_cast<size_t>(at)]) {
            if (const uint32_t* known = paths_.find(at)) {
                above = found_[*known];
                break;
            }
            chain_.push_back(at);
        }
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const std::string_view name = index_.lowerName(*it);
            for (size_t b = 0; b < words_.size(); ++b) {
                const size_t at = name.find(words_[b]);
                if (at == std::string_view::npos) continue;
                above.anywhere |= uint64_t{1} << b;
                if (isWholeWordFrom(name, words_[b], at)) above.whole |= uint64_t{1} << b;
            }
            paths_.insert(*it, static_cast<uint32_t>(found_.size()));
            found_.push_back(above);
        }
        return above;
    }

private:
    const FileIndex& index_;
    std::vector<std::string_view> words_;
    DescriptionParser::WordMap<size_t> bits_;
    FlatMap& paths_;
    std::vector<Found>& found_;
    std::vector<int32_t> chain_;
};

// One candidate's name, extension and, on first need, the words of its folder path.
class Candidate {
public:
    Candidate(const FileIndex& index, FolderWords& folders) : index_(index), folders_(folders) {}

    void reset(int32_t id) {
        id_ = id;
        name_ = index_.lowerName(id);
        extension_ = extensionOf(name_);
        typeWords_ = nullptr;
        if (!extension_.empty()) {
            const auto found = typeWords().find(extension_);
            if (found != typeWords().end()) typeWords_ = &found->second;
        }
        folderRead_ = false;
    }

    std::string_view name() const { return name_; }
    std::string_view extension() const { return extension_; }

    // 3 a whole word of the name, 2 inside a word of it or named by the extension, 1 in the folder.
    // bit: the word's FolderWords::bit.
    int level(std::string_view word, int bit) {
        if (word.empty()) return 0;
        if (const size_t at = name_.find(word); at != std::string_view::npos) return isWholeWordFrom(name_, word, at) ? 3 : 2;
        if (typeWords_ && typeWords_->contains(word)) return 2;
        return inFolder(word, bit, false) ? 1 : 0;
    }

    bool isWholeWordInFolder(std::string_view word, int bit) { return inFolder(word, bit, true); }

private:
    bool inFolder(std::string_view word, int bit, bool whole) {
        const int32_t up = index_.parent[static_cast<size_t>(id_)];
        if (bit >= 0) {
            if (!folderRead_) {
                folderRead_ = true;
                folder_ = folders_.inPathOf(up);
            }
            return ((whole ? folder_.whole : folder_.anywhere) >> bit) & 1;
        }
        if (up < 1) return false;
        const std::string path = index_.lowerPath(up);
        return whole ? isWholeWordIn(path, word) : path.find(word) != std::string::npos;
    }

    const FileIndex& index_;
    FolderWords& folders_;
    int32_t id_ = 0;
    std::string_view name_;
    std::string_view extension_;
    const WordSet* typeWords_ = nullptr;
    bool folderRead_ = false;
    FolderWords::Found folder_;
};

// The buffers of a ranking, which each thread keeps for its next one: filling fresh pages took much
// of a ranking's time. Those grown by a very large ranking are given back after it.
class Scratch {
public:
    std::vector<SortKey> keys;
    std::vector<SortKey> merging;
    std::vector<Row> rows;
    std::vector<uint32_t> extensions;  // of each row, as small numbers
    std::vector<uint8_t> levels;       // the own level of each row for each group
    FolderWords::Memo folders;

    void prepare(size_t candidates, size_t groups) {
        keys.clear();
        keys.reserve(candidates);
        rows.clear();
        rows.reserve(candidates);
        extensions.clear();
        extensions.reserve(candidates);
        levels.clear();
        levels.reserve(candidates * groups);
    }

    void keepUnlessLarge() {
        if (keys.capacity() > keptCandidates || merging.capacity() > keptCandidates) *this = Scratch{};
    }

private:
    static constexpr size_t keptCandidates = size_t{1} << 17;  // about 16 MB
};

std::vector<double> groupWeights(const FileIndex& index, const std::vector<std::vector<std::string>>& groups,
                                 const std::vector<std::vector<bool>>& own, const std::vector<double>& boost) {
    // From this many hits on a group weighs 1 (log2(4000 / (hits + 1)) is 1 or less), so its words
    // need not be counted on: a common word would otherwise keep a rare plural of it counting to
    // the buffer's end.
    constexpr int weighsOneFrom = weightStop / 2 - 1;
    std::vector<WordHits::Probe> probes;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t k = 0; k < groups[g].size(); ++k) {
            if (g < own.size() && k < own[g].size() && own[g][k]) {
                probes.push_back({groups[g][k], false, weightStop, static_cast<int>(g)});
            }
        }
    }
    const std::vector<int> counts = WordHits::count(index, probes, std::vector<int>(groups.size(), weighsOneFrom));
    std::vector<int64_t> hits(groups.size(), 0);
    for (size_t i = 0; i < counts.size(); ++i) hits[static_cast<size_t>(probes[i].pool)] += counts[i];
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

    thread_local Scratch scratch;
    scratch.prepare(ids.size(), groupCount);
    std::vector<SortKey>& keys = scratch.keys;
    std::vector<Row>& rows = scratch.rows;
    std::vector<uint32_t>& extensions = scratch.extensions;
    std::vector<uint8_t>& levels = scratch.levels;
    // Extensions as small numbers, so that the shares below count in arrays.
    std::unordered_map<std::string_view, uint32_t> extensionNumbers;
    FolderWords folders(index, groups, ids.size(), scratch.folders);
    Candidate candidate(index, folders);
    std::vector<std::vector<int>> bits(groupCount);
    for (size_t g = 0; g < groupCount; ++g) {
        for (const std::string& word : groups[g]) bits[g].push_back(folders.bit(word));
    }
    for (size_t p = 0; p < ids.size(); ++p) {
        const int32_t id = ids[p];
        // Ids come from earlier holds of the lock: the index may have shrunk since.
        if (id < 0 || static_cast<size_t>(id) >= index.count()) continue;
        candidate.reset(id);
        const auto at = static_cast<size_t>(id);
        SortKey key;
        key.row = static_cast<uint32_t>(rows.size());
        key.folder = index.isFolder(id);
        key.mtime = index.mtime[at];
        key.size = index.size[at];
        Row row;
        row.id = id;
        int groupsInName = 0;
        for (size_t g = 0; g < groupCount; ++g) {
            int ownLevel = 0, addedLevel = 0;
            bool partly = false;
            for (size_t k = 0; k < groups[g].size() && ownLevel < 3; ++k) {
                const std::string& word = groups[g][k];
                const int level = candidate.level(word, bits[g][k]);
                if (g < own.size() && k < own[g].size() && own[g][k]) {
                    ownLevel = std::max(ownLevel, level);
                } else if (level == 3 || (level == 1 && candidate.isWholeWordInFolder(word, bits[g][k]))) {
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
            key.score += part * weight;
            row.levelTotal += (ownLevel >= 1 ? ownLevel : addedLevel / 3.0) * weight;
            if (ownLevel > 0 || addedLevel > 0) ++key.groupsHit;
            if (ownLevel >= 2 || addedLevel == 3) ++groupsInName;
            levels.push_back(static_cast<uint8_t>(ownLevel));
        }
        key.gap = static_cast<uint8_t>(((index.flags[at] & EntryFlag::noisy) ? 2 : 0) +
                                       (static_cast<size_t>(groupsInName) < groupCount ? 1 : 0));
        if (ranking.mine) {
            const UserNames& names = userNames();
            key.owner = has(names.strong, candidate.name()) ? 0 : has(names.weak, candidate.name()) ? 2 : 4;
        }
        if (ranking.core && (key.mtime < ranking.core->first || key.mtime > ranking.core->second)) ++key.owner;
        keys.push_back(key);
        rows.push_back(row);
        extensions.push_back(extensionNumbers.try_emplace(candidate.extension(), extensionNumbers.size()).first->second);
    }

    // Per group, how the extensions share the candidates that hold its own words in their names.
    for (size_t g = 0; g < groupCount; ++g) {
        std::vector<int> counts(extensionNumbers.size(), 0);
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
            rows[r].bonus += static_cast<double>(counts[extensions[r]]) / total;
        }
    }

    // The tolerances make this comparator no strict weak order; the merge sort is safe with any.
    // Keys are sorted rather than row numbers: the merges then read them in sequence, where a row
    // number sends each comparison to two places anywhere in memory.
    stableMergeSort(keys, [&](const SortKey& a, const SortKey& b) {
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
        const Row& rowA = rows[a.row];
        const Row& rowB = rows[b.row];
        if (rowA.levelTotal != rowB.levelTotal) return rowA.levelTotal > rowB.levelTotal;
        if (std::abs(rowA.bonus - rowB.bonus) > bonusTolerance) return rowA.bonus > rowB.bonus;
        return a.row < b.row;
    }, scratch.merging);

    std::vector<int32_t> ranked;
    ranked.reserve(rows.size());
    for (const SortKey& key : keys) {
        if (!rows[key.row].dropped) ranked.push_back(rows[key.row].id);
    }
    scratch.keepUnlessLarge();
    return ranked;
}

}  // namespace zarvo::AISearch
