#include "index/WordHolders.h"

#include <algorithm>

#include "index/FileIndex.h"
#include "index/IndexNotes.h"
#include "index/NameCounts.h"
#include "platform/ParallelChunks.h"

namespace zarvo {

namespace {

constexpr IndexNotes::Kind holdersNote{".holders", "index word holders 1"};
constexpr size_t headBytes = 24;
constexpr size_t offsetBytes = 8;

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

// A number for each word, in the order first seen: a flat table, as a stretch of names holds millions
// of words and few distinct ones.
class WordNumbers {
public:
    // The word's number, and whether it is new.
    std::pair<uint32_t, bool> numberOf(std::string_view word) {
        const uint64_t hash = fnv1a64(word);
        for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            if (slot.number == none) {
                slot = {hash, static_cast<uint32_t>(words_.size())};
                words_.push_back(word);
                if (words_.size() * 2 > slots_.size()) grow();
                return {static_cast<uint32_t>(words_.size() - 1), true};
            }
            if (slot.hash == hash && words_[slot.number] == word) return {slot.number, false};
        }
    }
    const std::vector<std::string_view>& words() const { return words_; }

private:
    static constexpr uint32_t none = UINT32_MAX;
    struct Slot {
        uint64_t hash = 0;
        uint32_t number = none;
    };

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.number == none) continue;
            size_t i = slot.hash & (slots_.size() - 1);
            while (slots_[i].number != none) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_ = std::vector<Slot>(1024);
    std::vector<std::string_view> words_;
};

// Each word of the entry's lower-case name once, in the order they first occur.
template <typename Visit>
void eachWordOf(const FileIndex& index, size_t id, std::vector<std::string_view>& seen, const Visit& visit) {
    const std::string_view name = index.lowerName(static_cast<int64_t>(id));
    seen.clear();
    for (size_t i = 0; i < name.size();) {
        if (!isLetter(name[i])) {
            ++i;
            continue;
        }
        const size_t from = i;
        while (i < name.size() && isLetter(name[i])) ++i;
        const std::string_view word = name.substr(from, i - from);
        if (std::find(seen.begin(), seen.end(), word) != seen.end()) continue;
        seen.push_back(word);
        visit(word);
    }
}

