#include "plansearch/RankByGroups.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <latch>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "HomeFixture.h"
#include "platform/Memory.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using Groups = std::vector<std::vector<std::string>>;
using Own = std::vector<std::vector<bool>>;

constexpr uint32_t now = 1'700'000'000;

class RankByGroupsTest : public ::testing::Test, protected test::StandaloneModel {
protected:
    test::IndexBuilder files;
    bool changed = false;  // since the model last took the files

    void SetUp() override { ASSERT_TRUE(test::userNamed); }
    // A path of folders made on the way; the last piece is a file unless the path ends in "/".
    int32_t entry(std::string_view path, int64_t size = 1, uint32_t mtime = now - 1000) {
        const bool folder = path.ends_with('/');
        if (folder) path.remove_suffix(1);
        changed = true;
        return files.add({.name = path, .folder = folder, .size = size, .mtime = mtime});
    }
    void fillers(const std::string& name, int times) {
        for (int i = 0; i < times; ++i) entry("other/" + name + " " + std::to_string(i) + ".bin");
    }
    std::vector<int32_t> rank(const std::vector<int32_t>& ids, const Groups& groups, const Own& own,
                              const AISearch::GroupRanking& how = {}) {
        if (changed) files.installIn(model);
        changed = false;
        return AISearch::rankByGroups(ids, groups, own, how, model.reader(), now);
    }
};

TEST_F(RankByGroupsTest, WholeWordsBeforePartsBeforeFolders) {
    const int32_t inFolder = entry("docs/invoices/march.pdf");
    const int32_t part = entry("docs/einvoices.txt");
    const int32_t whole = entry("docs/invoice-march.pdf");
    EXPECT_EQ(rank({inFolder, part, whole}, {{"invoice"}}, {{true}}), (std::vector<int32_t>{whole, part, inFolder}));
}

// An empty word (a plan from outside may hold one) is in no name: it neither matches nor drops.
TEST_F(RankByGroupsTest, AnEmptyWordMatchesNothing) {
    const int32_t elsewhere = entry("misc/march.pdf");
    const int32_t named = entry("invoice.pdf");
    EXPECT_EQ(rank({elsewhere, named}, {{"invoice", ""}}, {{true, false}}), (std::vector<int32_t>{named, elsewhere}));
    EXPECT_EQ(rank({named, elsewhere}, {{""}, {"invoice"}}, {{true}, {true}}),
              (std::vector<int32_t>{named, elsewhere}));
}

TEST_F(RankByGroupsTest, NoGroupsKeepTheOrderGiven) {
    const int32_t a = entry("b.txt"), b = entry("a.txt");
    EXPECT_EQ(rank({a, b, a}, {}, {}), (std::vector<int32_t>{a, b, a}));
}

TEST_F(RankByGroupsTest, IdsTheIndexDoesNotHoldAreLeftOut) {
    const int32_t a = entry("invoice.pdf");
    EXPECT_EQ(rank({-1, a, 1 << 30, static_cast<int32_t>(files.index().count())}, {{"invoice"}}, {{true}}),
              std::vector<int32_t>{a});
}

// With a size order an own word found only in the folder scores as much as one in the name; the
// candidate still stays behind those with a word of every group in its name.
TEST_F(RankByGroupsTest, TheSizeOrderRaisesWordsFoundInTheFolder) {
    fillers("march", 2);
    const int32_t inFolder = entry("invoices/april.pdf", 900);  // "invoice" in the folder: 1.0 or 0.3
    const int32_t named = entry("taxes/march.txt", 100);  // "march" in the name: 1.0
    const int32_t both = entry("invoice march.pdf", 10);
    const Groups groups = {{"invoice"}, {"march"}};
    const Own own = {{true}, {true}};  // both words have 3 live hits: equal weights
    EXPECT_EQ(rank({inFolder, named, both}, groups, own), (std::vector<int32_t>{both, named, inFolder}));
    AISearch::GroupRanking bySize;
    bySize.bySize = 1;
    EXPECT_EQ(rank({named, inFolder, both}, groups, own, bySize), (std::vector<int32_t>{both, inFolder, named}));
    // An added word that is a whole word of the folder: 0.6 with a size order, 0.2 without.
    const int32_t added = entry("bills/may.pdf", 2000);
    const Groups withBill = {{"invoice", "bills"}, {"march"}};
    const Own ownFirst = {{true, false}, {true}};
    EXPECT_EQ(rank({added, named}, withBill, ownFirst), (std::vector<int32_t>{named, added}));
    EXPECT_EQ(rank({named, added}, withBill, ownFirst, bySize), (std::vector<int32_t>{named, added}));
}

