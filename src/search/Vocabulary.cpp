/*
 * Counts the runs of letters in the index's lower-case names, packs each word with its count and
 * sound key into one byte string, and searches the parsed words for close spellings. A request
 * looks first in a process-wide cache that goes by index serial and age; on a miss one caller
 * builds with the lock released. Fresh builds and saved notes pass through the same parser, so
 * both end as words that view the vocabulary's own bytes. Finding variants is then a scan over
 * those words with an edit distance that gives up early.
 */
#include "search/Vocabulary.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "index/FileIndex.h"
#include "index/IndexNotes.h"
#include "index/NameCounts.h"

namespace zarvo {

namespace {

constexpr auto cacheLifetime = std::chrono::seconds(900);
constexpr IndexNotes::Kind wordsNote{".words", "index words 1"};
// Far above the words of any home's names, which a note holds in a few megabytes.
constexpr size_t mostNoteBytes = size_t{64} << 20;
// Both bounds hold when names are counted and again when stored bytes are parsed. The upper one
// must stay below 256, since a length is stored in one byte.
constexpr size_t shortestWord = 2;
constexpr size_t longestWord = 24;

bool isLetter(unsigned char c) { return c >= 'a' && c <= 'z'; }

// The lock guards every other field; built is signalled when building turns false.
struct Cache {
    std::mutex lock;
    std::condition_variable built;
    std::shared_ptr<const Vocabulary> cached;
    std::optional<uint64_t> cachedFor;  // the serial of the index it was built from
    bool building = false;  // by one caller, for the others
};

// Allocated once and not freed, so a thread still building while the process exits does not find
// its mutex destroyed.
Cache& cache() {
    static auto* instance = new Cache;
    return *instance;
}

// Counts of words that are runs of the lower-case names, keyed by where the run first occurred:
// a flat open-addressing table, since two million names hold millions of runs.
class WordCounts {
public:
    // The names are viewed, not copied, so they must outlive the table. The slot count must be a
    // power of two, because probing masks with the count minus one.
    explicit WordCounts(std::string_view lower) : lower_(lower), slots_(1u << 16) {}

    void add(size_t offset, size_t length) {
        const std::string_view word = lower_.substr(offset, length);
        const uint64_t hash = fnv1a64(word);
        // Linear probing from the mixed hash: the word is either met on the way or belongs in the
        // first empty slot. Equal hashes alone do not merge two words; their bytes are compared
        // too.
        for (size_t i = spread(hash) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            if (slot.count == 0) {
                slot = Slot{hash, static_cast<uint32_t>(offset), static_cast<uint8_t>(length), 1};
                // Growing above 70 percent full keeps empty slots, without which the probe for a
                // new word would not end. Of 65,536 slots, the 45,876th word triggers it. The
                // reference to the slot dangles afterwards, hence the immediate return.
                if (++used_ * 10 > slots_.size() * 7) grow();
                return;
            }
            if (slot.hash == hash && slot.length == length && lower_.substr(slot.offset, length) == word) {
                ++slot.count;
                return;
            }
        }
    }

    size_t size() const { return used_; }

    template <typename Visit>
    void forEach(const Visit& visit) const {
        for (const Slot& slot : slots_)
            if (slot.count > 0) visit(lower_.substr(slot.offset, slot.length), slot.count);
    }

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t offset = 0;
        uint8_t length = 0;
        int count = 0;  // 0 marks an empty slot
    };

    // The mask keeps the low bits alone, so the high bits of the hash are folded down into them
    // first.
    static size_t spread(uint64_t h) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }

    // Doubles the table and places each used slot anew under the wider mask. The words are already
    // distinct, so finding an empty slot is enough and no text is compared.
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.count == 0) continue;
            size_t i = spread(slot.hash) & mask;
            while (slots_[i].count != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::string_view lower_;
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

}  // namespace

