// Scans read only the stretches of names that a filter of their runs of three bytes says may hold the
// needle (the saved file's note for the tool's read of it, one made in memory for the live index):
// they find what a scan of every name finds.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "index/GuardedIndex.h"
#include "index/LiveIndex.h"
#include "index/NameTrigrams.h"
#include "platform/RegularFile.h"
#include "search/CloseMatches.h"
#include "search/QueryFilters.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"
#include "support/FakeIndexSettings.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

// Names enough for several stretches, a few that only one or two stretches hold, and a run longer
// than a stretch that the stretches on either side of a bound hold.
FileIndex manyNames() {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t folder = test::add(index, {.name = "photos", .in = root, .folder = true});
    for (int i = 0; i < 60000; ++i) {
        std::string name = "holiday picture " + std::to_string(i) + ".jpg";
        if (i == 123) name = "tax return 2023.pdf";
        if (i == 45678 || i == 45679) name = "Quarterly Zebra Report.ods";
        if (i >= 20000 && i < 32000) name = "street crossing " + std::to_string(i) + ".png";
        test::add(index, {.name = name, .in = folder});
    }
    return index;
}

std::vector<int32_t> found(const char* text, const FileIndex& index) {
    return SearchEngine::run(SearchQuery(text, false), index, std::nullopt, StopToken{})
        .value_or(std::vector<int32_t>{-1});
}

// How many a count of the index, which nothing else changes, finds.
size_t counted(const char* text, const FileIndex& index) {
    ReadWriteLock lock;
    const std::atomic<bool> started{false};
    const GuardedIndex guarded(lock, index, nullptr, &started);
    return SearchEngine::countInStretches(SearchQuery(text, false), guarded, {}, 0)
        .value_or(SearchEngine::Count{})
        .total;
}

TEST(SavedNameStretches, ScansOfTheNotedStretchesFindWhatAFullScanFinds) {
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    const FileIndex saved = manyNames();
    test::writeFile(path, saved.serialize(1));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const auto load = [&] { return FileIndex::readForLoading(path, false, FileIndex::Reading::mapped); };
    EXPECT_FALSE(load()->first.mappedNames->trigrams) << "a file changed within a tick could keep its times";
    ASSERT_TRUE(test::eventually([&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec > status.st_ctim.tv_sec + 2;
    }));
    auto read = load();
    ASSERT_TRUE(read.has_value());
    const FileIndex& mapped = read->first;
    ASSERT_TRUE(mapped.mappedNames && mapped.mappedNames->trigrams);
    const NameTrigrams& trigrams = *mapped.mappedNames->trigrams;

    const auto stretches = [&](const char* needle) { return trigrams.stretchesHolding(needle, mapped.count()); };
    ASSERT_TRUE(stretches("picture"));
    EXPECT_GT(stretches("picture")->size(), 0u);
    EXPECT_EQ(stretches("zqxjkwv")->size(), 0u) << "no stretch holds its runs";
    ASSERT_EQ(stretches("zebra")->size(), 1u);
    EXPECT_LE(stretches("zebra")->front().first, 45680);
    EXPECT_GT(stretches("zebra")->front().second, 45680);
    EXPECT_FALSE(stretches("ze")) << "shorter than a run: every stretch may hold it";

    for (const char* text :
         {"zebra", "quarterly zebra", "tax return", "picture 5999", "zqxjkwv", "jpg", "e", "picture", "crossing"}) {
        EXPECT_EQ(found(text, mapped), found(text, saved)) << text;
        EXPECT_EQ(counted(text, mapped), found(text, saved).size()) << text;
    }
    // Close matches search each member only where the note says names may hold it.
    using Groups = std::vector<std::vector<std::string>>;
    for (const Groups& groups :
         {Groups{{"zebar", "zebra"}}, Groups{{"crosing", "crossing"}}, Groups{{"quartelry", "quarterly"}, {"zebra"}},
          Groups{{"retrun", "return", "zebra"}}, Groups{{"pictrue", "picture", "tax"}}}) {
        const auto closeIn = [&](const FileIndex& index) {
            const QueryFilters filters(SearchQuery("", false), index);
            return SearchEngine::closeMatches(groups, index, filters, {}, 1'750'000'000);
        };
        EXPECT_EQ(closeIn(mapped), closeIn(saved)) << groups[0][0];
    }

    // A note that does not hold stretches in order over every entry is not read.
    const std::string note = path + ".trigrams";
    std::string damaged = readRegularFile(note, size_t{1} << 30).value_or("");
    const size_t starts = damaged.find('\n', damaged.find('\n') + 1) + 1 + 8;
    damaged[starts + 7] = '\x7f';  // the second stretch starts past the last entry
    test::writeFile(note, damaged);
    auto again = load();
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->first.mappedNames->trigrams);
    EXPECT_EQ(found("zebra", again->first), found("zebra", saved));
}

// The live index is edited after its filter was made: an entry appended, one renamed (removed and
// appended again), one removed, or the whole index replaced.
TEST(LiveNameStretches, AFilterMadeForTheLiveIndexFindsWhatAFullScanFindsAfterEdits) {
    struct Case {
        const char* edit;
        std::function<void(LiveIndex&)> apply;
    };
    const auto appendTo = [](FileIndex& index, const char* name) { test::add(index, {.name = name, .in = 1}); };
    const std::vector<Case> cases{
        {"added", [&](LiveIndex& live) { appendTo(live.index(), "Quokka Added.txt"); }},
        {"renamed",
         [&](LiveIndex& live) {
             live.index().remove(125);  // "tax return 2023.pdf"
             appendTo(live.index(), "quokka tax return 2023.pdf");
         }},
        {"removed", [](LiveIndex& live) { live.index().remove(45680); }},
        {"replaced",
         [&](LiveIndex& live) {
             FileIndex next;
             const int32_t root = test::addRoot(next);
             test::add(next, {.name = "photos", .in = root, .folder = true});
             for (const char* name : {"quokka.png", "zebra crossing.png", "picture 5999.jpg"}) appendTo(next, name);
             live.replace(std::move(next));
         }},
    };
    const test::FakeIndexSettings settings;
    for (const Case& c : cases) {
        LiveIndex live(settings);
        live.replace(manyNames());
        const uint64_t serial = live.serial();
        const auto filter = NameTrigrams::ofLiveIndex(live.reader(), serial, StopToken{});
        ASSERT_TRUE(filter) << c.edit;
        EXPECT_EQ(filter->stretchesHolding("zebra", live.index().count())->size(), 1u) << "the filter skips";
        live.index().liveStretches = filter;
        c.apply(live);
        const FileIndex& edited = live.index();
        FileIndex everyName = edited;
        everyName.liveStretches = nullptr;
        for (const char* text : {"quokka", "tax return", "zebra", "quarterly zebra", "picture 5999", "zqxjkwv", "e"}) {
            EXPECT_EQ(found(text, edited), found(text, everyName)) << c.edit << ": " << text;
            EXPECT_EQ(counted(text, edited), found(text, everyName).size()) << c.edit << ": " << text;
        }
        if (live.serial() != serial) {
            EXPECT_FALSE(edited.liveStretches) << "a new index comes without the filter of the one before";
            EXPECT_FALSE(NameTrigrams::ofLiveIndex(live.reader(), serial, StopToken{})) << "made for the index before";
        }
    }
}

}  // namespace
}  // namespace zarvo
