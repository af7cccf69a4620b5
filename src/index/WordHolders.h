#pragma once
// Which entries of a saved index hold each word of their lower-case names, kept in a note beside the
// file (IndexNotes), so that a search of the index read in place from that file for letters within
// one word finds the entries that hold them in the few words that do, with no name read. A word is a
// longest run of the letters a to z: the unit of the vocabulary, and the one in which a run of
// letters alone always lies whole. A damaged note is refused, or gives wrong entries of the index;
// it is never read past its end.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

class FileIndex;

class WordHolders {
public:
    // For `index`, read in place from the saved file at `path` (of that status): the note, else one
    // built from the index and noted, when the file is settled enough for a note to hold (the build
    // reads every name, as a search would); nullptr otherwise.
    static std::shared_ptr<const WordHolders> ofSavedFile(const FileIndex& index, const std::string& path,
                                                          const struct stat& status);

    // Whether every occurrence of `needle` in a name lies inside one word: it is letters alone.
    static bool withinOneWord(std::string_view needle);

    // The text of every word, each followed by a 0 byte.
    std::string_view texts() const { return texts_; }
    // Whether some word begins with `letters`, which hold letters alone: when none does, no name
    // holds them at the start of a word.
    bool someWordBeginsWith(std::string_view letters) const;

    struct Word {
        size_t number;
        size_t at;  // where its text begins in texts()
        std::string_view text;
    };
    // The word whose text, or the 0 byte after it, holds byte `at` of texts(); nullopt past them.
    std::optional<Word> wordAt(size_t at) const;

    // The bytes of the word's list: at least one for each entry it holds.
    size_t listBytes(const Word& word) const;

    // visit(entry) for each entry whose name holds the word, ascending; false, at the first sign of
    // damage to its list, when the entries visited are not the word's.
    template <typename Visit>
    bool eachHolderOf(const Word& word, const Visit& visit) const;

private:
    WordHolders(std::shared_ptr<const void> mapping, const char* content, size_t words, size_t entries);

    uint64_t textStart(size_t word) const;
    uint64_t listStart(size_t word) const;
    // The word's list, when it lies inside the lists.
    std::optional<std::string_view> listOf(const Word& word) const;

    // The note mapped in place: a search reads the words' texts and the lists of the few words that
    // hold what it looks for. The program's own notes are replaced, never shortened, while mapped.
    std::shared_ptr<const void> mapping_;
    const char* textStarts_;  // words + 1 offsets into texts_
    const char* listStarts_;  // words + 1 offsets into lists_
    std::string_view texts_;
    std::string_view lists_;
    size_t words_;
    size_t entries_;
};

template <typename Visit>
bool WordHolders::eachHolderOf(const Word& word, const Visit& visit) const {
    const std::optional<std::string_view> list = listOf(word);
    if (!list) return false;
    constexpr size_t mostBytes = 5;  // of an entry's step
    uint64_t entry = 0;
    for (size_t at = 0, seen = 0; at < list->size(); ++seen) {
        uint64_t step = 0;
        for (size_t shift = 0;; shift += 7) {
            if (at == list->size() || shift == 7 * mostBytes) return false;
            const auto byte = static_cast<unsigned char>((*list)[at++]);
            step |= uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) break;
        }
        if (seen > 0 && step == 0) return false;
        entry += step;
        if (entry >= entries_) return false;
        visit(static_cast<int32_t>(entry));
    }
    return true;
}

}  // namespace zarvo
