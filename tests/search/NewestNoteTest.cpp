// The tool's listing of the first few of a word, read from the saved index's newest entries and
// stopped once no older entry can come first: the head of the whole ranked order, whatever the
// newest entries hold, and a note that no longer names the file is not taken. The application's,
// from the newest entries it keeps of its live index: the same after every change.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "index/LiveIndex.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"
#include "support/FakeIndexSettings.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

constexpr uint32_t day = 86400;
const auto now = static_cast<uint32_t>(std::time(nullptr));

// Old files that most names of the words below hold, and the few newest entries that come first:
// ties of every bit but the tie order, noisy and copy-folder entries, times ahead of the clock.
FileIndex home() {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t folder = test::add(index, {.name = "home", .in = root, .folder = true});
    const int32_t cache = test::add(index, {.name = ".cache", .in = folder, .folder = true, .mtime = now});
    const int32_t backup = test::add(index, {.name = "backup", .in = folder, .folder = true, .mtime = now});
    const auto add = [&](const std::string& name, uint32_t mtime, int32_t in) {
        return test::add(index, {.name = name, .in = in, .mtime = mtime});
    };
    for (int i = 0; i < 40000; ++i) {
        const std::string number = std::to_string(i);
        const std::string name = i % 3 == 0   ? "e" + number + ".txt"
                                 : i % 3 == 1 ? "report " + number + ".pdf"
                                              : "tied-" + number + ".md";
        add(name, now - (400 + static_cast<uint32_t>(i % 4000)) * day, folder);
    }
    for (int i = 0; i < 120; ++i) {
        const std::string number = std::to_string(1000 + i);
        add("tied " + number, now - day, folder);  // one rank, the tie order alone tells them
        add("noisy e" + number, now, cache);
        add("copy e" + number, now, backup);
        add("soon re" + number, now + 400 * day, folder);
    }
    for (int i = 0; i < 80; ++i) add("e" + std::to_string(i) + " new.txt", now - 20 * day, folder);
    return index;
}

class NewestNote : public testing::Test {
protected:
    void SetUp() override { save(home()); }

    // The file written and read as the tool reads it, once its note can be taken.
    void save(const FileIndex& index) {
        test::writeFile(path, index.serialize(1));
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        ASSERT_TRUE(test::eventually([&] {
            timespec clock{};
            ::clock_gettime(CLOCK_REALTIME, &clock);
            return clock.tv_sec > status.st_ctim.tv_sec + 2;
        }));
        auto read = FileIndex::readForLoading(path, false, FileIndex::Reading::mapped);
        ASSERT_TRUE(read.has_value());
        saved = std::move(read->first);
        ASSERT_TRUE(saved.mappedNames);
        saved.searchedOnce = true;
    }

    int32_t idNamed(std::string_view name) const {
        for (int32_t id = 1; id < static_cast<int32_t>(saved.count()); ++id)
            if (saved.name(id) == name) return id;
        return -1;
    }

    struct Listing {
        std::vector<int32_t> ids;  // the head the listing gives
        std::vector<int32_t> whole;  // the head of every match ranked
        size_t total = 0;
        size_t matches = 0;
    };
    Listing listing(const char* text, bool excludeNoisy, size_t atMost, size_t countedUpTo) {
        const SearchQuery query(text, excludeNoisy);
        const StopToken never;
        const std::vector<int32_t> all = *SearchEngine::run(query, saved, std::nullopt, never);
        const auto head = SearchEngine::runHead(query, saved, never, atMost, now, countedUpTo);
        if (!head) return {};
        return {head->ids, SearchEngine::rankFirst(all, query, saved, atMost, now), head->total, all.size()};
    }

    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    FileIndex saved;
};

