#include "plansearch/RankByGroups.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string_view>

#include "index/IndexReader.h"
#include "languages/WordTables.h"
#include "plansearch/PlanTables.h"
#include "plansearch/WordHits.h"
#include "platform/StableMergeSort.h"

namespace zarvo::AISearch {

namespace {

constexpr int weightStop = 4000;
constexpr uint32_t earliestPlausible = 631'152'000;  // 1990-01-01
constexpr uint32_t latestPlausibleAhead = 172'800;  // two days
constexpr double scoreTolerance = 0.000000001;
constexpr double bonusTolerance = 0.05;
constexpr size_t longestExtension = 6;

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

bool isWholeWordFrom(std::string_view text, std::string_view word, size_t at);

bool isWholeWordIn(std::string_view text, std::string_view word) {
    return isWholeWordFrom(text, word, text.find(word));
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

// What orders a candidate, save the last ties; laid out small, as a ranking may sort a million of
// them. The candidate's row number stands for its position, rows being in the order given.
struct SortKey {
    double score = 0;
    uint64_t order = 0;  // the rules from files first to the date order, packed: lower goes first
    uint64_t sizeOrder = 0;  // the size order, lower first; 0 without one
    uint32_t row = 0;
    uint8_t gap = 0;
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

// One bit of 64 for each pair of neighbouring bytes a text holds. A word with a pair its text lacks
// is not in it, which spares most searches of short names for words they do not hold.
uint64_t bytePairs(std::string_view text) {
    uint64_t pairs = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const uint32_t pair =
            static_cast<uint32_t>(static_cast<uint8_t>(text[i - 1])) << 8 | static_cast<uint8_t>(text[i]);
        pairs |= uint64_t{1} << ((pair * 0x9E3779B1u) >> 26);
    }
    return pairs;
}

size_t findIn(std::string_view text, uint64_t textPairs, std::string_view word, uint64_t wordPairs) {
    return (wordPairs & ~textPairs) != 0 ? std::string_view::npos : text.find(word);
}

// Numbers by key in one open-addressed table: the candidates of one ranking look up their folders
// hundreds of thousands of times, and a node per folder would cost an allocation each. Slots of
// entry ids are kept to eight bytes: filling fresh slots was most of a ranking's time. The key with
// all bits set is never stored.
template <class Key>
class FlatMap {
public:
    // Empty, with room for about `keys` keys without growing, so that the table is filled once.
    void reset(size_t keys) {
        used_ = 0;
        slots_.clear();
        shift_ = 64;
        if (keys > 0) resize(std::bit_ceil(keys * 2));
    }
    const uint32_t* find(Key key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (slots_[i].key == none) return nullptr;
        }
    }
    void insert(Key key, uint32_t value) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == none) {
                slots_[i] = {key, value};
                ++used_;
                return;
            }
            if (slots_[i].key == key) return;
        }
    }
    // Starts loading the slot where a search for the key begins.
    void prefetch(Key key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[slotOf(key)]);
    }

private:
    static constexpr Key none = static_cast<Key>(~std::make_unsigned_t<Key>{});
    struct Slot {
        Key key = none;
        uint32_t value = 0;
    };
    size_t slotOf(Key key) const {
        return static_cast<size_t>((static_cast<uint64_t>(key) * uint64_t{0x9E3779B97F4A7C15}) >> shift_);
    }
    void resize(size_t slots) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<size_t>(slots, 1024), Slot{});
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        used_ = 0;
        for (const Slot& slot : old) {
            if (slot.key != none) insert(slot.key, slot.value);
        }
    }
    void grow() { resize(slots_.size() * 2); }
    std::vector<Slot> slots_;
    size_t used_ = 0;
    unsigned shift_ = 64;
};

// The distinct non-empty words of a ranking's groups, each looked for once per candidate, and each
// group's words by number. An empty word is in no name and decides nothing, so it is left out.
struct RankingWords {
    struct Member {
        uint32_t word = 0;
        bool own = false;
    };
    std::vector<std::string_view> words;
    std::vector<uint64_t> pairs;  // bytePairs of each word
    std::vector<std::vector<Member>> groups;

