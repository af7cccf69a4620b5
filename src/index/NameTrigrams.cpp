#include "index/NameTrigrams.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "index/FileIndex.h"
#include "index/IndexNotes.h"
#include "index/IndexReader.h"
#include "platform/ParallelChunks.h"
#include "platform/StopToken.h"

namespace zarvo {

namespace {

constexpr IndexNotes::Kind trigramsNote{".trigrams", "index trigrams 1"};
constexpr unsigned slotBits = 18;
constexpr size_t slots = size_t{1} << slotBits;
// A stretch is scanned in well under a millisecond, and few enough that a slot's row is one read.
constexpr size_t stretchBytes = size_t{256} << 10;
constexpr size_t headBytes = 8;

size_t slotOf(const char* run) {
    const uint32_t bytes = static_cast<uint32_t>(static_cast<unsigned char>(run[0])) |
                           static_cast<uint32_t>(static_cast<unsigned char>(run[1])) << 8 |
                           static_cast<uint32_t>(static_cast<unsigned char>(run[2])) << 16;
    return (bytes * 0x9E3779B1u) >> (32 - slotBits);
}

// Sets the bit of the slot of each run of three bytes of `names` that lies inside one name.
void markRuns(std::string_view names, std::vector<uint64_t>& seen) {
    for (size_t i = 0; i + 3 <= names.size(); ++i) {
        if (names[i] == '\0' || names[i + 1] == '\0' || names[i + 2] == '\0') continue;
        const size_t slot = slotOf(names.data() + i);
        seen[slot / 64] |= uint64_t{1} << (slot % 64);
    }
}

// Sets the stretch's bit in the row of each slot `seen` holds (rows: `words` 64-bit words a slot).
void markStretch(std::vector<uint64_t>& rows, size_t words, size_t stretch, const std::vector<uint64_t>& seen) {
    for (size_t w = 0; w < seen.size(); ++w)
        for (uint64_t bits = seen[w]; bits != 0; bits &= bits - 1)
            rows[(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))) * words + stretch / 64] |= uint64_t{1}
                                                                                                  << (stretch % 64);
}

// The note's content: the slot bits and the stretch count (4 bytes each), the first entry of each
// stretch and the entry count (4 bytes each), then each slot's row of stretch bits, all little-endian.
std::string built(const FileIndex& index) {
    const size_t n = index.count();
    const std::string_view lower = index.lower;
    // Offsets are kept inside the names and stretches far apart, whatever a file whose check a note
    // stood in for holds: at most one stretch for each stretchBytes of names.
    const auto offset = [&](size_t id) { return std::min<size_t>(index.lowerOff[id], lower.size()); };
    std::vector<int32_t> starts{0};
    for (size_t id = 1, from = 0; id < n; ++id) {
        if (offset(id) >= from + stretchBytes) {
            starts.push_back(static_cast<int32_t>(id));
            from = offset(id);
        }
    }
    const size_t stretches = starts.size();
    starts.push_back(static_cast<int32_t>(n));
    const size_t words = (stretches + 63) / 64;
    std::vector<uint64_t> rows(slots * words, 0);
    // Each chunk sets the bits of 64 stretches, one word of every row: no two write the same word.
    ParallelChunks::run(words, [&](size_t word, bool) {
        std::vector<uint64_t> seen(slots / 64);
        for (size_t stretch = 64 * word; stretch < std::min(stretches, 64 * word + 64); ++stretch) {
            std::fill(seen.begin(), seen.end(), 0);
            const size_t from = offset(static_cast<size_t>(starts[stretch]));
            const size_t to = stretch + 1 < stretches ? offset(static_cast<size_t>(starts[stretch + 1])) : lower.size();
            markRuns(lower.substr(from, to - from), seen);
            markStretch(rows, words, stretch, seen);
        }
    });
    std::string content;
    content.reserve(headBytes + 4 * starts.size() + 8 * rows.size());
    IndexNotes::putNumber(content, slotBits, 4);
    IndexNotes::putNumber(content, stretches, 4);
    for (const int32_t start : starts) IndexNotes::putNumber(content, static_cast<uint32_t>(start), 4);
    for (const uint64_t row : rows) IndexNotes::putNumber(content, row, 8);
    return content;
}

}  // namespace

NameTrigrams::NameTrigrams(RegularFile file, size_t rowsAt, std::vector<int32_t> starts)
    : note_(std::move(file)), rowsAt_(rowsAt), starts_(std::move(starts)), words_((starts_.size() - 1 + 63) / 64) {}

NameTrigrams::NameTrigrams(std::vector<uint64_t> rows, std::vector<int32_t> starts)
    : rows_(std::move(rows)), starts_(std::move(starts)), words_((starts_.size() - 1 + 63) / 64) {}

