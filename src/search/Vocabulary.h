#pragma once
// Every word that occurs in the index's names, with how often it occurs and a sound key, for
// offering close spellings of a mistyped word. A vocabulary never changes after it is built.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/Column.h"
#include "index/IndexReader.h"
#include "platform/Clock.h"

namespace zarvo {

class Vocabulary {
public:
    struct Word {
        std::string_view text;  // 2 to 24 letters a to z
        std::string_view key;  // soundKey(text)
        int count = 0;  // occurrences as a word in the names
    };

    std::vector<Word> words;  // views of the vocabulary's own bytes
    TimePoint builtAt{};

    Vocabulary() = default;
    Vocabulary(const Vocabulary&) = delete;
    Vocabulary& operator=(const Vocabulary&) = delete;

    // The vocabulary of the live index, built again when the index was replaced (a new serial)
    // or when the cached one is 900 s old. Reads the index (and its serial) only while it copies
    // the index's arrays, and holds the cache lock only around the cache; the build itself runs on
    // the copy. One caller builds at a time: those that come meanwhile take the old vocabulary of
    // the same index, or wait for the build when there is none. An index that nothing else changes (a one-off search of the saved index) is read
    // in place, since copying it would cost more than the build; when it is a view of the saved
    // file, its vocabulary is kept in a note beside the file, as each such search would otherwise
    // build it again from every name.
    static std::shared_ptr<const Vocabulary> current(IndexReader index, const Clock& clock = systemClock());

    // From a copy of the index's lower-case names, their offsets and the entry flags.
    static std::shared_ptr<const Vocabulary> build(std::string_view lower, const Column<uint32_t>& lowerOff,
                                                   std::span<const uint8_t> flags, TimePoint now);

    // The memory the vocabulary holds: its words and their bytes.
    size_t heldBytes() const { return sizeof(Vocabulary) + words.capacity() * sizeof(Word) + stored_.capacity(); }

    static std::string soundKey(std::string_view word);

    // The optimal-string-alignment distance, or some value above limit as soon as it must exceed it.
    static int distance(std::string_view a, std::string_view b, int limit);

    // At most max vocabulary words close to the lower-case word, best first.
    std::vector<std::string> variants(std::string_view word, int max) const;

    // False when no vocabulary can offer the word a variant, so that it need not be built: each
    // byte other than a to z costs an edit against any vocabulary word, and no variant is allowed
    // more than three.
    static bool mayHaveVariants(std::string_view word);

private:
    static std::shared_ptr<const Vocabulary> buildFromCopy(IndexReader index, const Clock& clock, uint64_t& builtFor);
    static std::shared_ptr<const Vocabulary> ofSavedFile(const FileIndex& index, TimePoint now);
    // The words from their bytes as built or noted, or nullptr when the bytes are not such words.
    static std::shared_ptr<const Vocabulary> fromStored(std::string stored, TimePoint now);

    // Each word's count (4 bytes, little-endian), the lengths of its text and key (a byte each),
    // then the text and the key.
    std::string stored_;
};

}  // namespace zarvo
