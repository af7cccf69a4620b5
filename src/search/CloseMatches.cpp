#include "search/CloseMatches.h"

#include <algorithm>
#include <ctime>

#include "index/FileIndex.h"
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

}  // namespace

std::optional<std::vector<int32_t>> closeMatches(const std::vector<std::vector<std::string>>& groups,
                                                 const FileIndex& index, const QueryFilters& filters,
                                                 const std::function<bool()>& cancelled) {
    return closeMatches(groups, index, filters, cancelled, static_cast<uint32_t>(std::time(nullptr)));
}

std::optional<std::vector<int32_t>> closeMatches(const std::vector<std::vector<std::string>>& groups,
                                                 const FileIndex& index, const QueryFilters& filters,
                                                 const std::function<bool()>& cancelled, uint32_t now) {
    const size_t words = groups.size();
    const size_t entries = index.count();
    if (words == 0 || words > maxGroups || entries < 2 || filters.impossible) return std::vector<int32_t>{};
    const auto isCancelled = [&] { return cancelled && cancelled(); };

    // Per entry: which words its name holds (one bit each) and the best hit score of each word.
    std::vector<uint8_t> bits(entries, 0);
    std::vector<uint8_t> score(entries * words, noHit);
    const std::string_view lower = index.lower;
    const char* buffer = lower.data();
    for (size_t word = 0; word < words; ++word) {
        for (size_t position = 0; position < groups[word].size(); ++position) {
            const std::string& member = groups[word][position];
            // A 0 byte would let a member run from one name into the next.
            if (member.empty() || member.find('\0') != std::string::npos) continue;
            size_t from = 0;
            while (from + member.size() <= lower.size()) {
                const char* found = ByteSearch::find(buffer + from, lower.size() - from, member);
                if (!found) break;
                const auto at = static_cast<size_t>(found - buffer);
                const auto entry = static_cast<size_t>(index.indexForLowerOffset(at));
                const bool mid = at != index.lowerOff[entry] && isLetter(buffer[at - 1]);
                const size_t after = at + member.size();
                const bool letterFollows = after < lower.size() && isLetter(buffer[after]);
                bits[entry] |= static_cast<uint8_t>(1u << word);
                uint8_t& best = score[entry * words + word];
                best = std::min(best, hitScore(position, mid, letterFollows));
                from = at + 1;  // overlapping occurrences count
            }
            if (isCancelled()) return std::nullopt;
        }
    }

    const uint8_t allWords = static_cast<uint8_t>((1u << words) - 1);
    const TieOrder::PackedKeys packed(index, rankShift);
    std::vector<uint64_t> keys;
    std::vector<int32_t> entriesOfKeys;  // the entry of each key, for the names' commonness below
    for (size_t entry = 1; entry < entries; ++entry) {
        const uint8_t held = bits[entry];
        if (held == 0 || !filters.pass(static_cast<int64_t>(entry), index, buffer)) continue;
        uint64_t sum = 0;
        bool folderMatch = false;
        if (held != allWords) {
            // The words the name lacks must all be in the path of its folder.
            const int32_t parent = index.parent[entry];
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
            const uint8_t best = score[entry * words + word];
            if (best != noHit) sum += best;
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
        keys.push_back(key | packed.low(static_cast<int32_t>(entry)));
        entriesOfKeys.push_back(static_cast<int32_t>(entry));
        if (keys.size() % keysPerCancelPoll == 0 && isCancelled()) return std::nullopt;
    }
    // The names' commonness in one batch, which an index searched once answers by one pass.
    const std::vector<uint32_t> sameNames = index.nameCounts(entriesOfKeys);
    for (size_t i = 0; i < keys.size(); ++i) keys[i] |= RankBuckets::commonness(sameNames[i]) << commonnessShift;

    std::sort(keys.begin(), keys.end());
    return packed.idsInOrder(keys);
}

}  // namespace zarvo::SearchEngine