std::shared_ptr<const Vocabulary> Vocabulary::current(IndexReader index, const Clock& clock) {
    const uint64_t seen = index.serial();
    Cache& shared = cache();
    {
        // One build at a time: each costs a pass over every name and, of the live index, a copy of
        // it. A caller that comes meanwhile takes the one of the same index that has only grown old,
        // if there is one, else waits for the build.
        std::unique_lock cacheGuard(shared.lock);
        if (shared.cached && shared.cachedFor == seen && clock.now() - shared.cached->builtAt < cacheLifetime)
            return shared.cached;
        if (shared.building && shared.cached && shared.cachedFor == seen) return shared.cached;
        shared.built.wait(cacheGuard, [&] { return !shared.building; });
        // The build waited for may have served another serial or ended in an exception; then this
        // caller becomes the builder.
        if (shared.cached && shared.cachedFor == seen && clock.now() - shared.cached->builtAt < cacheLifetime)
            return shared.cached;
        shared.building = true;
    }
    // Whatever the build ends in, the next caller may build.
    struct Ended {
        Cache& shared;
        ~Ended() {
            {
                std::lock_guard cacheGuard(shared.lock);
                shared.building = false;
            }
            shared.built.notify_all();
        }
    } ended{shared};
    std::shared_ptr<const Vocabulary> built;
    uint64_t builtFor;
    if (!index.mayChange()) {
        built = index.readWithSerial([&](const FileIndex& read, uint64_t serial) {
            builtFor = serial;
            return ofSavedFile(read, clock.now());
        });
    } else {
        built = buildFromCopy(index, clock, builtFor);
    }
    // This guard is declared after ended and so is released before its destructor takes the same
    // lock; the other way round the thread would deadlock. The waiters wake once the result is
    // stored.
    std::lock_guard cacheGuard(shared.lock);
    shared.cached = built;
    shared.cachedFor = builtFor;
    return built;
}

std::shared_ptr<const Vocabulary> Vocabulary::buildFromCopy(IndexReader index, const Clock& clock, uint64_t& builtFor) {
    // The copy is what the build reads, so later edits of the live index cannot reach it; the
    // serial read with it is the one the vocabulary is stored under.
    Column<char> lower;
    Column<uint32_t> lowerOff;
    Column<uint8_t> flags;
    // Names, offsets, flags and serial are taken in one read so that they describe the same state
    // of the index.
    index.readWithSerial([&](const FileIndex& read, uint64_t serial) {
        builtFor = serial;
        lower = read.lower;
        lowerOff = read.lowerOff;
        flags = read.flags;
    });
    return build(lower, lowerOff, std::as_const(flags), clock.now());
}

std::shared_ptr<const Vocabulary> Vocabulary::ofSavedFile(const FileIndex& index, TimePoint now) {
    const FileIndex::MappedNames* file = index.mappedNames.get();
    if (!file) return build(index.lower, index.lowerOff, index.flags, now);
    // A note that does not parse is treated like a missing one, and the words are built from the
    // names.
    if (std::optional<std::string> noted = IndexNotes::find(file->path, file->status, wordsNote, mostNoteBytes))
        if (auto vocabulary = fromStored(std::move(*noted), now)) return vocabulary;
    // Taken before the names are read, so the note is handed over with the time at which its build
    // began, not ended.
    const timespec began = IndexNotes::realTimeNow();
    auto vocabulary = build(index.lower, index.lowerOff, index.flags, now);
    if (vocabulary->stored_.size() <= mostNoteBytes)
        IndexNotes::take(file->path, file->status, wordsNote, vocabulary->stored_, began);
    return vocabulary;
}

