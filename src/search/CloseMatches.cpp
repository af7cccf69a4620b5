#include "search/CloseMatches.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <ctime>

#include "index/FileIndex.h"
#include "index/NameTrigrams.h"
#include "index/NameWindows.h"
#include "index/WordHolders.h"
#include "platform/ParallelChunks.h"
#include "platform/RadixSort.h"
#include "search/ByteSearch.h"
#include "search/QueryFilters.h"
#include "search/RankBuckets.h"
#include "search/TieOrder.h"

namespace zarvo::SearchEngine {

namespace {

constexpr size_t maxGroups = 8;
constexpr uint8_t noHit = 255;
constexpr size_t keysPerCancelPoll = 4096;
// How many hits ahead an entry's flags, offset and time are asked for: far enough to come before
// they are read.
constexpr ptrdiff_t fetchedAhead = 24;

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
    uint8_t position;  // of the member in its group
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

// A word of the saved file's note that holds a member, with how well the member fits there.
struct NotedWord {
    WordHolders::Word word;
    uint8_t score;
};

// The words of the saved file's note that hold a member lying inside one word, with no name read: in
// each, where the member fits best. Nullopt when the note is damaged there.
std::optional<std::vector<NotedWord>> notedWords(const WordHolders& holders, std::string_view member,
                                                 uint8_t position) {
    std::vector<NotedWord> found;
    const std::string_view texts = holders.texts();
    for (size_t from = 0; from < texts.size();) {
        const char* at = ByteSearch::find(texts.data() + from, texts.size() - from, member);
        if (!at) break;
        const std::optional<WordHolders::Word> holder = holders.wordAt(static_cast<size_t>(at - texts.data()));
        // Words lie apart, between 0 bytes, in a note that is not damaged.
        if (!holder || static_cast<size_t>(at - texts.data()) + member.size() > holder->at + holder->text.size())
            return std::nullopt;
        // The name's bytes around the member are the word's letters, else no letter.
        uint8_t score = noHit;
        for (size_t in = static_cast<size_t>(at - texts.data()) - holder->at; in != std::string_view::npos;
             in = holder->text.find(member, in + 1))
            score = std::min(score, hitScore(position, in > 0, in + member.size() < holder->text.size()));
        found.push_back({*holder, score});
        from = holder->at + holder->text.size() + 1;
    }
    return found;
}

// The hits of a member that lies inside one word, from the saved file's note of the entries that
// hold each word. False, with nothing added, when the note is damaged there.
bool addNotedHits(const WordHolders& holders, std::string_view member, uint8_t word, uint8_t position,
                  std::vector<Hit>& hits) {
    const std::optional<std::vector<NotedWord>> found = notedWords(holders, member, position);
    if (!found) return false;
    size_t most = 0;
    for (const NotedWord& holder : *found) most += holders.listBytes(holder.word);
    const size_t before = hits.size();
    hits.reserve(before + most);
    for (const NotedWord& holder : *found) {
        if (!holders.eachHolderOf(holder.word, [&](int32_t entry) {
                hits.push_back({entry, word, position, holder.score});
            })) {
            hits.resize(before);
            return false;
        }
    }
    return true;
}

// A member searched for in the names, with the word of its group and its place there.
struct Member {
    std::string_view text;
    uint8_t word;
    uint8_t position;
    std::optional<std::vector<std::pair<size_t, size_t>>> holding;  // the bytes that may hold it
};

// The hits of the members in the names, added to `hits`; false when `cancelled` asked to stop. The
// names are searched in pieces side by side, each taking the hits that start in it, and read once
// for all members, a window at a time, each member only where the index's stretch filter says names
// may hold it; only the caller's thread asks `cancelled`, after each member's search of a window.
bool addScannedHits(const std::vector<Member>& members, size_t longest, const FileIndex& index,
                    const StopToken& cancelled, std::vector<Hit>& hits) {
    const std::string_view lower = index.lower;
    const char* buffer = lower.data();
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
                            {place.entry, member.word, member.position, hitScore(member.position, mid, letterFollows)});
                        from = inWindow + 1;  // overlapping occurrences count
                    }
                    if (onCaller && cancelled.stopRequested()) stop = true;
                    if (stop) return false;
                }
                return true;
            });
    });
    if (stop) return false;
    for (const std::vector<Hit>& part : found) hits.insert(hits.end(), part.begin(), part.end());
    return true;
}

