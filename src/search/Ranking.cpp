#include "search/Ranking.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "platform/ParallelChunks.h"
#include "platform/RadixSort.h"
#include "search/ByteSearch.h"
#include "search/RankBuckets.h"
#include "search/SearchEngine.h"

namespace zarvo::Ranking {

namespace {

// 0: the name or its stem (before its last dot, unless that is its first byte) is the word; 1: the
// name starts with it; 2: where it first occurs it starts a word inside the name (after a blank, a
// dash, a dot...); 3: it is not there, or first inside a word. `place`: its first place in the name.
uint64_t classAt(std::string_view name, std::string_view spelling, size_t place) {
    if (place == std::string_view::npos) return 3;
    if (place == 0) {
        const size_t length = spelling.size();
        const bool stemIsWord =
            length > 0 && length < name.size() && name[length] == '.' && name.find('.', length + 1) == name.npos;
        return length == name.size() || stemIsWord ? 0 : 1;
    }
    const auto before = static_cast<unsigned char>(name[place - 1]);
    const bool wordByte = before >= 0x80 || (before >= '0' && before <= '9') || (before >= 'a' && before <= 'z');
    return wordByte ? 3 : 2;
}

// The best class of any of the spellings; 1 for a query without a word.
uint64_t matchClass(std::string_view name, const std::optional<std::vector<std::string>>& spellings) {
    if (!spellings) return 1;
    uint64_t best = 3;
    for (const std::string& spelling : *spellings) {
        best = std::min(best, classAt(name, spelling, ByteSearch::firstPlaceInName(name, spelling)));
        if (best == 0) break;
    }
    return best;
}

// For the large result lists of short queries, a few linear passes instead of a comparison sort.
void sortKeys(std::vector<uint64_t>& keys) {
    if (keys.size() < 4096) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    stableRadixSort(
        keys, [](uint64_t key) { return key; }, 8);
}

// A key's own bits lie above those that place the entry in the tie order: from the least
// significant, the name's length, the match class, the age, the copy folder, the commonness,
// whether there is no telling match, whether the entry is noisy.
constexpr int rankShift = 46;
constexpr int classShift = rankShift + 8;
constexpr int ageShift = rankShift + 10;
constexpr int copyShift = rankShift + 13;
constexpr int commonnessShift = rankShift + 14;
constexpr int untoldShift = rankShift + 16;
constexpr int noisyShift = rankShift + 17;

// The key's bits above commonness: whether the entry is noisy, and whether it has no telling match.
uint64_t firstKeyBits(uint8_t flags, uint64_t matched) {
    return uint64_t{(flags & EntryFlag::noisy) != 0} << noisyShift | uint64_t{matched == 3} << untoldShift;
}

// The keys of one ranking.
class KeyMaker {
public:
    KeyMaker(const FileIndex& index, const TieOrder::PackedKeys& packed, uint32_t now)
        : index_(index), packed_(packed), now_(now) {}