    RankingWords(const std::vector<std::vector<std::string>>& wordsOfGroups,
                 const std::vector<std::vector<bool>>& own) {
        DescriptionParser::WordMap<uint32_t> numbers;
        groups.resize(wordsOfGroups.size());
        for (size_t g = 0; g < wordsOfGroups.size(); ++g) {
            for (size_t k = 0; k < wordsOfGroups[g].size(); ++k) {
                const std::string& word = wordsOfGroups[g][k];
                if (word.empty()) continue;
                const auto [at, added] = numbers.try_emplace(word, static_cast<uint32_t>(words.size()));
                if (added) {
                    words.push_back(word);
                    pairs.push_back(bytePairs(word));
                }
                groups[g].push_back({at->second, g < own.size() && k < own[g].size() && own[g][k]});
            }
        }
    }
};

// Which of the words occur in the folder path of an entry, and which as whole words, found once for
// each folder and shared by every candidate below it. A word without "/" occurs in a path, or is a
// whole word of it, exactly when it does in one of the folder names the path joins. Words beyond the
// 64 a mask holds, and words with "/", are looked for in the path itself.
class FolderWords {
public:
    struct Found {
        uint64_t anywhere = 0;
        uint64_t whole = 0;
    };
    // What was found for each folder asked about so far.
    struct Memo {
        FlatMap<int32_t> paths;  // folder id to its place in found
        std::vector<Found> found;
    };

    // candidates: how many entries will ask, to size the memo once.
    FolderWords(const FileIndex& index, const RankingWords& words, size_t candidates, Memo& memo)
        : index_(index), paths_(memo.paths), found_(memo.found), bits_(words.words.size(), -1) {
        paths_.reset(std::min(candidates, index.count()));
        found_.clear();
        for (size_t w = 0; w < words.words.size() && words_.size() < 64; ++w) {
            if (words.words[w].find('/') != std::string_view::npos) continue;
            bits_[w] = static_cast<int>(words_.size());
            words_.push_back(words.words[w]);
            pairs_.push_back(words.pairs[w]);
        }
    }

    // The bit of the word in Found's masks, or -1 when it is looked for in the path itself.
    int bit(size_t word) const { return bits_[word]; }

    void prefetch(int32_t folder) const { paths_.prefetch(folder); }