// Every hit of every member, in no order; nullopt when `cancelled` asked to stop. A member within one
// word takes its hits from the saved file's note where there is one, the others from the names.
std::optional<std::vector<Hit>> hitsOf(const std::vector<std::vector<std::string>>& groups, const FileIndex& index,
                                       const StopToken& cancelled) {
    const WordHolders* holders = index.mappedNames ? index.mappedNames->wordHolders.get() : nullptr;
    std::vector<Member> members;
    std::vector<Hit> hits;
    size_t longest = 1;
    for (size_t word = 0; word < groups.size(); ++word) {
        for (size_t position = 0; position < groups[word].size(); ++position) {
            const std::string& member = groups[word][position];
            // A 0 byte would let a member run from one name into the next.
            if (member.empty() || member.find('\0') != std::string::npos) continue;
            const auto placed = static_cast<uint8_t>(std::min<size_t>(position, 255));
            if (holders && WordHolders::withinOneWord(member) &&
                addNotedHits(*holders, member, static_cast<uint8_t>(word), placed, hits))
                continue;
            members.push_back({member, static_cast<uint8_t>(word), placed, bytesHolding(index, member)});
            longest = std::max(longest, member.size());
        }
    }
    if (members.empty() ? cancelled.stopRequested() : !addScannedHits(members, longest, index, cancelled, hits))
        return std::nullopt;
    return hits;
}

// The ids of keys that hold their entry's id alone below the ranking's bits, in order of entry, the
// first inOrder of them in rank and tie order and the rest after them in order of entry, which later
// reads of the entries' flags then take in turn. The tie order's hash reads the names of the entry and
// of its folder, far apart in a large index: only the keys that may be among the first get it.
std::vector<int32_t> rankedIds(const std::vector<uint64_t>& keys, size_t inOrder, const TieOrder::PackedKeys& packed) {
    constexpr uint64_t belowRank = (uint64_t{1} << rankShift) - 1;
    // Every key whose rank is at most the inOrder-th key's may be among the first.
    uint64_t cut = UINT64_MAX;
    if (inOrder > 0 && inOrder < keys.size()) {
        std::vector<uint64_t> ranks;
        ranks.reserve(keys.size());
        for (const uint64_t key : keys) ranks.push_back(key >> rankShift);
        const auto last = ranks.begin() + static_cast<ptrdiff_t>(inOrder) - 1;
        std::nth_element(ranks.begin(), last, ranks.end());
        cut = *last;
    }
    std::vector<uint64_t> placed;
    std::vector<int32_t> rest;
    for (const uint64_t key : keys) {
        const auto id = static_cast<int32_t>(key & belowRank);
        if (inOrder > 0 && key >> rankShift <= cut) placed.push_back((key & ~belowRank) | packed.low(id));
        else rest.push_back(id);
    }
    std::sort(placed.begin(), placed.end());
    std::vector<int32_t> ids = packed.idsInOrder(placed);
    ids.insert(ids.end(), rest.begin(), rest.end());
    return ids;
}

// Which members of each group the hits hold. A hit's place stops at 255: from there on, every member
// counts as held.
HeldMembers heldBy(const std::vector<Hit>& hits, const std::vector<std::vector<std::string>>& groups) {
    constexpr size_t lastPlace = 255;
    HeldMembers held;
    for (const auto& group : groups) held.emplace_back(group.size(), false);
    for (const Hit& hit : hits) {
        std::vector<bool>& members = held[hit.word];
        if (hit.position < lastPlace) members[hit.position] = true;
        else std::fill(members.begin() + lastPlace, members.end(), true);
    }
    return held;
}

// The lower-case path of the folder asked for last, kept: entries taken in order of entry come
// folder by folder, and a path is built from every folder above.
class LastFolderPath {
public:
    const std::string& of(const FileIndex& index, int32_t folder) {
        if (folder != folder_) {
            folder_ = folder;
            path_ = index.lowerPath(folder);
        }
        return path_;
    }

private:
    int32_t folder_ = -1;
    std::string path_;
};

// Whether an entry the hits hold, with `held` the words its name holds, passes the filters and has
// every other word in the path of its folder; `folderCloseness` then adds up how far down their
// groups the members found there are.
bool fitsEveryWord(size_t entry, uint8_t held, const std::vector<std::vector<std::string>>& groups,
                   const FileIndex& index, const QueryFilters& filters, LastFolderPath& folderPaths,
                   uint64_t& folderCloseness) {
    folderCloseness = 0;
    if (entry == 0 || !filters.pass(static_cast<int64_t>(entry), index, index.lower.data())) return false;
    const size_t words = groups.size();
    if (held == static_cast<uint8_t>((1u << words) - 1)) return true;
    const int32_t parent = index.parentOf(static_cast<int64_t>(entry));
    if (parent < 1) return false;
    const std::string& folderPath = folderPaths.of(index, parent);
    for (size_t word = 0; word < words; ++word) {
        if (held & (1u << word)) continue;
        const auto& group = groups[word];
        const auto member = std::find_if(group.begin(), group.end(), [&](const std::string& m) {
            return !m.empty() && folderPath.find(m) != std::string::npos;
        });
        if (member == group.end()) return false;
        folderCloseness += std::min<uint64_t>(static_cast<uint64_t>(member - group.begin()), 7);
    }
    return true;
}

