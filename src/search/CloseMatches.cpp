#include "search/CloseMatches.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>

#include "index/FileIndex.h"
#include "index/NameTrigrams.h"
#include "index/NameWindows.h"
#include "platform/ParallelChunks.h"
#include "search/ByteSearch.h"
#include "search/QueryFilters.h"
#include "search/RankBuckets.h"
#include "search/TieOrder.h"

namespace zarvo::SearchEngine {

namespace {

constexpr size_t maxGroups = 8;
constexpr uint8_t noHit = 255;
constexpr size_t keysPerCancelPoll = 4096;

// A key's own bits lie above those that place the entry in the tie order: from the least
// significant, the name's length, the age, the closeness, the copy folder, the folder match, the
// commonness, whether the entry is noisy.
constexpr int rankShift = 44;
constexpr int ageShift = rankShift + 8;
constexpr int closenessShift = rankShift + 11;
constexpr int copyShift = rankShift + 15;
constexpr int folderShift = rankShift + 16;
constexpr int commonnessShift = rankShift + 17;
constexpr int noisyShift = rankShift + 19;

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

uint8_t hitScore(size_t position, bool mid, bool letterFollows) {
    uint8_t score;
    if (position < 8) score = static_cast<uint8_t>(position + (mid ? 3 : 0));
    else score = mid ? 10 : 7;
    // An alternative that runs on into more letters is only part of some other word.
    if (position > 0 && letterFollows) score = static_cast<uint8_t>(score + 3);
    return score;
}

// One member of a group found in a name: the entry, the group's word, and how well it fits there.
struct Hit {
    int32_t entry;
    uint8_t word;
    uint8_t score;
};

// Below this many bytes of names one thread finds every hit.
constexpr size_t bytesPerPiece = size_t{1} << 20;

// The bytes of the names that may hold `member`, as ascending [from, to) offsets, where the index's
// stretch filter tells them; nullopt when any may.
std::optional<std::vector<std::pair<size_t, size_t>>> bytesHolding(const FileIndex& index, std::string_view member) {
    const NameTrigrams* trigrams = index.nameStretches();
    const auto stretches = trigrams ? trigrams->stretchesHolding(member, index.count()) : std::nullopt;
    if (!stretches) return std::nullopt;
    const auto offsetOf = [&](int32_t id) {
        const auto at = static_cast<size_t>(id);
        return at < index.count() ? std::min<size_t>(index.lowerOff[at], index.lower.size()) : index.lower.size();
    };
    std::vector<std::pair<size_t, size_t>> bytes;
    for (const auto& [from, to] : *stretches) bytes.emplace_back(offsetOf(from), offsetOf(to));
    return bytes;
}

// Every hit of every member, by entry; nullopt when `cancelled` asked to stop. The names are
// searched in pieces side by side, each taking the hits that start in it, and read once for all
// members, a window at a time, each member only where the index's stretch filter says names may hold it;
// only the caller's thread asks `cancelled`, after each member's search of a window.
std::optional<std::vector<Hit>> hitsOf(const std::vector<std::vector<std::string>>& groups, const FileIndex& index,
                                       const StopToken& cancelled) {
    const std::string_view lower = index.lower;
    const char* buffer = lower.data();
    struct Member {
        std::string_view text;
        uint8_t word;
        uint8_t position;
        std::optional<std::vector<std::pair<size_t, size_t>>> holding;
    };
    std::vector<Member> members;
    size_t longest = 1;
    for (size_t word = 0; word < groups.size(); ++word) {
        for (size_t position = 0; position < groups[word].size(); ++position) {
            const std::string& member = groups[word][position];
            // A 0 byte would let a member run from one name into the next.
            if (member.empty() || member.find('\0') != std::string::npos) continue;
            members.push_back({member, static_cast<uint8_t>(word),
                               static_cast<uint8_t>(std::min<size_t>(position, 255)), bytesHolding(index, member)});
            longest = std::max(longest, member.size());
        }
    }
    const size_t pieces = std::clamp<size_t>(lower.size() / bytesPerPiece, 1, 2 * ParallelChunks::threads());
    std::vector<std::vector<Hit>> found(pieces);
    std::atomic<bool> stop{false};
    ParallelChunks::run(pieces, [&](size_t piece, bool onCaller) {
        const size_t begin = lower.size() * piece / pieces;
        const size_t end = lower.size() * (piece + 1) / pieces;
        // Each member's hits come in ascending order, so each keeps the entry of its last hit.
        struct Placed {
            int32_t entry = -1;
            size_t entryEnd = 0;  // where the name after the entry's starts
            size_t holding = 0;  // the first of the member's noted bytes that may still reach a window
        };
        std::vector<Placed> placed(members.size());
        NameWindows names(index, longest);
        names.eachWindow(
            begin, std::min(lower.size(), end + longest - 1), [&](size_t at, std::string_view bytes, size_t starts) {
                for (size_t m = 0; m < members.size(); ++m) {
                    const Member& member = members[m];
                    Placed& place = placed[m];
                    if (member.holding) {
                        const auto& holding = *member.holding;
                        while (place.holding < holding.size() && holding[place.holding].second <= at) ++place.holding;
                        if (place.holding == holding.size() || holding[place.holding].first >= at + starts) continue;
                    }
                    for (size_t from = 0; from < starts;) {
                        const char* hit = ByteSearch::find(bytes.data() + from, bytes.size() - from, member.text);
                        if (!hit) break;
                        const auto inWindow = static_cast<size_t>(hit - bytes.data());
                        const size_t offset = at + inWindow;
                        if (inWindow >= starts || offset >= end) break;
                        if (offset >= place.entryEnd) {
                            place.entry = place.entry < 0 ? index.indexForLowerOffset(offset)
                                                          : index.indexForLowerOffset(offset, place.entry);
                            const auto next = static_cast<size_t>(place.entry) + 1;
                            place.entryEnd = next < index.count() ? index.lowerOff[next] : lower.size();
                        }
                        // The bytes beside a hit from the window where it holds them: a mapped file's
                        // pages are read only by the windows.
                        const auto byteAt = [&](size_t where) {
                            return where >= at && where - at < bytes.size() ? bytes[where - at] : buffer[where];
                        };
                        const bool mid = offset > 0 && offset != index.lowerOff[static_cast<size_t>(place.entry)] &&
                                         isLetter(byteAt(offset - 1));
                        const size_t after = offset + member.text.size();
                        const bool letterFollows = after < lower.size() && isLetter(byteAt(after));
                        found[piece].push_back(
                            {place.entry, member.word, hitScore(member.position, mid, letterFollows)});
                        from = inWindow + 1;  // overlapping occurrences count
                    }
                    if (onCaller && cancelled.stopRequested()) stop = true;
                    if (stop) return false;
                }
                return true;
            });
    });
    if (stop) return std::nullopt;
    std::vector<Hit> hits;
    for (const std::vector<Hit>& part : found) hits.insert(hits.end(), part.begin(), part.end());
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.entry < b.entry; });
    return hits;
}