std::shared_ptr<const Vocabulary> Vocabulary::fromStored(std::string stored, TimePoint now) {
    auto vocabulary = std::make_shared<Vocabulary>();
    // The bytes move into their final place before any view of them is taken, as every word points
    // into this string.
    vocabulary->stored_ = std::move(stored);
    const std::string_view bytes = vocabulary->stored_;
    constexpr size_t head = 6;
    // One record per turn: "report" has the sound key "rprt" and takes 6 + 6 + 4 = 16 bytes. Any
    // malformed record rejects the whole string, while an empty string gives a vocabulary without
    // words.
    for (size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < head) return nullptr;
        uint32_t count = 0;
        for (size_t i = 0; i < 4; ++i) count |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
        const size_t textLength = static_cast<unsigned char>(bytes[at + 4]);
        const size_t keyLength = static_cast<unsigned char>(bytes[at + 5]);
        // A key cannot be longer than its text, as each letter yields at most one code. The
        // subtraction cannot wrap, because the header was found to fit above.
        if (textLength < shortestWord || textLength > longestWord || keyLength > textLength ||
            count > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
            bytes.size() - at - head < textLength + keyLength)
            return nullptr;
        vocabulary->words.push_back(Word{bytes.substr(at + head, textLength),
                                         bytes.substr(at + head + textLength, keyLength), static_cast<int>(count)});
        at += head + textLength + keyLength;
    }
    vocabulary->builtAt = now;
    return vocabulary;
}

std::shared_ptr<const Vocabulary> Vocabulary::build(std::string_view lower, const Column<uint32_t>& lowerOff,
                                                    std::span<const uint8_t> flags, TimePoint now) {
    WordCounts counts(lower);
    const size_t entries = std::min(lowerOff.size(), flags.size());
    for (size_t id = 1; id < entries; ++id) {
        if (flags[id] & (EntryFlag::deleted | EntryFlag::noisy)) continue;
        const size_t begin = lowerOff[id];
        // A name ends where the next begins, and the last one at the end of all names.
        const size_t end = id + 1 < lowerOff.size() ? lowerOff[id + 1] : lower.size();
        if (begin > end || end > lower.size()) continue;
        size_t run = begin;
        // The loop runs one step past the name so that its end closes the last run. "my_report2"
        // gives "my" and "report"; the empty run after the digit is too short to count.
        for (size_t i = begin; i <= end; ++i) {
            if (i < end && isLetter(static_cast<unsigned char>(lower[i]))) continue;
            const size_t length = i - run;
            if (length >= shortestWord && length <= longestWord) counts.add(run, length);
            run = i + 1;
        }
    }
    std::string stored;
    counts.forEach([&](std::string_view text, int count) {
        const std::string key = soundKey(text);
        // Written byte by byte, lowest first, so the format does not depend on the machine's byte
        // order.
        for (size_t i = 0; i < 4; ++i) stored.push_back(static_cast<char>(static_cast<uint32_t>(count) >> (8 * i)));
        stored.push_back(static_cast<char>(text.size()));
        stored.push_back(static_cast<char>(key.size()));
        stored.append(text);
        stored.append(key);
    });
    return fromStored(std::move(stored), now);
}

// Keeps a rough consonant skeleton: "photo" and "foto" both become "ft". Vowels, h and w count
// only as the first letter, where all vowels and y share the code a.
std::string Vocabulary::soundKey(std::string_view word) {
    std::string key;
    char last = 0;
    const size_t n = word.size();
    for (size_t i = 0; i < n; ++i) {
        const char b = word[i];
        char code = 0;
        switch (b) {
            case 'a':
            case 'e':
            case 'i':
            case 'o':
            case 'u':
            case 'y': code = i == 0 ? 'a' : 0; break;
            case 'h':
            case 'w': code = i == 0 ? b : 0; break;
            case 'c':
            case 'q': code = 'k'; break;
            case 'z': code = 's'; break;
            case 'p':
                if (i + 1 < n && word[i + 1] == 'h') {
                    code = 'f';
                    ++i;
                } else {
                    code = 'p';
                }
                break;
            default: code = b;
        }
        // A dropped letter does not reset last, so equal codes merge across vowels as well:
        // "banana" becomes "bn".
        if (code != 0 && code != last) {
            key.push_back(code);
            last = code;
        }
    }
    return key;
}