// The note's content: the word count and the entry count (4 bytes each), the bytes of the texts and
// of the lists (8 bytes each), where each word's text begins and then where its list begins (8 bytes
// each, and the end after the last), the texts, each followed by a 0 byte, and the lists: the first
// entry, then the step to each next, 7 bits a byte, the high bit set on all bytes but a number's last.
// All little-endian.
std::string built(const FileIndex& index) {
    const size_t n = index.count();
    const size_t chunks = index.entryStretches();
    const auto chunkStart = [&](size_t chunk) { return n * chunk / chunks; };
    // Each stretch of entries counts its own words; their lists then lie in one array, word by word,
    // each stretch's entries after those of the stretches before, so each list comes ascending.
    constexpr uint32_t entryMark = uint32_t{1} << 31;
    struct Stretch {
        WordNumbers numbers;
        // Each entry that holds words, marked, then the stretch's numbers of its words.
        std::vector<uint32_t> found;
        std::vector<uint32_t> wordOf;  // the note's word of each of the stretch's own
        // For each of its words, first how many of its entries hold it, then where the next goes.
        std::vector<size_t> next;
    };
    std::vector<Stretch> stretches(chunks);
    ParallelChunks::run(chunks, [&](size_t chunk, bool) {
        Stretch& stretch = stretches[chunk];
        std::vector<std::string_view> seen;
        for (size_t id = chunkStart(chunk); id < chunkStart(chunk + 1); ++id) {
            bool marked = false;
            eachWordOf(index, id, seen, [&](std::string_view word) {
                const auto [number, added] = stretch.numbers.numberOf(word);
                if (added) stretch.next.push_back(0);
                ++stretch.next[number];
                if (!std::exchange(marked, true)) stretch.found.push_back(entryMark | static_cast<uint32_t>(id));
                stretch.found.push_back(number);
            });
        }
    });
    WordNumbers numbers;
    for (Stretch& stretch : stretches) {
        for (const std::string_view word : stretch.numbers.words())
            stretch.wordOf.push_back(numbers.numberOf(word).first);
    }
    const std::vector<std::string_view>& texts = numbers.words();
    std::vector<size_t> holders(texts.size(), 0);  // of each word
    // Ordered by text, so that the same index always gives the same note.
    std::vector<uint32_t> order(texts.size());
    for (uint32_t word = 0; word < order.size(); ++word) order[word] = word;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; });
    std::vector<uint32_t> place(texts.size());
    for (uint32_t at = 0; at < order.size(); ++at) place[order[at]] = at;
    for (Stretch& stretch : stretches) {
        for (uint32_t& word : stretch.wordOf) word = place[word];
        for (size_t own = 0; own < stretch.next.size(); ++own) holders[stretch.wordOf[own]] += stretch.next[own];
    }
    std::vector<size_t> listStart(texts.size() + 1, 0);
    for (size_t word = 0; word < texts.size(); ++word) listStart[word + 1] = listStart[word] + holders[word];
    std::vector<size_t> next(listStart.begin(), listStart.end() - 1);
    for (Stretch& stretch : stretches) {
        for (size_t own = 0; own < stretch.next.size(); ++own)
            stretch.next[own] = std::exchange(next[stretch.wordOf[own]], next[stretch.wordOf[own]] + stretch.next[own]);
    }
    std::vector<uint32_t> ids(listStart.back());
    ParallelChunks::run(chunks, [&](size_t chunk, bool) {
        Stretch& stretch = stretches[chunk];
        uint32_t id = 0;
        for (const uint32_t found : stretch.found) {
            if (found & entryMark) id = found & ~entryMark;
            else ids[stretch.next[found]++] = id;
        }
    });
    stretches = {};

    // The lists coded side by side, in runs of words with about as many entries each.
    const size_t runs = std::max<size_t>(1, std::min(texts.size(), 4 * ParallelChunks::threads()));
    std::vector<size_t> runStart{0};
    for (size_t run = 1, word = 0; run < runs; ++run) {
        const size_t wanted = listStart.back() * run / runs;
        while (word < texts.size() && listStart[word] < wanted) ++word;
        runStart.push_back(std::max(word, runStart.back()));
    }
    runStart.push_back(texts.size());
    std::vector<std::string> coded(runs);
    std::vector<size_t> codedStart(texts.size() + 1, 0);
    ParallelChunks::run(runs, [&](size_t run, bool) {
        std::string& out = coded[run];
        for (size_t word = runStart[run]; word < runStart[run + 1]; ++word) {
            codedStart[word] = out.size();
            uint64_t before = 0;
            for (size_t i = listStart[word]; i < listStart[word + 1]; ++i) {
                uint64_t step = ids[i] - before;
                before = ids[i];
                for (; step >= 0x80; step >>= 7) out.push_back(static_cast<char>(step | 0x80));
                out.push_back(static_cast<char>(step));
            }
        }
    });
    ids = {};
    size_t textBytes = 0;
    for (const std::string_view text : texts) textBytes += text.size() + 1;
    size_t listBytes = 0;
    for (size_t run = 0; run < runs; ++run) {
        for (size_t word = runStart[run]; word < runStart[run + 1]; ++word) codedStart[word] += listBytes;
        listBytes += coded[run].size();
    }
    codedStart[texts.size()] = listBytes;

    std::string content;
    content.reserve(headBytes + 2 * offsetBytes * (texts.size() + 1) + textBytes + listBytes);
    IndexNotes::putNumber(content, texts.size(), 4);
    IndexNotes::putNumber(content, n, 4);
    IndexNotes::putNumber(content, textBytes, 8);
    IndexNotes::putNumber(content, listBytes, 8);
    for (size_t at = 0, word = 0; word <= texts.size(); ++word) {
        IndexNotes::putNumber(content, at, offsetBytes);
        if (word < texts.size()) at += texts[order[word]].size() + 1;
    }
    for (const size_t start : codedStart) IndexNotes::putNumber(content, start, offsetBytes);
    for (const uint32_t word : order) {
        content.append(texts[word]);
        content.push_back('\0');
    }
    for (const std::string& run : coded) content.append(run);
    return content;
}

}  // namespace