TEST_F(RankByGroupsTest, AnAddedWordOnlyInsideALongerWordDropsTheCandidate) {
    const int32_t inName = entry("reinvoced march.pdf");
    const int32_t inPath = entry("preinvoces/march.pdf");
    const int32_t wholeInPath = entry("invoce/march.pdf");
    const int32_t fine = entry("march invoice.pdf");
    const int32_t unrelated = entry("march.pdf");
    const Groups groups = {{"invoice", "invoce"}, {"march"}};
    const Own own = {{true, false}, {true}};
    EXPECT_EQ(rank({inName, inPath, wholeInPath, fine, unrelated}, groups, own),
              (std::vector<int32_t>{fine, wholeInPath, unrelated}));
}

// Weights are log2(4000 / (hits + 1)), at least 1, times the boost.
TEST_F(RankByGroupsTest, RareGroupsWeighMore) {
    const int32_t rare = entry("quokka.txt");  // 1 hit: log2(2000), about 10.97
    const int32_t common = entry("wombat 0.txt");  // 3 hits: log2(1000), about 9.97
    entry("wombat 1.txt");
    entry("wombat 2.txt");
    const Groups groups = {{"quokka"}, {"wombat"}};
    const Own own = {{true}, {true}};
    AISearch::GroupRanking how;
    how.boost = {1.0, 1.1};
    EXPECT_EQ(rank({common, rare}, groups, own, how), (std::vector<int32_t>{rare, common}));
    how.boost = {1.0, 1.11};
    EXPECT_EQ(rank({rare, common}, groups, own, how), (std::vector<int32_t>{common, rare}));
    // Hidden names do not count: counted, these would bring the quokka group to log2(800), about 9.64.
    for (int i = 0; i < 3; ++i) entry(".hidden/quokka " + std::to_string(i));
    how.boost = {1.0, 1.05};
    EXPECT_EQ(rank({common, rare}, groups, own, how), (std::vector<int32_t>{rare, common}));
}

TEST_F(RankByGroupsTest, AGroupWithThousandsOfHitsWeighsOne) {
    fillers("report", 4100);
    fillers("budget", 1000);  // log2(4000 / 1001), about 2
    const int32_t report = entry("report.txt");
    const int32_t budget = entry("budget.txt");
    const Groups groups = {{"report"}, {"budget"}};
    const Own own = {{true}, {true}};
    EXPECT_EQ(rank({report, budget}, groups, own), (std::vector<int32_t>{budget, report}));
    AISearch::GroupRanking how;
    how.boost = {1.99, 1.0};
    EXPECT_EQ(rank({report, budget}, groups, own, how), (std::vector<int32_t>{budget, report}));
    how.boost = {2.01, 1.0};
    EXPECT_EQ(rank({budget, report}, groups, own, how), (std::vector<int32_t>{report, budget}));
}

// Candidates equal up to the level total: the extension most of a group's name matches have wins
// when the shares differ by more than 0.05.
TEST_F(RankByGroupsTest, TheCommonExtensionOfAGroupBreaksTies) {
    struct Case {
        std::string what;
        int pdf, txt, other;
        bool pdfFirst;
    };
    const std::vector<Case> cases = {
        {"0.8 against 0.1", 8, 1, 1, true},
        {"0.50 against 0.46", 25, 23, 2, false},
        {"fewer than 5 name matches", 4, 0, 0, false},
    };
    for (const Case& c : cases) {
        files = test::IndexBuilder();
        std::vector<int32_t> ids;
        for (int i = 0; i < c.pdf; ++i) ids.push_back(entry("a/invoice " + std::to_string(i) + ".pdf"));
        for (int i = 0; i < c.txt; ++i) ids.push_back(entry("a/invoice " + std::to_string(i) + ".txt"));
        for (int i = 0; i < c.other; ++i) ids.push_back(entry("a/invoice " + std::to_string(i) + ".doc"));
        const int32_t text = entry("b/march.txt");
        const int32_t pdf = entry("b/march.pdf");
        ids.push_back(text);
        ids.push_back(pdf);
        const std::vector<int32_t> ranked = rank(ids, {{"invoice"}, {"march"}}, {{true}, {true}});
        const auto at = [&](int32_t id) { return std::find(ranked.begin(), ranked.end(), id) - ranked.begin(); };
        EXPECT_EQ(at(pdf) < at(text), c.pdfFirst) << c.what;
    }
}

