#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index/GuardedIndex.h"
#include "search/SearchEngine.h"
#include "support/IndexBuilder.h"

namespace zarvo {
namespace {

// As many as close matches may join.
constexpr size_t listedAtMost = 9;

class CountTest : public testing::Test {
protected:
    void SetUp() override { root = test::addRoot(index); }

    // The count in stretches against the ids that a search collects, and the ids themselves where
    // they are few.
    void expectCountOfSearch(const std::string& text, bool excludeNoisy) {
        SCOPED_TRACE(text + (excludeNoisy ? ", hidden and system entries left out" : ""));
        const SearchQuery query(text, excludeNoisy);
        const std::vector<int32_t> all = *SearchEngine::run(query, index, std::nullopt, {});
        const std::optional<SearchEngine::Count> count =
            SearchEngine::countInStretches(query, guarded, {}, listedAtMost);
        ASSERT_TRUE(count);
        EXPECT_EQ(count->total, all.size());
        if (all.size() <= listedAtMost) EXPECT_EQ(count->ids, all);
        else EXPECT_EQ(count->ids, std::nullopt);
    }

    FileIndex index;
    ReadWriteLock lock;
    uint64_t serial = 1;
    // Nothing else changes it, as a saved index read for the tool's own search: one stretch.
    const std::atomic<bool> started{false};
    const GuardedIndex guarded{lock, index, &serial, &started};
    int32_t root = 0;
};

// Enough names to be counted in pieces side by side, most of them from their blocks: a needle in
// most names, in some, in few and in none, a byte past ASCII, each alone and with the filters a
// count honours (the kind, an extension, a scope folder, a folder word), with hidden entries, removed
// ones, and folders and files mixed.
TEST_F(CountTest, ACountIsTheNumberOfIdsASearchCollects) {
    const int32_t work = test::add(index, {.name = "work", .in = root, .folder = true});
    const int32_t cache = test::add(index, {.name = ".cache", .in = work, .folder = true});
    const int32_t photos = test::add(index, {.name = "photos", .in = work, .folder = true});
    std::vector<int32_t> removed;
    for (int i = 0; i < 300000; ++i) {
        const std::string number = std::to_string(i);
        std::string name;
        switch (i % 7) {
            case 0: name = "report-" + number + ".txt"; break;
            case 1: name = "e" + number; break;
            case 2: name = "写真 " + number + ".jpg"; break;
            case 3: name = i % 5000 == 3 ? "rare-" + number : "budget_" + number + ".xlsx"; break;
            case 4: name = "DSC" + number + ".jpg"; break;
            default: name = "note " + number + ".md";
        }
        const int32_t in = i % 11 == 0 ? cache : i % 3 == 0 ? photos : work;
        const int32_t id = test::add(index, {.name = name, .in = in, .folder = i % 17 == 0, .size = 1});
        if (i % 13 == 0) removed.push_back(id);
    }
    for (const int32_t id : removed) index.remove(id);
    ASSERT_GE(index.lower.size(), size_t{4} << 20);
    for (const char* text : {"e", "re", "写真", "rare-", "rare-3", "zq", "e file:", "re folder:", "ext:jpg e",
                             "in:/work/photos e", "in:photos re", "e 写"}) {
        for (const bool excludeNoisy : {false, true}) expectCountOfSearch(text, excludeNoisy);
    }
    EXPECT_EQ(
        SearchEngine::countInStretches(SearchQuery("e", true), guarded, StopToken([] { return true; }), listedAtMost),
        std::nullopt);
}

// A damaged file may hold a lower-case name with a 0 byte inside, which the blocks take for two
// names: each entry is still counted once.
TEST_F(CountTest, ANameWithAZeroByteInsideIsCountedOnce) {
    for (int i = 0; i < 10000; ++i) {
        const std::string name = (i == 7000 ? std::string("e\0", 2) : std::string()) + "e" + std::to_string(i);
        test::add(index, {.name = name, .in = root, .size = 1});
    }
    expectCountOfSearch("e", false);
}

}  // namespace
}  // namespace zarvo