WordHolders::WordHolders(std::shared_ptr<const void> mapping, const char* content, size_t words, size_t entries)
    : mapping_(std::move(mapping)),
      textStarts_(content + headBytes),
      listStarts_(textStarts_ + offsetBytes * (words + 1)),
      texts_(listStarts_ + offsetBytes * (words + 1), IndexNotes::numberAt(content + 8, 8)),
      lists_(texts_.data() + texts_.size(), IndexNotes::numberAt(content + 16, 8)),
      words_(words),
      entries_(entries) {}

std::shared_ptr<const WordHolders> WordHolders::ofSavedFile(const FileIndex& index, const std::string& path,
                                                            const struct stat& status) {
    if (index.count() < 2) return nullptr;
    // Only a note whose parts fill it exactly, for this many entries, is taken.
    const auto fits = [&](const char* head, size_t bytes) {
        if (bytes < headBytes) return false;
        const uint64_t words = IndexNotes::numberAt(head, 4);
        const uint64_t textBytes = IndexNotes::numberAt(head + 8, 8);
        const uint64_t listBytes = IndexNotes::numberAt(head + 16, 8);
        const uint64_t rest = bytes - headBytes;
        return IndexNotes::numberAt(head + 4, 4) == index.count() && textBytes <= rest &&
               listBytes <= rest - textBytes && (rest - textBytes - listBytes) == 2 * offsetBytes * (words + 1);
    };
    const std::optional<IndexNotes::OpenNote> note = IndexNotes::openOrTake(
        path, status, holdersNote, [&] { return built(index); },
        [&](const IndexNotes::OpenNote& open) {
            char head[headBytes];
            return open.contentBytes >= headBytes &&
                   ::pread(open.file.fd(), head, headBytes, static_cast<off_t>(open.contentAt)) ==
                       static_cast<ssize_t>(headBytes) &&
                   fits(head, open.contentBytes);
        });
    if (!note) return nullptr;
    std::shared_ptr<const char> mapping = IndexNotes::mapped(*note);
    if (!mapping) return nullptr;
    const char* content = mapping.get() + note->contentAt;
    // Checked again on the mapped bytes: the file could have changed since.
    if (!fits(content, note->contentBytes)) return nullptr;
    return std::shared_ptr<const WordHolders>(
        new WordHolders(std::move(mapping), content, IndexNotes::numberAt(content, 4), index.count()));
}

bool WordHolders::withinOneWord(std::string_view needle) {
    return !needle.empty() && std::all_of(needle.begin(), needle.end(), isLetter);
}

bool WordHolders::someWordBeginsWith(std::string_view letters) const {
    // Each word but the first follows the 0 byte after the one before.
    return texts_.starts_with(letters) || texts_.find('\0' + std::string(letters)) != std::string_view::npos;
}

uint64_t WordHolders::textStart(size_t word) const {
    return IndexNotes::numberAt(textStarts_ + offsetBytes * word, offsetBytes);
}

uint64_t WordHolders::listStart(size_t word) const {
    return IndexNotes::numberAt(listStarts_ + offsetBytes * word, offsetBytes);
}

std::optional<WordHolders::Word> WordHolders::wordAt(size_t at) const {
    if (words_ == 0 || at >= texts_.size()) return std::nullopt;
    size_t low = 0, high = words_;  // the word is the last of [low, high) that begins at or before `at`
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        if (textStart(middle) <= at) low = middle;
        else high = middle;
    }
    const uint64_t from = textStart(low);
    const uint64_t to = textStart(low + 1);
    if (from > at || to <= at || to > texts_.size() || texts_[to - 1] != '\0') return std::nullopt;
    return Word{low, from, texts_.substr(from, to - 1 - from)};
}

std::optional<std::string_view> WordHolders::listOf(const Word& word) const {
    if (word.number >= words_) return std::nullopt;
    const uint64_t from = listStart(word.number);
    const uint64_t to = listStart(word.number + 1);
    if (from > to || to > lists_.size()) return std::nullopt;
    return lists_.substr(from, to - from);
}

size_t WordHolders::listBytes(const Word& word) const {
    const std::optional<std::string_view> list = listOf(word);
    return list ? list->size() : 0;
}

}  // namespace zarvo