// A word reaches a candidate through its name, through a type word its extension names, or through
// its folder path; words the folder masks do not hold (past the 64th, or with "/") are looked for in
// the path itself. An added word that reaches it only by extension or inside a longer word of the
// path drops it.
TEST_F(RankByGroupsTest, WordsReachACandidateByNameExtensionOrFolder) {
    std::vector<std::string> many;
    std::vector<bool> manyOwn;
    for (int i = 0; i < 70; ++i) {
        many.push_back("zz" + std::to_string(i));
        manyOwn.push_back(true);
    }
    const auto plus = [](std::vector<std::string> words, std::vector<std::string> more) {
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };
    const auto with = [](std::vector<bool> flags, std::vector<bool> more) {
        flags.insert(flags.end(), more.begin(), more.end());
        return flags;
    };
    struct Case {
        std::string what;
        Groups groups;
        Own own;
        std::vector<std::string> entries;
        std::vector<size_t> expected;  // into entries
    };
    const std::vector<Case> cases = {
        {"the extension names a type word",
         {{"notes"}},
         {{true}},
         {"a/plan.txt", "a/plan.md", "notes/plan.txt"},
         {1, 2, 0}},
        {"an added word only the extension names",
         {{"minutes", "notes"}},
         {{true, false}},
         {"a/plan.md", "a/minutes.txt", "a/plan.txt"},
         {1, 2}},
        {"words past the masks' 64",
         {plus(many, {"march", "bills"})},
         {with(manyOwn, {true, false})},
         {"a/april.pdf", "march/april.pdf", "bills/april.pdf", "billsx/april.pdf"},
         {1, 2, 0}},
        {"a word with a slash",
         {{"report", "docs/invoices"}},
         {{true, false}},
         {"docs/invoices/a.pdf", "mydocs/invoices/a.pdf", "other/a.pdf"},
         {0, 2}},
        {"an own word with a slash", {{"docs/invoices"}}, {{true}}, {"other/a.pdf", "mydocs/invoicesx/a.pdf"}, {1, 0}},
    };
    for (const Case& c : cases) {
        files = test::IndexBuilder();
        std::vector<int32_t> ids;
        for (const std::string& path : c.entries) ids.push_back(entry(path));
        std::vector<int32_t> expected;
        for (const size_t i : c.expected) expected.push_back(ids[i]);
        EXPECT_EQ(rank(ids, c.groups, c.own), expected) << c.what;
    }
}

TEST_F(RankByGroupsTest, TheUsersOwnFilesComeFirstWhenAsked) {
    const int32_t plain = entry("budget.xlsx");
    const int32_t weak = entry("rivers budget.xlsx");
    const int32_t strong = entry("ann-budget.xlsx");
    const int32_t initials = entry("arivers budget.xlsx");
    const int32_t folder = entry("ann budget/");
    const int32_t noisy = entry("node_modules/ann budget.js");
    const std::vector<int32_t> ids = {noisy, folder, plain, weak, strong, initials};
    AISearch::GroupRanking mine;
    mine.mine = true;
    EXPECT_EQ(rank(ids, {{"budget"}}, {{true}}, mine),
              (std::vector<int32_t>{strong, initials, weak, plain, folder, noisy}));
    EXPECT_EQ(rank(ids, {{"budget"}}, {{true}}), (std::vector<int32_t>{plain, weak, strong, initials, folder, noisy}));
}