// The close matches of the hits, ranked as far as `inOrder` at `now`; nullopt when `cancelled` asked
// to stop.
std::optional<std::vector<int32_t>> rankedMatches(std::vector<Hit> hits,
                                                  const std::vector<std::vector<std::string>>& groups,
                                                  const FileIndex& index, const QueryFilters& filters,
                                                  const StopToken& cancelled, uint32_t now, size_t inOrder) {
    // In order of their entries; a sort by bytes, as the hits of a common word are many.
    stableRadixSort(hits, [](const Hit& hit) { return static_cast<uint32_t>(hit.entry); }, 4);
    const TieOrder::PackedKeys packed(index, rankShift);
    std::vector<uint64_t> keys;
    std::vector<int32_t> entriesOfKeys;  // the entry of each key, for the names' commonness below
    std::vector<int32_t> holders;  // every entry hit, as every entry of a name hit is
    std::array<uint8_t, maxGroups> score{};
    LastFolderPath folderPaths;
    keys.reserve(hits.size());
    entriesOfKeys.reserve(hits.size());
    holders.reserve(hits.size());
    for (auto run = hits.begin(); run != hits.end();) {
        const auto entry = static_cast<size_t>(run->entry);
        if (hits.end() - run > fetchedAhead) {
            const auto ahead = static_cast<size_t>((run + fetchedAhead)->entry);
            index.flags.prefetch(ahead);
            index.mtime.prefetch(ahead);
            index.lowerOff.prefetch(ahead);
        }
        holders.push_back(run->entry);
        uint8_t held = 0;
        score.fill(noHit);
        for (; run != hits.end() && static_cast<size_t>(run->entry) == entry; ++run) {
            held = static_cast<uint8_t>(held | (1u << run->word));
            score[run->word] = std::min(score[run->word], run->score);
        }
        uint64_t sum = 0;
        if (!fitsEveryWord(entry, held, groups, index, filters, folderPaths, sum)) continue;
        const bool folderMatch = held != static_cast<uint8_t>((1u << groups.size()) - 1);
        for (size_t word = 0; word < groups.size(); ++word) {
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
        if (keys.size() % keysPerCancelPoll == 0 && cancelled.stopRequested()) return std::nullopt;
    }
    // The names' commonness in one batch: a lone key, ranked against nothing, goes without. A name
    // holds a member wherever it occurs, so the entries hit hold every entry of each name.
    if (keys.size() > 1) {
        const std::vector<uint32_t> sameNames = index.nameCounts(entriesOfKeys, holders);
        for (size_t i = 0; i < keys.size(); ++i) keys[i] |= RankBuckets::commonness(sameNames[i]) << commonnessShift;
    }
    return rankedIds(keys, inOrder, packed);
}

// One bit an entry for each group: whether the entry's name holds a member of the group.
struct EntryBits {
    std::vector<std::vector<uint64_t>> ofGroup;
    size_t marks = 0;  // how many bits were set, each once or more: at least the entries that are

    EntryBits(size_t groups, const FileIndex& index)
        : ofGroup(groups, std::vector<uint64_t>((index.count() + 63) / 64, 0)) {}

    void mark(size_t group, int32_t entry) {
        const auto at = static_cast<size_t>(entry);
        ofGroup[group][at / 64] |= uint64_t{1} << (at % 64);
        ++marks;
    }
};

// The entries of the saved file's note that hold each group, and which members their names hold,
// without a hit for each: only when the note holds every member of every group (each lies inside one
// word).
struct NotedGroups {
    std::vector<std::vector<std::vector<NotedWord>>> words;  // by group, then member
    HeldMembers held;

    static std::optional<NotedGroups> of(const std::vector<std::vector<std::string>>& groups, const FileIndex& index) {
        const WordHolders* holders = index.mappedNames ? index.mappedNames->wordHolders.get() : nullptr;
        if (!holders) return std::nullopt;
        NotedGroups noted;
        for (const auto& group : groups) {
            auto& words = noted.words.emplace_back();
            auto& held = noted.held.emplace_back();
            for (size_t position = 0; position < group.size(); ++position) {
                if (!WordHolders::withinOneWord(group[position])) return std::nullopt;
                auto found =
                    notedWords(*holders, group[position], static_cast<uint8_t>(std::min<size_t>(position, 255)));
                if (!found) return std::nullopt;
                held.push_back(!found->empty());
                words.push_back(std::move(*found));
            }
        }
        return noted;
    }

    // Nullopt when a list in the note is damaged.
    std::optional<EntryBits> bits(const FileIndex& index) const {
        const WordHolders& holders = *index.mappedNames->wordHolders;
        EntryBits bits(words.size(), index);
        for (size_t group = 0; group < words.size(); ++group) {
            for (const auto& member : words[group]) {
                for (const NotedWord& noted : member) {
                    if (!holders.eachHolderOf(noted.word, [&](int32_t entry) { bits.mark(group, entry); }))
                        return std::nullopt;
                }
            }
        }
        return bits;
    }
};

EntryBits bitsOf(const std::vector<Hit>& hits, size_t groups, const FileIndex& index) {
    EntryBits bits(groups, index);
    for (const Hit& hit : hits) bits.mark(hit.word, hit.entry);
    return bits;
}

// The close matches of the entries whose bits are set, in order of entry: only the entries' flags
// are read. Nullopt when `cancelled` asked to stop.
std::optional<std::vector<int32_t>> unrankedMatches(const EntryBits& bits,
                                                    const std::vector<std::vector<std::string>>& groups,
                                                    const FileIndex& index, const QueryFilters& filters,
                                                    const StopToken& cancelled) {
    const auto& ofGroup = bits.ofGroup;
    LastFolderPath folderPaths;
    std::vector<int32_t> ids;
    // Room for every entry set, so that the ids are not copied as they grow.
    ids.reserve(bits.marks);
    // Of one word, each entry set holds a member in its name, and filters of the flags alone read
    // nothing else: a loop of their own, as a typo's close matches may be hundreds of thousands.
    if (groups.size() == 1 && filters.testsFlagsAlone()) {
        const uint8_t* flags = index.flags.data();
        const size_t entries = index.count();
        for (size_t block = 0; block < ofGroup.front().size(); ++block) {
            for (uint64_t set = ofGroup.front()[block]; set != 0; set &= set - 1) {
                const size_t entry = block * 64 + static_cast<size_t>(std::countr_zero(set));
                if (entry != 0 && entry < entries && filters.passFlags(flags[entry]))
                    ids.push_back(static_cast<int32_t>(entry));
            }
            if (block % keysPerCancelPoll == 0 && cancelled.stopRequested()) return std::nullopt;
        }
        return ids;
    }
    for (size_t block = 0; block < ofGroup.front().size(); ++block) {
        uint64_t any = 0;
        for (const auto& group : ofGroup) any |= group[block];
        for (; any != 0; any &= any - 1) {
            const auto bit = static_cast<unsigned>(std::countr_zero(any));
            uint8_t held = 0;
            for (size_t word = 0; word < groups.size(); ++word)
                held = static_cast<uint8_t>(held | ((ofGroup[word][block] >> bit & 1) << word));
            const size_t entry = block * 64 + bit;
            uint64_t folderCloseness = 0;
            if (fitsEveryWord(entry, held, groups, index, filters, folderPaths, folderCloseness))
                ids.push_back(static_cast<int32_t>(entry));
        }
        if (block % keysPerCancelPoll == 0 && cancelled.stopRequested()) return std::nullopt;
    }
    return ids;
}

}  // namespace

