// Entries that a ranking finds equal come in one order whatever ids the index gave them: the same
// files appended in other orders, or one of them moved away and back as a live update does (it
// comes back under a new id), are ranked alike by every ranking a front end shows.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "describe/SearchPlan.h"
#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "plansearch/PlanRun.h"
#include "plansearch/SearchPipeline.h"
#include "search/SearchQuery.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"

namespace zarvo {
namespace {

constexpr uint32_t when = 1'700'000'000;

struct File {
    std::string path;  // below the root, folders made as the path needs them
    int64_t size = 100;
};

// How the files are put into an index.
enum class Arrangement { asListed, reversed, halvesSwapped, firstMovedAwayAndBack };

const char* nameOf(Arrangement arrangement) {
    switch (arrangement) {
        case Arrangement::asListed: return "as listed";
        case Arrangement::reversed: return "reversed";
        case Arrangement::halvesSwapped: return "halves swapped";
        case Arrangement::firstMovedAwayAndBack: return "first moved away and back";
    }
    return "";
}

class EqualRanksTest : public ::testing::Test {
protected:
    test::FakeTextSearch noTextSearch;
    test::ScopedTextSearch installed{&noTextSearch};

    // A model of its own holding the files in that arrangement.
    std::unique_ptr<test::StandaloneModel> modelOf(const std::vector<File>& files, Arrangement arrangement) {
        auto standalone = std::make_unique<test::StandaloneModel>();
        FileIndex index;
        test::addRoot(index);
        std::vector<File> order = files;
        if (arrangement == Arrangement::reversed) std::reverse(order.begin(), order.end());
        if (arrangement == Arrangement::halvesSwapped)
            std::rotate(order.begin(), order.begin() + static_cast<ptrdiff_t>(order.size() / 2), order.end());
        std::map<std::string, int32_t> folders{{"", 0}};
        for (const File& file : order) append(index, folders, file);
        if (arrangement == Arrangement::firstMovedAwayAndBack) {
            index.remove(*index.lookup("/" + order.front().path));
            append(index, folders, order.front());
        }
        standalone->model.keeper().live().install(std::move(index));
        return standalone;
    }

    // folders: the ids of the folders made so far, by path.
    static void append(FileIndex& index, std::map<std::string, int32_t>& folders, const File& file) {
        size_t from = 0;
        for (size_t slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1)) {
            const std::string above = file.path.substr(0, from == 0 ? 0 : from - 1);
            const auto [at, added] = folders.try_emplace(file.path.substr(0, slash), 0);
            if (added)
                at->second = test::add(index, {.name = file.path.substr(from, slash - from),
                                               .in = folders.at(above),
                                               .folder = true,
                                               .mtime = when});
            from = slash + 1;
        }
        const std::string above = file.path.substr(0, from == 0 ? 0 : from - 1);
        test::add(index, {.name = file.path.substr(from), .in = folders.at(above), .size = file.size, .mtime = when});
    }

    static std::vector<std::string> pathsOf(const std::vector<int32_t>& ids, AppModel& model) {
        std::vector<std::string> paths;
        model.read([&](const FileIndex& index) {
            for (const int32_t id : ids) paths.push_back(index.path(id));
        });
        return paths;
    }
};

using Ranking = std::function<std::vector<int32_t>(AppModel&)>;

Ranking nameSearch(const std::string& text) {
    return [text](AppModel& model) {
        return SearchPipeline::search(SearchQuery(text, true), std::nullopt, model.reader(), StopToken{})->first;
    };
}

// The order of a results column the user clicked.
Ranking columnSort(const std::string& text, const std::string& key, bool ascending) {
    return [=](AppModel& model) {
        return SearchPipeline::search(SearchQuery(text, true), SortDescriptor{key, ascending}, model.reader(),
                                      StopToken{})
            ->first;
    };
}

// What a listing shows: its first few ids (the others follow in no particular order).
Ranking listingHead(const std::string& text, size_t atMost) {
    return [text, atMost](AppModel& model) {
        std::vector<int32_t> ids =
            SearchPipeline::searchFirst(SearchQuery(text, true), model.reader(), StopToken{}, atMost)->names.first;
        ids.resize(std::min(ids.size(), atMost));
        return ids;
    };
}

Ranking planRun(const std::string& json) {
    return [json](AppModel& model) {
        const SearchPlan plan = SearchPlan::decode(nlohmann::json::parse(json));
        return AISearch::runCore(plan, model.reader(), StopToken{})->first;
    };
}

std::vector<File> manyTiedReports(int count) {
    std::vector<File> files;
    for (int i = 0; i < count; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "tree%02d/report-%06d.txt", i % 40, (i * 7919) % count);
        files.push_back({name});
    }
    return files;
}

TEST_F(EqualRanksTest, EveryRankingPutsEqualEntriesInOneOrder) {
    // Names of one length, class and age: the rankings' own rules leave them equal.
    const std::vector<File> reports = {
        {"Documents/report-b.txt"}, {"Downloads/report-a.txt"}, {"Desktop/report-d.txt"},
        {"Documents/old/report-c.txt"}, {"Music/report-e.txt"}, {"Documents/report-f.txt"},
    };
    const std::vector<File> sized = {
        {"Documents/a.pdf", 500}, {"Downloads/b.pdf", 500}, {"Desktop/c.pdf", 500},
        {"Documents/d.pdf", 900}, {"Music/e.pdf", 500},     {"Documents/old/f.pdf", 500},
    };
    const std::vector<File> sameNames = {
        {"Documents/notes.txt"}, {"Downloads/notes.txt"}, {"Desktop/notes.txt"}, {"Music/old/notes.txt"},
    };
    const struct {
        const char* ranking;
        std::vector<File> files;
        Ranking ranked;
    } cases[] = {
        {"name search", reports, nameSearch("report")},
        {"a listing's first few", reports, listingHead("report", 3)},
        {"close matches of a mistyped word", reports, nameSearch("reprot")},
        {"a plan by name groups", reports, planRun(R"({"names": [["report"]], "kinds": []})")},
        {"a plan by size alone", sized, planRun(R"({"names": [], "kinds": ["pdf"], "size": "large"})")},
        {"a plan by recency alone", sized, planRun(R"({"names": [], "kinds": ["pdf"], "recency": "newest"})")},
        // Every file has one time and every folder size 0: the columns leave most of them equal.
        {"the size column, largest first", sized, columnSort("pdf", "size", false)},
        {"the date column, oldest first", sized, columnSort("pdf", "date", true)},
        {"the folder column, Z to A", reports, columnSort("report", "folder", false)},
        {"the name column of equal names", sameNames, columnSort("notes", "name", false)},
        // Long lists are sorted in linear passes and their first few found in pieces side by side.
        {"name search of a long list", manyTiedReports(30000), nameSearch("report")},
        {"the first few of a long listing", manyTiedReports(250000), listingHead("report", 50)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> first;
        for (const Arrangement arrangement : {Arrangement::asListed, Arrangement::reversed,
                                              Arrangement::halvesSwapped, Arrangement::firstMovedAwayAndBack}) {
            const auto standalone = modelOf(c.files, arrangement);
            const std::vector<std::string> paths = pathsOf(c.ranked(standalone->model), standalone->model);
            ASSERT_GE(paths.size(), 3u) << c.ranking;
            if (first.empty()) first = paths;
            else EXPECT_EQ(paths, first) << c.ranking << ", " << nameOf(arrangement);
        }
    }
}

}  // namespace
}  // namespace zarvo