TEST_F(NewestNote, AListingThatStopsEarlyGivesTheHeadOfTheWholeRankedOrder) {
    const struct Case {
        const char* text;
        bool excludeNoisy;
        size_t atMost;
        bool stopsEarly;  // the newest entries tell the head
    } cases[] = {
        {"e", true, 50, true},  // one letter: noisy and copy-folder entries are newest
        {"e", false, 50, true},  // the noisy ones among the matches, after every other
        {"e", true, 60, true},  // past the newest week: the entries of 90 days
        {"e", true, 200, false},  // more than the newest hold: the old ones are read
        {"re", true, 50, true},  // two letters, times ahead of the clock first
        {"tied", true, 50, true},  // 120 of one rank: the tie order at the cut
        {"tied", true, 120, true},  // every one of them, the cut at the last
        {"tied", true, 121, false},  // one more than the newest: old ones must be read
        {"zqxj", true, 10, false},  // no name holds it
    };
    for (const Case& c : cases) {
        const std::string label =
            std::string(c.text) + " " + std::to_string(c.atMost) + (c.excludeNoisy ? "" : " noisy");
        const Listing told = listing(c.text, c.excludeNoisy, c.atMost, c.atMost + 1);
        EXPECT_EQ(told.ids, told.whole) << label;
        if (told.matches > c.atMost) {
            EXPECT_GE(told.total, c.atMost + 1) << label;
        } else {
            EXPECT_EQ(told.total, told.matches) << label;
        }
        EXPECT_LE(told.total, told.matches) << label;
        EXPECT_EQ(told.total < told.matches, c.stopsEarly) << label << ": " << told.total << " of " << told.matches;
        // A caller that needs the number gets every match counted.
        const Listing counted = listing(c.text, c.excludeNoisy, c.atMost, SIZE_MAX);
        EXPECT_EQ(counted.ids, told.whole) << label;
        EXPECT_EQ(counted.total, counted.matches) << label;
    }
}

// The file saved again after a time changed and an entry was removed: the note of the file before
// names another file, and the head is that of the new one.
TEST_F(NewestNote, ANoteOfTheFileBeforeItWasSavedAgainIsNotTaken) {
    const std::string first(saved.name(listing("e", true, 50, 51).ids.at(0)));
    FileIndex changed = home();
    changed.mtime[static_cast<size_t>(*changed.child(1, "e99.txt"))] = now;
    changed.remove(*changed.child(1, first));
    save(changed.compacted());
    const Listing told = listing("e", true, 50, 51);
    EXPECT_EQ(told.ids, told.whole);
    ASSERT_FALSE(told.ids.empty());
    EXPECT_EQ(told.ids.front(), idNamed("e99.txt")) << "the newest comes first";
    EXPECT_EQ(idNamed(first), -1);
    EXPECT_LT(told.total, told.matches);
}

// A note cut inside an entry, naming an entry the index does not hold, or out of order: the reading
// ends there and the head is that of the whole order. The note is read in parts side by side after
// its first few hundred entries: the same of an entry among those, before the head is told.
TEST_F(NewestNote, ADamagedNoteGivesTheHeadOfTheWholeOrder) {
    const std::string note = path + ".newest";
    ASSERT_LT(listing("e", true, 50, 51).total, listing("e", true, 50, SIZE_MAX).total) << "the note is taken";
    std::ifstream in(note, std::ios::binary);
    const std::string noted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the lines that name the file, and the count of entries and whether every one is noted.
    const size_t first = noted.find('\n', noted.find('\n') + 1) + 1 + 9;
    // Where an entry begins: each is 19 bytes and its name, whose length is at its ninth byte.
    const auto entryAt = [&](size_t entry) {
        size_t at = first;
        for (; entry > 0; --entry) {
            uint16_t length = 0;
            std::memcpy(&length, noted.data() + at + 9, 2);
            at += 19 + length;
        }
        return at - first;
    };
    const struct Damage {
        const char* label;
        size_t at;  // from the first entry
        std::string bytes;  // written there; none: the note is cut there
    } damages[] = {
        {"cut inside an entry", 25, ""},
        {"an id past the index", 0, std::string("\xff\xff\xff\x7f", 4)},
        {"an entry newer than the one before", 4, std::string(4, '\0')},
        {"an id past the index, in a later part", entryAt(300), std::string("\xff\xff\xff\x7f", 4)},
        {"an entry newer than the one before, the first of its part", entryAt(512) + 4, std::string(4, '\xff')},
    };
    for (const Damage& damage : damages) {
        std::string bytes = noted;
        if (damage.bytes.empty()) bytes.resize(first + damage.at);
        else bytes.replace(first + damage.at, damage.bytes.size(), damage.bytes);
        test::writeFile(note, bytes);
        const Listing told = listing("e", true, 50, 51);
        EXPECT_EQ(told.ids, told.whole) << damage.label;
        EXPECT_EQ(told.total, told.matches) << damage.label << ": every name is scanned";
    }
}

