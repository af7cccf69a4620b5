/*
 * Turns the facts of a passed check into two lines of text and back: `find` parses the words in
 * the order `take` writes them, while IndexNotes stores the text and ties it to the index file.
 */
#include "index/IndexCheckNote.h"

#include <sstream>

#include "index/IndexNotes.h"

namespace zarvo::IndexCheckNote {

namespace {

constexpr IndexNotes::Kind checkNote{".checked", "index check 1"};
// Past this many holders the note would outgrow its purpose: such a file is checked at each read.
constexpr size_t mostHolders = 4096;
// 4096 ids of at most 11 characters, each after a space, take 49,152 bytes, so the longest list
// fits.
constexpr size_t mostNoteBytes = 64 * 1024;

}  // namespace

std::optional<Facts> find(const std::string& indexPath, const struct stat& file, bool lean) {
    const std::optional<std::string> written = IndexNotes::find(indexPath, file, checkNote, mostNoteBytes);
    if (!written) return std::nullopt;
    std::istringstream facts(*written);
    std::string leanness, listed, word;
    Facts found;
    if (!(facts >> leanness >> found.deletedCount >> listed >> word) || word != "holders") return std::nullopt;
    if (leanness != (lean ? "lean" : "full") || (listed != "listed" && listed != "unlisted")) return std::nullopt;
    found.lean = lean;
    found.everyEntryListed = listed == "listed";
    for (int32_t id = 0; facts >> id;) found.holders.push_back(id);
    // The loop also stops at a word that is no number, but then short of the end, so a garbled
    // list is refused whole.
    if (!facts.eof() || found.holders.size() > mostHolders) return std::nullopt;
    return found;
}

void take(const std::string& indexPath, const struct stat& file, const Facts& facts, timespec checkBegan) {
    if (facts.holders.size() > mostHolders) return;
    // For example "lean 2 listed", then "holders 5 9"; without holders the second line is the bare
    // word.
    std::string text = std::string(facts.lean ? "lean " : "full ") + std::to_string(facts.deletedCount) +
                       (facts.everyEntryListed ? " listed" : " unlisted") + "\nholders";
    for (const int32_t id : facts.holders) text += " " + std::to_string(id);
    text += "\n";
    IndexNotes::take(indexPath, file, checkNote, text, checkBegan);
}

}  // namespace zarvo::IndexCheckNote