    // The words in the lower-case path of the folder (empty for the root and for no folder).
    Found inPathOf(int32_t folder) {
        if (folder < 1) return {};
        chain_.clear();
        Found above;
        for (int32_t at = folder; index_.parentOf(at) >= 0; at = index_.parentOf(at)) {
            if (const uint32_t* known = paths_.find(at)) {
                above = found_[*known];
                break;
            }
            chain_.push_back(at);
        }
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const std::string_view name = index_.lowerName(*it);
            const uint64_t namePairs = bytePairs(name);
            for (size_t b = 0; b < words_.size(); ++b) {
                const size_t at = findIn(name, namePairs, words_[b], pairs_[b]);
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
    FlatMap<int32_t>& paths_;
    std::vector<Found>& found_;
    std::vector<int> bits_;  // by word number
    std::vector<std::string_view> words_;  // by bit
    std::vector<uint64_t> pairs_;
    std::vector<int32_t> chain_;
};

// Extensions as small numbers, so that the shares count in arrays, each with the words it names as
// a type word, found once per extension and not once per candidate.
class Extensions {
public:
    explicit Extensions(const RankingWords& words) : words_(words) { numbers_.reset(64); }

    // The extension's number; named(number) then tells which words it names.
    uint32_t numberOf(std::string_view extension) {
        const uint64_t key = packed(extension);
        if (const uint32_t* known = numbers_.find(key)) return *known;
        const auto number = static_cast<uint32_t>(count_++);
        numbers_.insert(key, number);
        const auto found = extension.empty() ? typeWords().end() : typeWords().find(extension);
        for (const std::string_view word : words_.words) {
            named_.push_back(found != typeWords().end() && found->second.contains(word));
        }
        return number;
    }

    const uint8_t* named(uint32_t number) const { return named_.data() + size_t{number} * words_.words.size(); }
    size_t count() const { return count_; }

private:
    // An extension has at most 6 bytes: with its length it fits a key that no other one has.
    static uint64_t packed(std::string_view extension) {
        uint64_t key = 0;
        for (const char c : extension) key = key << 8 | static_cast<uint8_t>(c);
        return key | uint64_t{extension.size()} << 56;
    }

    const RankingWords& words_;
    FlatMap<uint64_t> numbers_;
    std::vector<uint8_t> named_;  // by number, then word
    size_t count_ = 0;
};
// Where each word of the ranking is found for one candidate, from the strongest place down.
enum class Place : uint8_t {
    nowhere,
    insideAFolderWord,  // in the folder path, only inside longer words
    aFolderWord,  // a whole word of the folder path
    insideTheName,  // in the name, never as a whole word; or named by the extension
    aNameWord,  // a whole word of the name
};

// 3 a whole word of the name, 2 inside a word of it or named by the extension, 1 in the folder.
constexpr int levelAt(Place place) {
    constexpr int levels[] = {0, 1, 1, 2, 3};
    return levels[static_cast<size_t>(place)];
}

// One candidate's name, extension and the places of every word, the folder path read only when a
// word is in neither name nor extension.
class Candidate {
public:
    Candidate(const FileIndex& index, const RankingWords& words, FolderWords& folders, Extensions& extensions)
        : index_(index), words_(words), folders_(folders), extensions_(extensions), places_(words.words.size()) {}

    void read(int32_t id) {
        name_ = index_.lowerName(id);
        extension_ = extensions_.numberOf(extensionOf(name_));
        const uint8_t* named = extensions_.named(extension_);
        const uint64_t namePairs = bytePairs(name_);
        const int32_t up = index_.parentOf(id);
        bool folderRead = false;
        FolderWords::Found folder;
        std::string path;
        bool pathRead = false;
        for (size_t w = 0; w < places_.size(); ++w) {
            const std::string_view word = words_.words[w];
            if (const size_t at = findIn(name_, namePairs, word, words_.pairs[w]); at != std::string_view::npos) {
                places_[w] = isWholeWordFrom(name_, word, at) ? Place::aNameWord : Place::insideTheName;
            } else if (named[w]) {
                places_[w] = Place::insideTheName;
            } else if (const int bit = folders_.bit(w); bit >= 0) {
                if (!folderRead) {
                    folderRead = true;
                    folder = folders_.inPathOf(up);
                }
                places_[w] = (folder.whole >> bit) & 1      ? Place::aFolderWord
                             : (folder.anywhere >> bit) & 1 ? Place::insideAFolderWord
                                                            : Place::nowhere;
            } else if (up < 1) {
                places_[w] = Place::nowhere;
            } else {
                if (!pathRead) {
                    pathRead = true;
                    path = index_.lowerPath(up);
                }
                places_[w] = isWholeWordIn(path, word)              ? Place::aFolderWord
                             : path.find(word) != std::string::npos ? Place::insideAFolderWord
                                                                    : Place::nowhere;
            }
        }
    }

    std::string_view name() const { return name_; }
    uint32_t extension() const { return extension_; }
    Place place(uint32_t word) const { return places_[word]; }

private:
    const FileIndex& index_;
    const RankingWords& words_;
    FolderWords& folders_;
    Extensions& extensions_;
    std::string_view name_;
    uint32_t extension_ = 0;
    std::vector<Place> places_;  // by word number
};

// The buffers of a ranking, which each thread keeps for its next one: filling fresh pages took much
// of a ranking's time. Those grown by a very large ranking are given back after it.
class Scratch {
public:
    std::vector<SortKey> keys;
    std::vector<SortKey> merging;
    std::vector<Row> rows;
    std::vector<uint32_t> extensions;  // of each row, by number
    std::vector<uint8_t> levels;  // the own level of each row for each group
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
    // Every thread that ranks keeps its own, the command server's eight workers among them: a
    // small ranking's lists are kept, a large one's go back (a few per cent of its answer's time).
    static constexpr size_t keptCandidates = size_t{1} << 14;  // about 2 MB
};

// The sort rules from files first through the date order as one number, lower first.
uint64_t orderOf(const GroupRanking& ranking, bool folder, int owner, size_t groupsHit, uint32_t mtime, uint32_t now) {
    uint64_t order = ranking.filesFirst && folder ? 1 : 0;
    order = order << 2 | static_cast<uint64_t>(owner / 2);
    order = order << 16 | (0xFFFF - std::min<size_t>(groupsHit, 0xFFFF));
    order = order << 1 | static_cast<uint64_t>(owner % 2);
    order <<= 34;
    if (ranking.byDate != 0) {
        const uint64_t implausible = isPlausibleTime(mtime, now) ? 0 : 1;
        const uint32_t time = ranking.byDate >= 1 ? ~mtime : mtime;
        order |= (folder ? uint64_t{1} << 33 : 0) | implausible << 32 | time;
    }
    return order;
}

uint64_t sizeOrderOf(const GroupRanking& ranking, int64_t size) {
    const uint64_t biased = static_cast<uint64_t>(size) ^ (uint64_t{1} << 63);  // keeps the signed order
    return ranking.bySize == 0 ? 0 : ranking.bySize >= 1 ? ~biased : biased;
}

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
        const double weight =
            std::max(1.0, std::log2(static_cast<double>(weightStop) / static_cast<double>(hits[g] + 1)));
        weights.push_back(weight * (g < boost.size() ? boost[g] : 1.0));
    }
    return weights;
}

}  // namespace