    // Every part of an entry's own bits but how many entries share its name, which costs a lookup
    // in a large table and so is added only where it can matter; the least key the entry can have.
    uint64_t ownBits(int32_t id, uint64_t matched) const {
        const auto at = static_cast<size_t>(id);
        return ownBits(index_.lowerName(id).size(), index_.flags[at], index_.mtime[at], matched);
    }
    uint64_t ownBits(size_t nameLength, uint8_t flags, uint32_t mtime, uint64_t matched) const {
        uint64_t key = uint64_t{std::min<size_t>(nameLength, 255)} << rankShift;
        key |= matched << classShift;
        key |= RankBuckets::age(now_, mtime) << ageShift;
        key |= uint64_t{(flags & EntryFlag::insideCopyFolder) != 0} << copyShift;
        return key | firstKeyBits(flags, matched);
    }
    uint64_t withTies(int32_t id, uint64_t ownBits) const { return ownBits | packed_.low(id); }
    uint64_t key(int32_t id, const std::optional<std::vector<std::string>>& spellings) const {
        return withTies(id, ownBits(id, matchClass(index_.lowerName(id), spellings)));
    }
    // The key with the id alone below the ranking's own bits: keys that agree but for their ids are
    // in no order until settled (TieOrder::PackedKeys::settle).
    uint64_t untied(int32_t id, const std::optional<std::vector<std::string>>& spellings) const {
        return ownBits(id, matchClass(index_.lowerName(id), spellings)) | static_cast<uint32_t>(id);
    }

private:
    const FileIndex& index_;
    const TieOrder::PackedKeys& packed_;
    uint32_t now_;
};

// Adds the commonness bits to keys that lack them.
void addCommonness(std::vector<uint64_t>::iterator from, std::vector<uint64_t>::iterator to, const FileIndex& index,
                   const TieOrder::PackedKeys& packed) {
    std::vector<int32_t> ids;
    ids.reserve(static_cast<size_t>(to - from));
    for (auto key = from; key != to; ++key) ids.push_back(packed.idOf(*key));
    const std::vector<uint32_t> sameNames = index.nameCounts(ids);
    for (size_t i = 0; i < ids.size(); ++i)
        from[static_cast<ptrdiff_t>(i)] |= RankBuckets::commonness(sameNames[i]) << commonnessShift;
}

// From this many ids on, the keys are made and searched in pieces side by side.
constexpr size_t keysInPiecesFrom = 16384;

// The first atMost keys in order, once each key that may be among them holds its commonness. Keys
// that agree with the last of them but for the id go along until the tie order has placed them.
std::vector<int32_t> firstOfFullKeys(std::vector<uint64_t>& full, size_t atMost, const TieOrder::PackedKeys& packed) {
    if (atMost < full.size()) {
        const auto last = full.begin() + static_cast<ptrdiff_t>(atMost) - 1;
        std::nth_element(full.begin(), last, full.end());
        const uint64_t run = packed.withoutId(*last);
        full.erase(std::partition(last + 1, full.end(), [&](uint64_t key) { return packed.withoutId(key) == run; }),
                   full.end());
    }
    sortKeys(full);
    std::vector<int32_t> ids = packed.idsInOrder(full);
    ids.resize(std::min(atMost, ids.size()));
    return ids;
}

// The first atMost of untied keys: commonness only adds to a key, so the full keys of the atMost
// smallest partial ones give the most that the atMost-th full key can be, and every entry of the
// first atMost has a partial key no larger but for its id. Only those get their commonness and
// their place, and only those that tie at the cut are settled in the tie order.
std::vector<int32_t> firstOfPartialKeys(std::vector<uint64_t>& keys, const FileIndex& index, size_t atMost,
                                        size_t pieces, const TieOrder::PackedKeys& packed) {
    const auto slice = [&](size_t piece) {
        return keys.begin() + static_cast<ptrdiff_t>(keys.size() * piece / pieces);
    };
    std::vector<std::vector<uint64_t>> found(pieces);
    ParallelChunks::run(pieces, [&](size_t piece, bool) {
        const auto begin = slice(piece), end = slice(piece + 1);
        const auto taken = begin + std::min<ptrdiff_t>(static_cast<ptrdiff_t>(atMost), end - begin);
        if (taken < end) std::nth_element(begin, taken - 1, end);
        found[piece].assign(begin, taken);
    });
    std::vector<uint64_t> smallest;
    for (const std::vector<uint64_t>& part : found) smallest.insert(smallest.end(), part.begin(), part.end());
    std::nth_element(smallest.begin(), smallest.begin() + static_cast<ptrdiff_t>(atMost) - 1, smallest.end());
    smallest.resize(atMost);
    addCommonness(smallest.begin(), smallest.end(), index, packed);
    const uint64_t cut = packed.withoutId(*std::max_element(smallest.begin(), smallest.end()));
    ParallelChunks::run(pieces, [&](size_t piece, bool) {
        std::vector<uint64_t> within;
        std::copy_if(slice(piece), slice(piece + 1), std::back_inserter(within),
                     [&](uint64_t key) { return packed.withoutId(key) <= cut; });
        found[piece] = std::move(within);
    });
    std::vector<uint64_t> candidates;
    for (const std::vector<uint64_t>& part : found) candidates.insert(candidates.end(), part.begin(), part.end());
    addCommonness(candidates.begin(), candidates.end(), index, packed);
    return firstOfFullKeys(candidates, atMost, packed);
}

// Once twice as many keys are kept as a head needs, the smallest m stay, and the m-th becomes the
// bound that every key left out is above.
void keepSmallestWhenFull(std::vector<uint64_t>& kept, size_t m, uint64_t& leftOutAbove) {
    if (kept.size() < 2 * m) return;
    const auto last = kept.begin() + static_cast<ptrdiff_t>(m) - 1;
    std::nth_element(kept.begin(), last, kept.end());
    leftOutAbove = *last;
    kept.resize(m);
}

}  // namespace

std::vector<int32_t> firstByRank(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                                 uint32_t now, size_t atMost) {
    const std::optional<std::vector<std::string>> spellings = query.primarySpellings();
    atMost = std::min(atMost, ids.size());
    if (atMost == 0) return {};
    // A lone match needs no key: nothing is ranked against it (see Head::first).
    if (ids.size() == 1) return ids;
    const size_t pieces = ids.size() >= keysInPiecesFrom
                              ? std::min(2 * ParallelChunks::threads(), ids.size() / (keysInPiecesFrom / 4))
                              : 1;
    const TieOrder::PackedKeys packed(index, rankShift);
    const KeyMaker maker(index, packed, now);
    std::vector<uint64_t> keys(ids.size());
    // The whole order places nearly every entry among others of its rank, most of them by the tie
    // order's hash, which its keys carry; the first few need the tie order only at their cut.
    const bool whole = atMost == ids.size();
    ParallelChunks::run(pieces, [&](size_t piece, bool) {
        const size_t end = ids.size() * (piece + 1) / pieces;
        for (size_t i = ids.size() * piece / pieces; i < end; ++i) {
            if (!whole) {
                keys[i] = maker.untied(ids[i], spellings);
                continue;
            }
            // The tie order reads each entry's folder name, anywhere in the index: it is loaded in
            // steps some entries ahead.
            if (i + 16 < end) index.parent.prefetch(static_cast<size_t>(ids[i + 16]));
            if (i + 8 < end) {
                if (const int32_t up = index.parentOf(ids[i + 8]); up >= 0)
                    index.lowerOff.prefetch(static_cast<size_t>(up));
            }
            if (i + 4 < end) {
                if (const int32_t up = index.parentOf(ids[i + 4]); up >= 0)
                    __builtin_prefetch(index.lower.data() + index.lowerOff[static_cast<size_t>(up)]);
            }
            keys[i] = maker.key(ids[i], spellings);
        }
    });
    if (!whole) return firstOfPartialKeys(keys, index, atMost, pieces, packed);
    addCommonness(keys.begin(), keys.end(), index, packed);
    return firstOfFullKeys(keys, atMost, packed);
}

Head::Head(const SearchQuery& query, const FileIndex& index, size_t atMost, uint32_t now)
    : index_(index),
      spellings_(query.primarySpellings()),
      now_(now),
      atMost_(atMost),
      m_(4 * atMost),
      packed_(index, rankShift) {
    placed_ = spellings_ && spellings_->size() == 1 && spellings_->front() == query.scanNeedle();
}

uint64_t Head::partialKey(int32_t id, uint64_t matched) const {
    const KeyMaker keys(index_, packed_, now_);
    return keys.withTies(id, keys.ownBits(id, matched));
}

bool Head::Piece::takesMatchesInsideWords() const {
    return !head_->placed_ || leftOutAbove_ >= uint64_t{1} << untoldShift;
}

uint64_t Head::Piece::matchedAt(std::string_view name, size_t place) const {
    const Head& head = *head_;
    return head.placed_ && place != std::string_view::npos ? classAt(name, head.spellings_->front(), place)
                                                           : matchClass(name, head.spellings_);
}

void Head::Piece::consider(int32_t id, size_t place) {
    const Head& head = *head_;
    const uint64_t matched = matchedAt(head.index_.lowerName(id), place);
    // Once enough good keys are kept, most matches lose on their first bits alone, and all but
    // those that tie at the bound before the tie order's hash is made.
    if (firstKeyBits(head.index_.flags[static_cast<size_t>(id)], matched) > leftOutAbove_) return;
    const KeyMaker keys(head.index_, head.packed_, head.now_);
    const uint64_t own = keys.ownBits(id, matched);
    if (own > leftOutAbove_) return;
    keep(keys.withTies(id, own));
}

void Head::Piece::offer(const Entry& entry, size_t place) {
    ++total_;
    const uint64_t matched = matchedAt(entry.lowerName, place);
    if (firstKeyBits(entry.flags, matched) > leftOutAbove_) return;
    const KeyMaker keys(head_->index_, head_->packed_, head_->now_);
    const uint64_t own = keys.ownBits(entry.lowerName.size(), entry.flags, entry.mtime, matched);
    if (own > leftOutAbove_) return;
    keep(own | head_->packed_.low(entry.id, entry.tieHash));
}

void Head::Piece::keep(uint64_t key) {
    if (key > leftOutAbove_) return;
    kept_.push_back(key);
    keepSmallestWhenFull(kept_, head_->m_, leftOutAbove_);
}

void Head::add(Piece piece) {
    total_ += piece.total_;
    leftOutAbove_ = std::min(leftOutAbove_, piece.leftOutAbove_);
    for (const uint64_t key : piece.kept_)
        if (key <= leftOutAbove_) kept_.push_back(key);
    trim();
}

void Head::trim() {
    std::erase_if(kept_, [&](uint64_t key) { return key > leftOutAbove_; });
    keepSmallestWhenFull(kept_, m_, leftOutAbove_);
}

void Head::refresh() {
    std::erase_if(kept_, [&](uint64_t key) { return index_.isDeleted(packed_.idOf(key)); });
    for (uint64_t& key : kept_) {
        const int32_t id = packed_.idOf(key);
        key = partialKey(id, matchClass(index_.lowerName(id), spellings_));
    }
    trim();
}

std::optional<std::vector<int32_t>> Head::first() {
    // Fewer kept than asked for while some were left out: removed entries took their place.
    if (kept_.size() < atMost_ && leftOutAbove_ != UINT64_MAX) return std::nullopt;
    const size_t atMost = std::min(atMost_, kept_.size());
    if (atMost == 0) return total_ == 0 ? std::optional(std::vector<int32_t>()) : std::nullopt;
    // A lone match is first without its commonness, which an index searched once would count by a
    // pass over every name.
    if (kept_.size() == 1 && leftOutAbove_ == UINT64_MAX) return std::vector<int32_t>{packed_.idOf(kept_.front())};
    return firstOf(kept_, UINT64_MAX);
}

std::optional<std::vector<int32_t>> Head::firstBeforeAge(uint64_t age) const {
    if (kept_.size() < atMost_ || atMost_ == 0) return std::nullopt;
    // Kept for the offers still to come.
    std::vector<uint64_t> keys = kept_;
    return firstOf(keys, age << ageShift);
}

std::optional<std::vector<int32_t>> Head::firstOf(std::vector<uint64_t>& full, uint64_t bound) const {
    const size_t atMost = std::min(atMost_, full.size());
    // Commonness only adds to a key: in the order of the partial keys, the first few with their
    // commonness settle the head as soon as the next partial key is past its last full key by
    // more than the id.
    std::sort(full.begin(), full.end());
    std::vector<uint64_t> best;
    for (size_t done = 0, batch = 4 * atMost; done < full.size(); done += batch, batch *= 2) {
        const auto from = full.begin() + static_cast<ptrdiff_t>(done);
        const auto to = full.begin() + static_cast<ptrdiff_t>(std::min(full.size(), done + batch));
        addCommonness(from, to, index_, packed_);
        best.insert(best.end(), from, to);
        std::sort(best.begin(), best.end());
        best.resize(packed_.keptWithRun(best, atMost));
        if (best.size() >= atMost && (to == full.end() || packed_.withoutId(*to) > packed_.withoutId(best[atMost - 1])))
            break;
    }
    const uint64_t last = packed_.withoutId(best[atMost - 1]);
    if (last >= packed_.withoutId(leftOutAbove_) || last >= bound) return std::nullopt;
    std::vector<int32_t> ids = packed_.idsInOrder(best);
    ids.resize(atMost);
    return ids;
}

}  // namespace zarvo::Ranking

namespace zarvo::SearchEngine {

std::vector<int32_t> rank(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index) {
    return rank(ids, query, index, static_cast<uint32_t>(std::time(nullptr)));
}

std::vector<int32_t> rank(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                          uint32_t now) {
    return Ranking::firstByRank(ids, query, index, now, SIZE_MAX);
}

std::vector<int32_t> rankFirst(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                               size_t atMost) {
    return rankFirst(ids, query, index, atMost, static_cast<uint32_t>(std::time(nullptr)));
}

std::vector<int32_t> rankFirst(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                               size_t atMost, uint32_t now) {
    return Ranking::firstByRank(ids, query, index, now, atMost);
}

}  // namespace zarvo::SearchEngine