// The ids of keys that hold their entry's id alone below the ranking's bits, the first inOrder of them
// in rank and tie order. The tie order's hash reads the names of the entry and of its folder, far
// apart in a large index: only the keys that may be among the first get it.
std::vector<int32_t> rankedIds(std::vector<uint64_t>& keys, size_t inOrder, const TieOrder::PackedKeys& packed) {
    constexpr uint64_t belowRank = (uint64_t{1} << rankShift) - 1;
    auto placedEnd = keys.end();
    if (inOrder == 0) {
        placedEnd = keys.begin();
    } else if (inOrder < keys.size()) {
        const auto last = keys.begin() + static_cast<ptrdiff_t>(inOrder) - 1;
        std::nth_element(keys.begin(), last, keys.end());
        const uint64_t cut = *last >> rankShift;
        placedEnd = std::partition(last + 1, keys.end(), [&](uint64_t key) { return key >> rankShift == cut; });
    }
    std::vector<uint64_t> placed(keys.begin(), placedEnd);
    for (uint64_t& key : placed) key = (key & ~belowRank) | packed.low(static_cast<int32_t>(key & belowRank));
    std::sort(placed.begin(), placed.end());
    std::vector<int32_t> ids = packed.idsInOrder(placed);
    for (auto key = placedEnd; key != keys.end(); ++key) ids.push_back(static_cast<int32_t>(*key & belowRank));
    return ids;
}

}  // namespace