std::optional<std::vector<int32_t>> closeMatches(const std::vector<std::vector<std::string>>& groups,
                                                 const FileIndex& index, const QueryFilters& filters,
                                                 const StopToken& cancelled, uint32_t now, size_t inOrder,
                                                 const std::function<bool(const HeldMembers&)>& orderless) {
    if (groups.empty() || groups.size() > maxGroups || index.count() < 2 || filters.impossible)
        return std::vector<int32_t>{};
    // Asked of the note's words first, where they tell which members the names hold: then an answer in
    // no order takes the holders from the note, without a hit for each.
    std::optional<bool> unordered;
    if (orderless) {
        if (const std::optional<NotedGroups> noted = NotedGroups::of(groups, index)) {
            unordered = orderless(noted->held);
            if (*unordered) {
                if (const std::optional<EntryBits> bits = noted->bits(index))
                    return unrankedMatches(*bits, groups, index, filters, cancelled);
            }
        }
    }
    std::optional<std::vector<Hit>> hits = hitsOf(groups, index, cancelled);
    if (!hits) return std::nullopt;
    if (orderless && !unordered) unordered = orderless(heldBy(*hits, groups));
    if (unordered.value_or(false))
        return unrankedMatches(bitsOf(*hits, groups.size(), index), groups, index, filters, cancelled);
    return rankedMatches(std::move(*hits), groups, index, filters, cancelled, now, inOrder);
}

std::optional<std::vector<int32_t>> closeMatches(const std::vector<std::vector<std::string>>& groups,
                                                 const FileIndex& index, const QueryFilters& filters,
                                                 const StopToken& cancelled) {
    return closeMatches(groups, index, filters, cancelled, static_cast<uint32_t>(std::time(nullptr)));
}

}  // namespace zarvo::SearchEngine
