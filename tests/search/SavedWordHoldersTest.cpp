// The tool's close matches of the saved index take the entries that hold a member of letters alone
// from the note of each word's holders: they find, and place, what a scan of every name does.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "index/WordHolders.h"
#include "search/CloseMatches.h"
#include "search/QueryFilters.h"
#include "search/SearchQuery.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

// Members at a word's start, inside words, at their end and twice in one name; names equal but for
// case; names past ASCII; a noisy name.
FileIndex namesOfMembers() {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t folder = test::add(index, {.name = "report drafts", .in = root, .folder = true});
    int day = 0;
    for (const char* name :
         {"report 2019.pdf", "Report 2019.pdf",   "REPORT 2019.PDF", "finalreport.txt",    "reports.ods",
          "reportreport",    "xreportx",          "report-card.doc", "report card.doc",    "my report card",
          "rapport été.odt", "résumé report.pdf", "café_reçu.txt",   "recu.txt",           "2019report",
          "report2019",      "notes.txt",         "photo.jpg",       "budget report card", "summary.txt",
          "sumary.txt",      ".report.swp"}) {
        test::add(index,
                  {.name = name, .in = folder, .mtime = 1'700'000'000u + 86'400u * 40u * static_cast<uint32_t>(day++)});
    }
    return index;
}

// The tool's read of the saved file once it is settled.
FileIndex settledRead(const std::string& path) {
    EXPECT_TRUE(test::waitUntilSettled(path));
    auto read = FileIndex::readForLoading(path, false, FileIndex::Reading::mapped);
    EXPECT_TRUE(read.has_value());
    return read ? std::move(read->first) : FileIndex{};
}

TEST(SavedWordHolders, CloseMatchesFromTheNoteAreThoseOfAScan) {
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    const FileIndex saved = namesOfMembers();
    test::writeFile(path, saved.serialize(1));
    const FileIndex mapped = settledRead(path);
    ASSERT_TRUE(mapped.mappedNames && mapped.mappedNames->wordHolders);

    using Groups = std::vector<std::vector<std::string>>;
    const struct {
        const char* what;
        Groups groups;
    } cases[] = {
        {"a member at a word's start, inside and at the end of words", {{"reprot", "report"}}},
        {"members of two words, one in the folder's path", {{"reprot", "report"}, {"drafts"}}},
        {"a member spanning two words beside members within one", {{"reprot card", "report card", "report"}}},
        {"a member past ASCII, and letters between bytes past ASCII", {{"resume", "résumé", "sum", "caf"}}},
        {"a member that no word holds", {{"zqxj", "qzx"}}},
        {"a member of one letter", {{"e"}, {"r"}}},
    };
    for (const auto& [what, groups] : cases) {
        const auto closeIn = [&](const FileIndex& index, size_t inOrder) {
            const QueryFilters filters(SearchQuery("", false), index);
            return SearchEngine::closeMatches(groups, index, filters, {}, 1'750'000'000, inOrder);
        };
        for (const size_t inOrder : {SIZE_MAX, size_t{3}, size_t{0}}) {
            auto noted = closeIn(mapped, inOrder);
            auto scanned = closeIn(saved, inOrder);
            ASSERT_TRUE(noted && scanned) << what;
            if (inOrder == SIZE_MAX) {
                EXPECT_EQ(*noted, *scanned) << what;
                continue;
            }
            // Past the first in order, the same ids in any order.
            const auto first = std::min(inOrder, scanned->size());
            EXPECT_EQ(std::vector<int32_t>(noted->begin(), noted->begin() + static_cast<ptrdiff_t>(first)),
                      std::vector<int32_t>(scanned->begin(), scanned->begin() + static_cast<ptrdiff_t>(first)))
                << what << ", first " << inOrder;
            std::sort(noted->begin(), noted->end());
            std::sort(scanned->begin(), scanned->end());
            EXPECT_EQ(*noted, *scanned) << what << ", first " << inOrder;
        }
        // Asked for no order: every id of the ranked answer in order of entry, with the members that
        // names hold told alike by the note and by a scan, noisy names shown or not.
        for (const bool excludeNoisy : {false, true}) {
            const auto unordered = [&](const FileIndex& index, SearchEngine::HeldMembers& held) {
                const QueryFilters filters(SearchQuery("", excludeNoisy), index);
                return SearchEngine::closeMatches(groups, index, filters, {}, 1'750'000'000, 0,
                                                  [&](const SearchEngine::HeldMembers& told) {
                                                      held = told;
                                                      return true;
                                                  });
            };
            SearchEngine::HeldMembers heldByNote, heldByScan;
            const auto noted = unordered(mapped, heldByNote);
            const auto scanned = unordered(saved, heldByScan);
            const QueryFilters filters(SearchQuery("", excludeNoisy), saved);
            auto ranked = SearchEngine::closeMatches(groups, saved, filters, {}, 1'750'000'000, SIZE_MAX);
            ASSERT_TRUE(noted && scanned && ranked) << what;
            std::sort(ranked->begin(), ranked->end());
            EXPECT_EQ(*noted, *ranked) << what << (excludeNoisy ? ", noisy left out" : "");
            EXPECT_EQ(*scanned, *ranked) << what << (excludeNoisy ? ", noisy left out" : "");
            EXPECT_EQ(heldByNote, heldByScan) << what;
        }
    }
}

// Letters that begin no word of the note are at no word start of any name: a count of them there
// needs no pass over the names.
TEST(SavedWordHolders, TheNoteTellsWhichLettersBeginAWord) {
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    test::writeFile(path, namesOfMembers().serialize(1));
    const FileIndex mapped = settledRead(path);
    ASSERT_TRUE(mapped.mappedNames && mapped.mappedNames->wordHolders);
    const WordHolders& holders = *mapped.mappedNames->wordHolders;
    const struct {
        const char* letters;
        bool begins;
    } cases[] = {
        {"budg", true},  // the first word of all
        {"rep", true},      {"finalrep", true}, {"drafts", true},
        {"summary", true},  {"eport", false},  // only inside words
        {"reportx", false}, {"zq", false},
    };
    for (const auto& [letters, begins] : cases) EXPECT_EQ(holders.someWordBeginsWith(letters), begins) << letters;
}

// A removed entry's name stays in the file, but the tool's read of a file with removed entries keeps
// only the others, in a copy of its own: no note then holds ids of the file's.
TEST(SavedWordHolders, AFileWithRemovedEntriesIsSearchedWithoutTheNote) {
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    FileIndex saved = namesOfMembers();
    const auto removed = saved.lookup("/report drafts/reports.ods");
    ASSERT_TRUE(removed);
    saved.remove(*removed);
    test::writeFile(path, saved.serialize(1));
    const FileIndex read = settledRead(path);
    EXPECT_FALSE(read.mappedNames && read.mappedNames->wordHolders);
    const QueryFilters filters(SearchQuery("", false), read);
    const auto close = SearchEngine::closeMatches({{"reprot", "report"}}, read, filters, {}, 1'750'000'000);
    ASSERT_TRUE(close);
    std::vector<std::string> paths;
    for (const int32_t id : *close) paths.push_back(read.lowerPath(id));
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/report drafts/reports.ods"), 0);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/report drafts/report 2019.pdf"), 3);
}

}  // namespace
}  // namespace zarvo