std::shared_ptr<const NameTrigrams> NameTrigrams::ofLiveIndex(const IndexReader& live, uint64_t serial,
                                                              const StopToken& stopped) {
    std::vector<int32_t> starts{0};
    std::vector<std::vector<uint64_t>> seenOf;  // of each stretch, a bit for each slot
    size_t entries = 0;  // those of the index when the first stretch was taken
    std::string names;
    // Under the lock: copies the names of the next stretch, split as the note's build splits them,
    // so that the runs are found without it.
    const auto takeStretch = [&](const FileIndex& index, uint64_t now) {
        if (now != serial) return false;
        if (seenOf.empty()) {
            entries = index.count();
            if (entries < 2 || index.lower.empty()) return false;
        }
        const std::string_view lower = index.lower;
        const auto offset = [&](size_t id) {
            return id < index.count() ? std::min<size_t>(index.lowerOff[id], lower.size()) : lower.size();
        };
        const auto first = static_cast<size_t>(starts.back());
        const size_t from = offset(first);
        size_t past = first + 1;
        while (past < entries && offset(past) < from + stretchBytes) ++past;
        names.assign(lower.substr(from, offset(past) - from));
        starts.push_back(static_cast<int32_t>(past));
        return true;
    };
    while (seenOf.empty() || static_cast<size_t>(starts.back()) < entries) {
        if (stopped.stopRequested() || !live.readWithSerial(takeStretch)) return nullptr;
        seenOf.emplace_back(slots / 64);
        markRuns(names, seenOf.back());
    }
    const size_t words = (seenOf.size() + 63) / 64;
    std::vector<uint64_t> rows(slots * words, 0);
    for (size_t stretch = 0; stretch < seenOf.size(); ++stretch) markStretch(rows, words, stretch, seenOf[stretch]);
    return std::shared_ptr<const NameTrigrams>(new NameTrigrams(std::move(rows), std::move(starts)));
}

std::shared_ptr<const NameTrigrams> NameTrigrams::ofSavedFile(const FileIndex& index, const std::string& path,
                                                              const struct stat& status) {
    if (index.count() < 2 || index.lower.empty()) return nullptr;
    std::optional<IndexNotes::OpenNote> note =
        IndexNotes::openOrTake(path, status, trigramsNote, [&] { return built(index); });
    if (!note) return nullptr;
    // Read and checked before use: stretches in order over every entry, and rows filling the rest.
    char head[headBytes];
    if (note->contentBytes < headBytes ||
        ::pread(note->file.fd(), head, headBytes, static_cast<off_t>(note->contentAt)) !=
            static_cast<ssize_t>(headBytes))
        return nullptr;
    const uint64_t stretches = IndexNotes::numberAt(head + 4, 4);
    if (IndexNotes::numberAt(head, 4) != slotBits || stretches == 0 || stretches > index.count()) return nullptr;
    const size_t words = (stretches + 63) / 64;
    const size_t startsBytes = 4 * (stretches + 1);
    if (note->contentBytes != headBytes + startsBytes + 8 * slots * words) return nullptr;
    std::string startBytes(startsBytes, '\0');
    if (::pread(note->file.fd(), startBytes.data(), startsBytes, static_cast<off_t>(note->contentAt + headBytes)) !=
        static_cast<ssize_t>(startsBytes))
        return nullptr;
    std::vector<int32_t> starts;
    for (size_t i = 0; i <= stretches; ++i) {
        const uint64_t start = IndexNotes::numberAt(startBytes.data() + 4 * i, 4);
        if ((i == 0 && start != 0) || (i > 0 && start <= static_cast<uint64_t>(starts.back())) || start > index.count())
            return nullptr;
        starts.push_back(static_cast<int32_t>(start));
    }
    if (static_cast<size_t>(starts.back()) != index.count()) return nullptr;
    const size_t rowsAt = note->contentAt + headBytes + startsBytes;
    return std::shared_ptr<const NameTrigrams>(new NameTrigrams(std::move(note->file), rowsAt, std::move(starts)));
}

std::optional<std::vector<std::pair<int32_t, int32_t>>> NameTrigrams::stretchesHolding(std::string_view needle,
                                                                                       size_t entries) const {
    if (needle.size() < 3 || needle.find('\0') != std::string_view::npos) return std::nullopt;
    if (entries < static_cast<size_t>(starts_.back())) return std::nullopt;
    std::vector<size_t> needed;
    for (size_t i = 0; i + 3 <= needle.size(); ++i) needed.push_back(slotOf(needle.data() + i));
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    std::vector<uint64_t> holding(words_, ~uint64_t{0});
    std::vector<char> row(note_ ? 8 * words_ : 0);
    for (const size_t slot : needed) {
        if (!note_) {
            for (size_t w = 0; w < words_; ++w) holding[w] &= rows_[slot * words_ + w];
            continue;
        }
        const auto at = static_cast<off_t>(rowsAt_ + slot * row.size());
        if (::pread(note_->fd(), row.data(), row.size(), at) != static_cast<ssize_t>(row.size())) return std::nullopt;
        for (size_t w = 0; w < words_; ++w) holding[w] &= IndexNotes::numberAt(row.data() + 8 * w, 8);
    }
    std::vector<std::pair<int32_t, int32_t>> stretches;
    const size_t count = starts_.size() - 1;
    const auto take = [&](int32_t from, int32_t to) {
        if (!stretches.empty() && stretches.back().second == from) stretches.back().second = to;
        else stretches.emplace_back(from, to);
    };
    for (size_t stretch = 0; stretch < count; ++stretch)
        if (holding[stretch / 64] >> (stretch % 64) & 1) take(starts_[stretch], starts_[stretch + 1]);
    if (entries > static_cast<size_t>(starts_.back())) take(starts_.back(), static_cast<int32_t>(entries));
    return stretches;
}

}  // namespace zarvo
