#include "plansearch/SearchPipeline.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "index/AppModel.h"
#include "search/SearchQuery.h"
#include "support/FakeTextSearch.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

class SearchPipelineTest : public ::testing::Test {
protected:
    test::TempHome home;
    ManualClock clock;
    TimerQueue timers{clock};
    MainQueue main;
    NotificationCenter center{main};
    AppModel model{AppModel::Services{main, center, timers, [](EventStream::Handler) { return nullptr; }}};
    test::FakeTextSearch noTextSearch;
    test::ScopedTextSearch installed{&noTextSearch};

    int32_t root = -1;
    int32_t docs = -1;

    // "/" with a Documents folder; files get an mtime that orders them.
    void SetUp() override {
        model.index = FileIndex();
        root = model.index.append("", -1, true, false, 0, 0);
        docs = model.index.append("Documents", root, true, false, 0, 0);
    }
    int32_t file(const std::string& name, uint32_t mtime, int32_t parent = -2) {
        return model.index.append(name, parent == -2 ? docs : parent, false, false, 10, mtime);
    }
    std::optional<SearchResult> run(const std::string& text, std::optional<SortDescriptor> sort = std::nullopt) {
        ++model.indexSerial;
        return SearchPipeline::search(SearchQuery(text, true), sort, model, [] { return true; });
    }
};

TEST_F(SearchPipelineTest, ExactMatchesAreRankedWithoutHint) {
    const int32_t a = file("invoice march.pdf", 100);
    const int32_t b = file("old invoice.pdf", 50);
    file("notes.txt", 10);
    const auto result = run("invoice");
    ASSERT_TRUE(result);
    EXPECT_EQ(std::set<int32_t>(result->first.begin(), result->first.end()), (std::set<int32_t>{a, b}));
    EXPECT_FALSE(result->second);
}

TEST_F(SearchPipelineTest, MistypedWordGivesCloseMatchesWithReading) {
    const int32_t a = file("invoice march.pdf", 100);
    const int32_t b = file("invoice april.pdf", 90);
    const auto result = run("invocie");
    ASSERT_TRUE(result);
    EXPECT_EQ(std::set<int32_t>(result->first.begin(), result->first.end()), (std::set<int32_t>{a, b}));
    EXPECT_EQ(result->second, "No exact matches \u00B7 Close matches \u00B7 Reading \u201Cinvocie\u201D as invoice");
}

TEST_F(SearchPipelineTest, WordsSplitBetweenNameAndFolderNameTheFolder) {
    const int32_t taxes = model.index.append("taxes", docs, true, false, 0, 0);
    const int32_t inside = file("receipt.pdf", 100, taxes);
    const auto result = run("taxes receipt");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, std::vector<int32_t>{inside});
    EXPECT_EQ(result->second, "No exact matches \u00B7 Close matches \u00B7 Folder names included");
}

TEST_F(SearchPipelineTest, SortTurnsTheFuzzyStepOff) {
    file("invoice march.pdf", 100);
    const auto result = run("invocie", SortDescriptor{std::string("date"), false});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->first.empty());
    EXPECT_FALSE(result->second);
}

TEST_F(SearchPipelineTest, StaleSearchAnswersNothing) {
    file("invoice march.pdf", 100);
    EXPECT_FALSE(SearchPipeline::search(SearchQuery("invocie", true), std::nullopt, model, [] { return false; }));
}

TEST_F(SearchPipelineTest, ContentOnlyQueryReadsFilesAndOrdersByDate) {
    // Real files below the temporary home, which stands in the index at its absolute place. The
    // temporary folder lies below /tmp, which the entry rules mark noisy: unmark the chain, as if
    // the files were anywhere else.
    test::ScopedEnv homeSwitch("TOVRICK_HOME", home.str());
    int32_t parent = root;
    for (const auto& part : fs::path(home.str()).relative_path()) {
        parent = model.index.append(part.string(), parent, true, false, 0, 0);
        model.index.flags[static_cast<size_t>(parent)] &= static_cast<uint8_t>(~EntryFlag::noisy);
    }
    const fs::path folder = home.dir().path() / "letters";
    test::writeFile(folder / "old.txt", "the stamp duty was paid");
    test::writeFile(folder / "new.txt", "stamp duty again");
    test::writeFile(folder / "other.txt", "nothing here");
    const int32_t letters = model.index.append("letters", parent, true, false, 0, 0);
    const int32_t old = model.index.append("old.txt", letters, false, false, 23, 1000);
    const int32_t recent = model.index.append("new.txt", letters, false, false, 16, 2000);
    model.index.append("other.txt", letters, false, false, 12, 3000);

    const auto result = run("content:\"stamp duty\"");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, (std::vector<int32_t>{recent, old}));
    EXPECT_EQ(result->second, "Searched inside 3 files directly");
}

}  // namespace
}  // namespace zarvo