TEST_F(RankByGroupsTest, TheCorePeriodAndTheDateOrder) {
    const int32_t old = entry("budget old.xlsx", 1, now - 90 * 86'400);
    const int32_t recent = entry("budget recent.xlsx", 1, now - 86'400);
    const int32_t folder = entry("budget/", 1, now);
    const int32_t future = entry("budget future.xlsx", 1, now + 3 * 86'400);
    const int32_t ancient = entry("budget ancient.xlsx", 1, 100);
    const std::vector<int32_t> ids = {folder, ancient, old, future, recent};
    AISearch::GroupRanking newest;
    newest.filesFirst = false;
    newest.byDate = 1;
    // The folder stays after the files; implausible times go last among them.
    EXPECT_EQ(rank(ids, {{"budget"}}, {{true}}, newest), (std::vector<int32_t>{recent, old, future, ancient, folder}));
    AISearch::GroupRanking oldest = newest;
    oldest.byDate = -1;
    EXPECT_EQ(rank(ids, {{"budget"}}, {{true}}, oldest), (std::vector<int32_t>{old, recent, ancient, future, folder}));
    AISearch::GroupRanking core;
    core.filesFirst = false;
    core.core = std::make_pair(now - 100 * 86'400, now - 80 * 86'400);
    EXPECT_EQ(rank(ids, {{"budget"}}, {{true}}, core), (std::vector<int32_t>{old, folder, ancient, future, recent}));
}

// Scores within 0.000000001 of each other count as equal, so later rules decide; the order stays
// well defined when such near ties chain across many candidates.
TEST_F(RankByGroupsTest, NearlyEqualScoresLeaveTheOrderToLaterRules) {
    const int32_t older = entry("quokka.txt", 1, now - 200);
    const int32_t newer = entry("wombat.txt", 1, now - 100);
    AISearch::GroupRanking how;
    how.byDate = 1;
    how.boost = {1.0 + 1e-12, 1.0};
    EXPECT_EQ(rank({older, newer}, {{"quokka"}, {"wombat"}}, {{true}, {true}}, how),
              (std::vector<int32_t>{newer, older}));

    std::mt19937 random(5104);
    Groups groups;
    Own own;
    std::vector<int32_t> ids;
    for (int g = 0; g < 40; ++g) {
        const std::string word =
            "word" + std::string(1, static_cast<char>('a' + g % 26)) + std::string(1, static_cast<char>('a' + g / 26));
        groups.push_back({word});
        own.push_back({true});
        how.boost.push_back(1.0 + g * 0.4e-10);
        for (int k = 0; k < 60; ++k) {
            ids.push_back(entry("many/" + word + " " + std::to_string(k), static_cast<int64_t>(random() % 3),
                                static_cast<uint32_t>(now - random() % 1000)));
        }
    }
    how.boost.erase(how.boost.begin(), how.boost.begin() + 2);
    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<int32_t> ranked = rank(ids, groups, own, how);
    std::sort(ranked.begin(), ranked.end());
    std::vector<int32_t> expected = ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ranked, expected);
}

// Sanitizers bring an allocator of their own.
#if !defined(__SANITIZE_ADDRESS__)
// Each of the command server's workers ranks on a thread of its own: what a thread keeps of a
// large ranking for the next one, times the workers, was tens of megabytes held at rest.
TEST_F(RankByGroupsTest, AThreadKeepsLittleOfALargeRankingForTheNext) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto rankOnAWorker = [&] {
        Memory::giveBackLargeBlocksAtOnce();
        const int32_t folder = files.add({.name = "reports", .folder = true});
        changed = true;
        std::vector<int32_t> ids;
        for (int k = 0; k < 100'000; ++k)
            ids.push_back(files.add({.name = "report " + std::to_string(k) + ".txt",
                                     .in = folder,
                                     .size = 1,
                                     .mtime = now - static_cast<uint32_t>(k)}));
        rank({ids.front()}, {{"report"}}, {{true}});  // counts the index's names, once
        Memory::giveBackFree();
        const size_t before = test::residentBytes();
        std::latch ranked(1), measured(1);
        std::thread worker([&] {
            const bool whole = rank(ids, {{"report"}}, {{true}}).size() == ids.size();
            ranked.count_down();
            measured.wait();
            if (!whole) std::_Exit(2);
        });
        ranked.wait();
        Memory::giveBackFree();
        const size_t after = test::residentBytes();
        measured.count_down();
        worker.join();
        std::fprintf(stderr, "resident %zu KiB before, %zu KiB after\n", before >> 10, after >> 10);
        std::_Exit(after < before + (size_t{4} << 20) ? 0 : 1);
    };
    EXPECT_EXIT(rankOnAWorker(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace zarvo