int Vocabulary::distance(std::string_view a, std::string_view b, int limit) {
    const auto la = static_cast<int>(a.size());
    const auto lb = static_cast<int>(b.size());
    // Each edit changes the length by at most one, so the difference in length is already a lower
    // bound.
    if (std::abs(la - lb) > limit) return limit + 1;
    if (la == 0) return lb;
    if (lb == 0) return la;

    // Three rows suffice: a transposition looks back two rows.
    std::vector<int> rows(3 * static_cast<size_t>(lb + 1));
    int* twoBack = rows.data();
    int* previous = twoBack + lb + 1;
    int* row = previous + lb + 1;
    for (int j = 0; j <= lb; ++j) previous[j] = j;
    for (int i = 1; i <= la; ++i) {
        row[0] = i;
        int smallest = i;
        for (int j = 1; j <= lb; ++j) {
            const int cost = a[static_cast<size_t>(i - 1)] == b[static_cast<size_t>(j - 1)] ? 0 : 1;
            int value = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[static_cast<size_t>(i - 1)] == b[static_cast<size_t>(j - 2)] &&
                a[static_cast<size_t>(i - 2)] == b[static_cast<size_t>(j - 1)])
                value = std::min(value, twoBack[j - 2] + 1);
            row[j] = value;
            smallest = std::min(smallest, value);
        }
        // No later row can come back under the limit. A transposition skips this row, but a cell
        // within reach two rows back would have left a value within the limit here too.
        if (smallest > limit) return limit + 1;
        // The oldest row is reused as the next one. At the end the finished row is therefore in
        // previous.
        int* recycled = twoBack;
        twoBack = previous;
        previous = row;
        row = recycled;
    }
    return previous[lb];
}

namespace {
// Must be the largest limit that variants() grants, or mayHaveVariants() would turn away words
// that have some.
constexpr int largestLimit = 3;
}

bool Vocabulary::mayHaveVariants(std::string_view word) {
    if (word.size() < shortestWord) return false;
    const auto others =
        std::count_if(word.begin(), word.end(), [](char c) { return !isLetter(static_cast<unsigned char>(c)); });
    return others <= largestLimit;
}

std::vector<std::string> Vocabulary::variants(std::string_view word, int max) const {
    const size_t n = word.size();
    if (n < 2 || max <= 0) return {};
    const std::string key = soundKey(word);
    // Up to 3 bytes allow no edit, 4 to 6 allow one and longer words two, unless the sound key
    // agrees.
    const int baseLimit = n <= 3 ? 0 : n <= 6 ? 1 : 2;
    const size_t shortest = std::max<size_t>(3, n > 5 ? n - 1 : n);

    struct Kept {
        const Word* word;
        int distance;
    };
    std::vector<Kept> kept;
    for (const Word& candidate : words) {
        const std::string_view text = candidate.text;
        if (text.size() < shortest || text == word) continue;
        int limit;
        // Agreement in sound and first letter allows three edits: "telefon" finds "telephone",
        // both "tlfn", at distance 3, which the base limit of 2 would refuse.
        if (candidate.key == key && text.size() <= n + 3 && text[0] == word[0]) {
            limit = largestLimit;
        } else {
            if (n < 4) continue;
            limit = baseLimit;
        }
        const int d = distance(word, text, limit);
        if (d <= limit) kept.push_back({&candidate, d});
    }
    // Frequency is weighed against distance: 30 occurrences at distance 1 score 15 and beat 40 at
    // distance 2, which score 13.3. Equal scores put the shorter word first.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& x, const Kept& y) {
        const double scoreX = static_cast<double>(x.word->count) / (x.distance + 1);
        const double scoreY = static_cast<double>(y.word->count) / (y.distance + 1);
        if (scoreX != scoreY) return scoreX > scoreY;
        return x.word->text.size() < y.word->text.size();
    });
    std::vector<std::string> texts;
    for (size_t i = 0; i < kept.size() && i < static_cast<size_t>(max); ++i) texts.emplace_back(kept[i].word->text);
    return texts;
}

}  // namespace zarvo