// The application's live index, changed as the watches tell it: each listing, whether it stops at
// the newest entries kept or scans every name while they are made again, is the head of the whole
// ranked order of the index as it is then.
TEST(KeptNewest, TheApplicationsListingIsTheHeadOfTheLiveIndexAfterEachChange) {
    test::FakeIndexSettings settings;
    LiveIndex live(settings);
    live.replace(home());
    live.markStarted();
    const SearchQuery query("e", true);
    const StopToken never;
    struct Listing {
        std::vector<int32_t> ids, whole;
        bool stoppedEarly = false;
    };
    const auto listing = [&] {
        const auto head = SearchEngine::runHeadInStretches(query, live.reader(), never, 50, 51);
        return live.read([&](const FileIndex& index) {
            const std::vector<int32_t> all = *SearchEngine::run(query, index, std::nullopt, never);
            const auto clock = static_cast<uint32_t>(std::time(nullptr));
            return Listing{head ? head->ids : std::vector<int32_t>{},
                           SearchEngine::rankFirst(all, query, index, 50, clock), head && head->total < all.size()};
        });
    };
    const auto edit = [&](const std::function<void(FileIndex&)>& change) {
        std::lock_guard guard(live.lock());
        change(live.index());
    };
    const auto idOf = [&](const char* path) {
        return *live.read([&](const FileIndex& index) { return index.lookup(path); });
    };
    const struct Case {
        const char* label;
        std::function<void(FileIndex&)> change;
        const char* listed;  // the path of a row it brings in
    } cases[] = {
        {"an old entry retimed to now",
         [](FileIndex& index) { index.mtime[static_cast<size_t>(*index.lookup("/home/e99.txt"))] = now; },
         "/home/e99.txt"},
        {"a new entry", [](FileIndex& index) { test::add(index, {.name = "e brand new", .in = 1, .mtime = now}); },
         "/home/e brand new"},
        {"one moved ahead of the clock",
         [](FileIndex& index) { index.mtime[static_cast<size_t>(*index.lookup("/home/e123.txt"))] = now + 400 * day; },
         nullptr},
        {"a listed row removed", [](FileIndex& index) { index.remove(*index.lookup("/home/e99.txt")); }, nullptr},
    };
    ASSERT_TRUE(test::eventually([&] { return listing().stoppedEarly; })) << "the newest are kept";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        edit(c.change);
        bool stoppedEarly = false;
        const bool told = test::eventually([&] {
            const Listing seen = listing();
            EXPECT_EQ(seen.ids, seen.whole);
            if (c.listed) {
                EXPECT_NE(std::find(seen.ids.begin(), seen.ids.end(), idOf(c.listed)), seen.ids.end());
            }
            stoppedEarly = seen.stoppedEarly;
            return stoppedEarly || ::testing::Test::HasFailure();
        });
        EXPECT_TRUE(told && stoppedEarly) << "the newest are kept again";
    }
}

}  // namespace
}  // namespace zarvo