bool isPlausibleTime(uint32_t mtime, uint32_t now) {
    return mtime >= earliestPlausible &&
           static_cast<uint64_t>(mtime) <= static_cast<uint64_t>(now) + latestPlausibleAhead;
}

std::vector<int32_t> rankByGroups(const std::vector<int32_t>& ids, const std::vector<std::vector<std::string>>& groups,
                                  const std::vector<std::vector<bool>>& own, const GroupRanking& ranking,
                                  IndexReader reader) {
    return rankByGroups(ids, groups, own, ranking, reader, static_cast<uint32_t>(std::time(nullptr)));
}

namespace {

std::vector<int32_t> rankedIn(const FileIndex& index, const std::vector<int32_t>& ids,
                              const std::vector<std::vector<std::string>>& groups,
                              const std::vector<std::vector<bool>>& own, const GroupRanking& ranking, uint32_t now) {
    const std::vector<double> weights = groupWeights(index, groups, own, ranking.boost);
    const size_t groupCount = groups.size();

    thread_local Scratch scratch;
    scratch.prepare(ids.size(), groupCount);
    std::vector<SortKey>& keys = scratch.keys;
    std::vector<Row>& rows = scratch.rows;
    std::vector<uint32_t>& extensions = scratch.extensions;
    std::vector<uint8_t>& levels = scratch.levels;
    const RankingWords words(groups, own);
    FolderWords folders(index, words, ids.size(), scratch.folders);
    Extensions extensionNumbers(words);
    Candidate candidate(index, words, folders, extensionNumbers);
    const auto held = [&](size_t p) {
        return p < ids.size() && ids[p] >= 0 && static_cast<size_t>(ids[p]) < index.count();
    };
    for (size_t p = 0; p < ids.size(); ++p) {
        // Candidates lie anywhere in the index, and waiting for their entries, names and folders was
        // most of a ranking's time: each is loaded in steps some candidates ahead of its turn.
        if (held(p + 16)) {
            const auto ahead = static_cast<size_t>(ids[p + 16]);
            index.lowerOff.prefetch(ahead);
            index.parent.prefetch(ahead);
            index.flags.prefetch(ahead);
            index.mtime.prefetch(ahead);
            index.size.prefetch(ahead);
        }
        if (held(p + 8)) {
            const auto ahead = static_cast<size_t>(ids[p + 8]);
            __builtin_prefetch(index.lower.data() + index.lowerOff[ahead]);
            const int32_t up = index.parentOf(ids[p + 8]);
            folders.prefetch(up);
            if (up >= 0) {
                index.lowerOff.prefetch(static_cast<size_t>(up));
                index.parent.prefetch(static_cast<size_t>(up));
            }
        }
        if (held(p + 4)) {
            const int32_t up = index.parentOf(ids[p + 4]);
            if (up >= 0) {
                __builtin_prefetch(index.lower.data() + index.lowerOff[static_cast<size_t>(up)]);
                folders.prefetch(index.parentOf(up));
            }
        }
        const int32_t id = ids[p];
        // Ids come from earlier holds of the lock: the index may have shrunk since.
        if (!index.hasEntry(id)) continue;
        candidate.read(id);
        const auto at = static_cast<size_t>(id);
        const bool folder = index.isFolder(id);
        SortKey key;
        key.row = static_cast<uint32_t>(rows.size());
        Row row;
        row.id = id;
        size_t groupsHit = 0, groupsInName = 0;
        for (size_t g = 0; g < groupCount; ++g) {
            int ownLevel = 0, addedLevel = 0;
            bool partly = false;
            // Once an own word is a whole word of the name the other words change nothing; their
            // places are known already, so the loop does not stop there.
            for (const RankingWords::Member& member : words.groups[g]) {
                const Place place = candidate.place(member.word);
                if (member.own) ownLevel = std::max(ownLevel, levelAt(place));
                else if (place == Place::aNameWord) addedLevel = 3;
                else if (place == Place::aFolderWord) addedLevel = std::max(addedLevel, 1);
                else if (place != Place::nowhere) partly = true;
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
            if (ownLevel > 0 || addedLevel > 0) ++groupsHit;
            if (ownLevel >= 2 || addedLevel == 3) ++groupsInName;
            levels.push_back(static_cast<uint8_t>(ownLevel));
        }
        key.gap =
            static_cast<uint8_t>(((index.flags[at] & EntryFlag::noisy) ? 2 : 0) + (groupsInName < groupCount ? 1 : 0));
        int owner = 4;
        if (ranking.mine) {
            const UserNames& names = userNames();
            owner = has(names.strong, candidate.name()) ? 0 : has(names.weak, candidate.name()) ? 2 : 4;
        }
        const uint32_t mtime = index.mtime[at];
        if (ranking.core && (mtime < ranking.core->first || mtime > ranking.core->second)) ++owner;
        key.order = orderOf(ranking, folder, owner, groupsHit, mtime, now);
        key.sizeOrder = sizeOrderOf(ranking, index.size[at]);
        keys.push_back(key);
        rows.push_back(row);
        extensions.push_back(candidate.extension());
    }

    // Per group, how the extensions share the candidates that hold its own words in their names.
    for (size_t g = 0; g < groupCount; ++g) {
        std::vector<int> counts(extensionNumbers.count(), 0);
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
    stableMergeSort(
        keys,
        [&](const SortKey& a, const SortKey& b) {
            if (a.gap != b.gap) return a.gap < b.gap;
            if (std::abs(a.score - b.score) > scoreTolerance) return a.score > b.score;
            if (a.order != b.order) return a.order < b.order;
            if (a.sizeOrder != b.sizeOrder) return a.sizeOrder < b.sizeOrder;
            const Row& rowA = rows[a.row];
            const Row& rowB = rows[b.row];
            if (rowA.levelTotal != rowB.levelTotal) return rowA.levelTotal > rowB.levelTotal;
            if (std::abs(rowA.bonus - rowB.bonus) > bonusTolerance) return rowA.bonus > rowB.bonus;
            return a.row < b.row;
        },
        scratch.merging);

    std::vector<int32_t> ranked;
    ranked.reserve(rows.size());
    for (const SortKey& key : keys) {
        if (!rows[key.row].dropped) ranked.push_back(rows[key.row].id);
    }
    scratch.keepUnlessLarge();
    return ranked;
}

}  // namespace

std::vector<int32_t> rankByGroups(const std::vector<int32_t>& ids, const std::vector<std::vector<std::string>>& groups,
                                  const std::vector<std::vector<bool>>& own, const GroupRanking& ranking,
                                  IndexReader reader, uint32_t now) {
    // Nothing to rank needs no weights, which cost a count over the whole index.
    if (groups.empty() || ids.empty()) return ids;
    return reader.read([&](const FileIndex& index) { return rankedIn(index, ids, groups, own, ranking, now); });
}

}  // namespace zarvo::AISearch