std::optional<std::vector<int32_t>> closeMatches(const std::vector<std::vector<std::string>>& groups,
                                                 const FileIndex& index, const QueryFilters& filters,
                                                 const StopToken& cancelled) {
    return closeMatches(groups, index, filters, cancelled, static_cast<uint32_t>(std::time(nullptr)));
}

std::optional<std::vector<int32_t>> closeMatches(const std::vector<std::vector<std::string>>& groups,
                                                 const FileIndex& index, const QueryFilters& filters,
                                                 const StopToken& cancelled, uint32_t now, size_t inOrder) {
    const size_t words = groups.size();
    const size_t entries = index.count();
    if (words == 0 || words > maxGroups || entries < 2 || filters.impossible) return std::vector<int32_t>{};
    const auto isCancelled = [&] { return cancelled.stopRequested(); };

    const std::optional<std::vector<Hit>> hits = hitsOf(groups, index, cancelled);
    if (!hits) return std::nullopt;
    const char* buffer = index.lower.data();
    const uint8_t allWords = static_cast<uint8_t>((1u << words) - 1);
    const TieOrder::PackedKeys packed(index, rankShift);
    std::vector<uint64_t> keys;
    std::vector<int32_t> entriesOfKeys;  // the entry of each key, for the names' commonness below
    std::vector<int32_t> holders;  // every entry hit, as every entry of a name hit is
    std::array<uint8_t, maxGroups> score{};
    for (auto run = hits->begin(); run != hits->end();) {
        const auto entry = static_cast<size_t>(run->entry);
        holders.push_back(run->entry);
        uint8_t held = 0;
        score.fill(noHit);
        for (; run != hits->end() && static_cast<size_t>(run->entry) == entry; ++run) {
            held = static_cast<uint8_t>(held | (1u << run->word));
            score[run->word] = std::min(score[run->word], run->score);
        }
        if (entry == 0 || !filters.pass(static_cast<int64_t>(entry), index, buffer)) continue;
        uint64_t sum = 0;
        bool folderMatch = false;
        if (held != allWords) {
            // The words the name lacks must all be in the path of its folder.
            const int32_t parent = index.parentOf(static_cast<int64_t>(entry));
            if (parent < 1) continue;
            const std::string folderPath = index.lowerPath(parent);
            bool everyWord = true;
            for (size_t word = 0; word < words && everyWord; ++word) {
                if (held & (1u << word)) continue;
                const auto& group = groups[word];
                const auto member = std::find_if(group.begin(), group.end(), [&](const std::string& m) {
                    return !m.empty() && folderPath.find(m) != std::string::npos;
                });
                if (member == group.end()) everyWord = false;
                else sum += std::min<uint64_t>(static_cast<uint64_t>(member - group.begin()), 7);
            }
            if (!everyWord) continue;
            folderMatch = true;
        }
        for (size_t word = 0; word < words; ++word) {
            if (score[word] != noHit) sum += score[word];
        }
        sum = std::min<uint64_t>(sum, 15);

        const uint8_t flags = index.flags[entry];
        const uint64_t length = std::min<uint64_t>(index.lowerName(static_cast<int64_t>(entry)).size(), 255);
        uint64_t key = length << rankShift;
        key |= RankBuckets::age(now, index.mtime[entry]) << ageShift;
        key |= sum << closenessShift;
        key |= uint64_t{(flags & EntryFlag::insideCopyFolder) ? 1u : 0u} << copyShift;
        key |= uint64_t{folderMatch ? 1u : 0u} << folderShift;
        key |= uint64_t{(flags & EntryFlag::noisy) ? 1u : 0u} << noisyShift;
        keys.push_back(key | entry);
        entriesOfKeys.push_back(static_cast<int32_t>(entry));
        if (keys.size() % keysPerCancelPoll == 0 && isCancelled()) return std::nullopt;
    }
    // The names' commonness in one batch: a lone key, ranked against nothing, goes without. A name
    // holds a member wherever it occurs, so the entries hit hold every entry of each name.
    if (keys.size() > 1) {
        const std::vector<uint32_t> sameNames = index.nameCounts(entriesOfKeys, holders);
        for (size_t i = 0; i < keys.size(); ++i) keys[i] |= RankBuckets::commonness(sameNames[i]) << commonnessShift;
    }
    return rankedIds(keys, inOrder, packed);
}

}  // namespace zarvo::SearchEngine
