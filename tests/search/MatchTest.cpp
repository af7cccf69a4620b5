#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "search/QueryFilters.h"
#include "search/SearchEngine.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using Names = std::multiset<std::string>;

const StopToken never;

// /home/ann with Docs, Projects, a noisy folder and a few files of every kind the filters tell apart.
class MatchTest : public testing::Test {
protected:
    void SetUp() override {
        root = test::addRoot(index);
        const int32_t home = test::add(index, {.name = "home", .in = root, .folder = true});
        ann = test::add(index, {.name = "ann", .in = home, .folder = true});
        docs = test::add(index, {.name = "Docs", .in = ann, .folder = true});
        add("report.pdf", docs, 100);
        add("Annual Report 2023.PDF", docs, 200);
        add("archive.tar.gz", docs, 300);
        add("notes.", docs, 400);
        add("colour chart.png", docs, 500);
        add("color chart.png", docs, 600);
        projects = test::add(index, {.name = "Projects", .in = ann, .folder = true});
        add("main.c", projects, 700);
        add("main.o", projects, 800);
        add("docs.txt", projects, 900);
        const int32_t hidden = test::add(index, {.name = ".cache", .in = ann, .folder = true});
        add("report.tmp", hidden, 1000);
        add(".bashrc", ann, 1100);
        gone = add("old report.pdf", docs, 1200);
        index.flags[static_cast<size_t>(gone)] |= EntryFlag::deleted;
        last = add("zz last report", ann, 1300);
    }

    int32_t add(const std::string& name, int32_t parent, uint32_t mtime) {
        return test::add(index, {.name = name, .in = parent, .size = 1, .mtime = mtime});
    }

    Names names(const std::vector<int32_t>& ids) const {
        Names out;
        for (int32_t id : ids) out.insert(std::string(index.name(id)));
        return out;
    }

    Names find(const std::string& text, bool excludeNoisy = true) {
        const auto ids = SearchEngine::run(SearchQuery(text, excludeNoisy), index, std::nullopt, never);
        EXPECT_TRUE(ids.has_value());
        EXPECT_TRUE(std::is_sorted(ids->begin(), ids->end()));
        return names(ids.value_or(std::vector<int32_t>{}));
    }

    FileIndex index;
    int32_t root = 0, ann = 0, docs = 0, projects = 0, gone = 0, last = 0;
};

struct FindCase {
    const char* text;
    Names expected;
};

class FindTest : public MatchTest, public testing::WithParamInterface<FindCase> {
protected:
    test::ScopedEnv homeVar{"TOVRICK_HOME", "/home/ann"};
};

TEST_P(FindTest, AcceptsExactlyTheEntriesThatPassEveryTest) {
    EXPECT_EQ(find(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Queries, FindTest,
    testing::Values(FindCase{"report", {"report.pdf", "Annual Report 2023.PDF", "zz last report"}},
                    FindCase{"report ext:pdf", {"report.pdf", "Annual Report 2023.PDF"}},
                    FindCase{"ext:gz", {"archive.tar.gz"}}, FindCase{"ext:tar", {}}, FindCase{"ext:bashrc", {}},
                    FindCase{"notes", {"notes."}}, FindCase{"notes ext:", {"notes."}}, FindCase{"notes ext:c", {}},
                    FindCase{"colour", {"colour chart.png", "color chart.png"}},
                    FindCase{"\"colour\"", {"colour chart.png"}}, FindCase{"report !report", {}},
                    FindCase{"report !pdf", {"zz last report"}}, FindCase{"*.[ch]", {"main.c"}},
                    FindCase{"main.?", {"main.c", "main.o"}}, FindCase{"regex:^MAIN\\.c$", {"main.c"}},
                    FindCase{"!regex:\\.(pdf|png)$ in:~/Docs", {"archive.tar.gz", "notes."}},
                    FindCase{"projects/main", {"main.c", "main.o"}},
                    FindCase{"ann/docs",
                             {"Docs", "report.pdf", "Annual Report 2023.PDF", "archive.tar.gz", "notes.",
                              "colour chart.png", "color chart.png"}},
                    FindCase{"invoice|chart", {"colour chart.png", "color chart.png"}},
                    FindCase{"in:docs",
                             {"report.pdf", "Annual Report 2023.PDF", "archive.tar.gz", "notes.", "colour chart.png",
                              "color chart.png"}},
                    FindCase{"docs in:projects", {"docs.txt"}},
                    FindCase{"in:/home/ann/Projects", {"main.c", "main.o", "docs.txt"}},
                    FindCase{"in:~/Projects/ main", {"main.c", "main.o"}}, FindCase{"in:/nowhere", {}},
                    FindCase{"main in:/nowhere in:/home/ann/Projects", {"main.c", "main.o"}},
                    FindCase{"in:/home ann", {"ann", "Annual Report 2023.PDF"}},
                    FindCase{"folders: o", {"home", "Docs", "Projects"}}, FindCase{"files: ext:c", {"main.c"}},
                    FindCase{"zz", {"zz last report"}}));

TEST_F(MatchTest, TheRootIsNeverAResult) {
    test::addRoot(index);  // a second root, to be sure roots are not special-cased by id
    for (const char* text : {"", "*", "regex:.*", "folders:", "in:/"}) {
        const auto ids = SearchEngine::run(SearchQuery(text, false), index, std::nullopt, never);
        ASSERT_TRUE(ids.has_value());
        EXPECT_EQ(std::count(ids->begin(), ids->end(), root), 0) << text;
    }
    const auto hits = SearchEngine::run(SearchQuery("", false), index, std::vector<int32_t>{0}, never);
    EXPECT_EQ(hits, std::vector<int32_t>{});
}

TEST_F(MatchTest, NoisyEntriesShowOnlyWhenAsked) {
    EXPECT_EQ(find("report.tmp"), Names{});
    EXPECT_EQ(find("report.tmp", false), Names{"report.tmp"});
    EXPECT_EQ(find("bashrc", false), Names{".bashrc"});
    EXPECT_EQ(find("bashrc ext:bashrc", false), Names{});
}

TEST_F(MatchTest, DeletedEntriesAreNeverFound) {
    EXPECT_EQ(find("old report", false), Names{});
    const auto hits = SearchEngine::run(SearchQuery("", false), index, std::vector<int32_t>{gone}, never);
    EXPECT_EQ(hits, std::vector<int32_t>{});
}

TEST_F(MatchTest, ScopeHoldsWhatLiesBelowNotTheFolderItself) {
    SearchQuery query("", true);
    query.scopeIds = {projects};
    EXPECT_EQ(names(*SearchEngine::run(query, index, std::nullopt, never)), (Names{"main.c", "main.o", "docs.txt"}));
    // Scope ids keep a search possible whose scope paths are all missing.
    query.scopePaths = {"/nowhere"};
    const QueryFilters filters(query, index);
    EXPECT_FALSE(filters.impossible);
    EXPECT_TRUE(filters.scope.contains(projects));
    EXPECT_EQ(names(*SearchEngine::run(query, index, std::nullopt, never)), (Names{"main.c", "main.o", "docs.txt"}));
}

// Many entries below few folders, scopes of one folder, of nested ones and of folders side by
// side: a scan answers every entry with a scope folder above it, as a walk up from each entry finds.
TEST(ScopeScan, FindsEveryEntryBelowAScopeFolder) {
    std::mt19937 random(7);
    FileIndex tree;
    std::vector<int32_t> folders{test::addRoot(tree)};
    for (int i = 0; i < 3000; ++i) {
        const int32_t parent = folders[random() % folders.size()];
        const bool folder = random() % 4 == 0;
        const int32_t made =
            test::add(tree, {.name = "e" + std::to_string(i), .in = parent, .folder = folder, .size = 1, .mtime = 1});
        if (folder) folders.push_back(made);
    }
    const auto below = [&](int32_t id, const std::set<int32_t>& scope) {
        for (int32_t up = tree.parent[static_cast<size_t>(id)]; up >= 0; up = tree.parent[static_cast<size_t>(up)]) {
            if (scope.count(up)) return true;
        }
        return false;
    };
    for (int round = 0; round < 20; ++round) {
        std::set<int32_t> scope;
        for (size_t k = 1 + random() % 4; k > 0; --k) scope.insert(folders[random() % folders.size()]);
        SearchQuery query("", false);
        query.scopeIds.assign(scope.begin(), scope.end());
        std::vector<int32_t> expected;
        for (int32_t id = 1; id < static_cast<int32_t>(tree.count()); ++id) {
            if (below(id, scope)) expected.push_back(id);
        }
        EXPECT_EQ(SearchEngine::run(query, tree, std::nullopt, never), expected) << "round " << round;
    }
}

// Hits near each other, a few names on, and far apart, in a table large enough for every way of
// finding the name that holds a hit; also a hit in the last name.
TEST(NeedleScan, FindsTheNameOfEveryHitWhereverTheNextOneIs) {
    FileIndex tree;
    const int32_t root = test::addRoot(tree);
    std::vector<int32_t> expected;
    for (int i = 1; i <= 20000; ++i) {
        const bool holds = i <= 12 || i == 19 || i == 30 || i == 100 || i == 101 || i == 5000 || i == 5017 ||
                           i == 13000 || i % 997 == 0 || i == 20000;
        const int32_t made =
            test::add(tree, {.name = holds ? "a-zqx-" + std::to_string(i) : "plain-" + std::to_string(i),
                             .in = root,
                             .size = 1,
                             .mtime = 1});
        if (holds) expected.push_back(made);
    }
    EXPECT_EQ(SearchEngine::run(SearchQuery("zqx", false), tree, std::nullopt, never), expected);
}

TEST_F(MatchTest, TimeBoundsAreInclusive) {
    SearchQuery query("", true);
    query.minMtime = 200;
    query.maxMtime = 400;
    EXPECT_EQ(names(*SearchEngine::run(query, index, std::nullopt, never)),
              (Names{"Annual Report 2023.PDF", "archive.tar.gz", "notes."}));
}

// A run told how many ids are enough answers the first of the ids a full run gives, on every road:
// a needle, alternatives, every id, a regular expression, content hits.
TEST_F(MatchTest, ARunStopsOnceItHasEnough) {
    for (const char* text : {"report", "report|chart", "", "regex:^(report|main)"}) {
        const SearchQuery query(text, false);
        const std::vector<int32_t> all = *SearchEngine::run(query, index, std::nullopt, never);
        ASSERT_GE(all.size(), 3u) << text;
        for (const size_t enough : {size_t{0}, size_t{1}, size_t{2}, all.size(), all.size() + 1}) {
            const auto first = SearchEngine::run(query, index, std::nullopt, never, enough);
            ASSERT_TRUE(first) << text;
            EXPECT_EQ(*first, std::vector<int32_t>(all.begin(),
                                                   all.begin() + static_cast<ptrdiff_t>(std::min(enough, all.size()))))
                << text << " enough " << enough;
        }
        const std::vector<int32_t> hits(all.rbegin(), all.rend());
        EXPECT_EQ(SearchEngine::run(query, index, hits, never, 2), (std::vector<int32_t>{hits[0], hits[1]})) << text;
    }
}

// Of queries that each drop a filter of the one before, one scan gives the first with entries and
// its ids, as running them in turn does; the last with none when none has any.
TEST_F(MatchTest, TheFirstOfLooserAndLooserQueriesWithEntries) {
    const auto with = [](const char* text, const std::function<void(SearchQuery&)>& narrow = {}) {
        SearchQuery query(text, true);
        if (narrow) narrow(query);
        return query;
    };
    const auto since = [](uint32_t t) { return [t](SearchQuery& q) { q.minMtime = t; }; };
    const auto until = [](uint32_t t) { return [t](SearchQuery& q) { q.maxMtime = t; }; };
    const auto in = [](const char* path) { return [path](SearchQuery& q) { q.scopePaths = {path}; }; };
    const std::vector<std::vector<SearchQuery>> cases = {
        {with("report", since(1200)), with("report")},
        {with("ext:png", until(100)), with("ext:png")},
        {with("main", in("/home/ann/Docs")), with("main", since(1000)), with("main")},
        {with("main", in("/nowhere")), with("main")},
        // Only the last entry passes the first query: the list of the second is dropped for it.
        {with("", since(1300)), with("")},
        {with("",
              [](SearchQuery& q) {
                  q.exts = {"pdf"};
                  q.maxMtime = 150;
              }),
         with("ext:pdf"), with("")},
        {with("zzzq", since(1)), with("zzzq")},
        {with("report|chart")},
        {},
    };
    for (const std::vector<SearchQuery>& queries : cases) {
        std::pair<size_t, std::vector<int32_t>> expected{queries.empty() ? 0 : queries.size() - 1, {}};
        for (size_t i = 0; i < queries.size(); ++i) {
            const std::vector<int32_t> ids = *SearchEngine::run(queries[i], index, std::nullopt, never);
            if (ids.empty()) continue;
            expected = {i, ids};
            break;
        }
        EXPECT_EQ(SearchEngine::runFirstOf(queries, index, never), expected) << "case " << &queries - cases.data();
    }
}

TEST_F(MatchTest, ContentHitsKeepTheirOrderAndSkipBadIds) {
    SearchQuery query("ext:pdf", true);
    const std::vector<int32_t> all = *SearchEngine::run(query, index, std::nullopt, never);
    ASSERT_EQ(all.size(), 2u);
    const std::vector<int32_t> hits = {all[1], -5, static_cast<int32_t>(index.count()), 1 << 30, all[0], docs};
    EXPECT_EQ(SearchEngine::run(query, index, hits, StopToken([] { return true; })), (std::vector<int32_t>{all[1], all[0]}));
}

TEST_F(MatchTest, TooSmallIndexGivesNothing) {
    FileIndex tiny;
    test::addRoot(tiny);
    EXPECT_EQ(SearchEngine::run(SearchQuery("", false), tiny, std::nullopt, never), std::vector<int32_t>{});
    FileIndex empty;
    EXPECT_EQ(SearchEngine::run(SearchQuery("x", false), empty, std::nullopt, never), std::vector<int32_t>{});
}

TEST_F(MatchTest, MatchTestsOneTermOnOneEntry) {
    const char* lower = index.lower.data();
    const SearchQuery query("report regex:^zz \"last\" ann/zz !x", false);
    ASSERT_EQ(query.must.size(), 4u);
    for (const auto& term : query.must)
        EXPECT_TRUE(SearchEngine::match(term, last, index, lower)) << static_cast<int>(term.kind);
    EXPECT_FALSE(SearchEngine::match(query.must[1], docs, index, lower));
    EXPECT_FALSE(SearchEngine::match(query.mustNot[0], docs, index, lower));
    EXPECT_FALSE(SearchEngine::match(SearchQuery::Term::any({}), last, index, lower));
}

// A flat index whose every name holds the needle, for the scan's edges.
FileIndex flatIndex(size_t entries, const std::string& name) {
    FileIndex index;
    index.reserve(entries);
    const int32_t root = test::addRoot(index);
    const int32_t folder = test::add(index, {.name = "f", .in = root, .folder = true});
    while (index.count() < entries) test::add(index, {.name = name, .in = folder});
    return index;
}

TEST(ScanEdges, TheFirstOfSeveralQueriesPollsAsOneScanDoes) {
    FileIndex index = flatIndex(65537, "x");
    SearchQuery tight("x", false);
    tight.minMtime = 1;
    const std::vector<SearchQuery> queries = {tight, SearchQuery("", false)};
    EXPECT_EQ(SearchEngine::runFirstOf(queries, index, StopToken([] { return true; })), std::nullopt);
    const auto found = SearchEngine::runFirstOf(queries, flatIndex(65536, "x"), StopToken([] { return true; }));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 1u);
    EXPECT_EQ(found->second.size(), 65535u);
}

TEST(ScanEdges, SeveralHitsInOneNameGiveTheEntryOnce) {
    FileIndex index = flatIndex(5, "aaaa");
    EXPECT_EQ(SearchEngine::run(SearchQuery("a", false), index, std::nullopt, never), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(SearchEngine::run(SearchQuery("aa", false), index, std::nullopt, never), (std::vector<int32_t>{2, 3, 4}));
}

TEST(ScanEdges, HitsNeverSpanTwoNames) {
    FileIndex index = flatIndex(4, "ab");
    EXPECT_EQ(SearchEngine::run(SearchQuery("ba", false), index, std::nullopt, never), std::vector<int32_t>{});
    EXPECT_EQ(SearchEngine::run(SearchQuery("b", false), index, std::nullopt, never), (std::vector<int32_t>{2, 3}));
}

struct CancelCase {
    size_t entries;
    std::string text;  // with a needle: every entry but the two folders is one hit
    bool answers;
    std::optional<size_t> found = std::nullopt;  // when answered; else every entry the text allows
};

class CancelBoundaryTest : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelBoundaryTest, ACancelThatAlwaysAnswersTrueEndsOnlyAScanThatReachesItsPoll) {
    const CancelCase& c = GetParam();
    FileIndex index = flatIndex(c.entries, "x");
    size_t calls = 0;
    const auto ids = SearchEngine::run(SearchQuery(c.text, false), index, std::nullopt, StopToken([&] {
                                           ++calls;
                                           return true;
                                       }));
    EXPECT_EQ(ids.has_value(), c.answers) << c.entries << " " << c.text;
    if (ids) {
        EXPECT_EQ(ids->size(), c.found.value_or(c.entries - 1 - (c.text.empty() ? 0 : 1)));
    }
    EXPECT_EQ(calls, c.answers ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, CancelBoundaryTest,
                         testing::Values(CancelCase{65536, "", true}, CancelCase{65537, "", false},
                                         CancelCase{16383 + 2, "x", true}, CancelCase{16384 + 2, "x", false},
                                         CancelCase{65537, "regex:x", false},
                                         // Alternatives without a common needle poll as a scan of every id does,
                                         // however few names hold one of them.
                                         CancelCase{65536, "zzz|qqq", true, 0}, CancelCase{65537, "zzz|qqq", false},
                                         CancelCase{65536, "x|qqq", true}, CancelCase{65537, "x|qqq", false},
                                         CancelCase{65537 + 65536, "zzz|qqq", false}));

TEST(ScanEdges, ANeedleWithANulByteProvesNothing) {
    FileIndex index = flatIndex(4, "ab");
    SearchQuery query("", false);
    query.must.push_back(SearchQuery::Term::sub(std::string("b\0a", 3)));
    EXPECT_EQ(SearchEngine::run(query, index, std::nullopt, never), std::vector<int32_t>{});
    query.must[0] =
        SearchQuery::Term::any({SearchQuery::Term::sub(std::string("b\0a", 3)), SearchQuery::Term::sub("zz")});
    EXPECT_EQ(SearchEngine::run(query, index, std::nullopt, never), std::vector<int32_t>{});
}

TEST(ScanEdges, AHitInTheLastEntryIsFound) {
    FileIndex index = flatIndex(100, "plain");
    test::add(index, {.name = "needle", .in = 1});
    EXPECT_EQ(SearchEngine::run(SearchQuery("needle", false), index, std::nullopt, never), std::vector<int32_t>{100});
    EXPECT_EQ(SearchEngine::run(SearchQuery("e", false), index, std::nullopt, never), std::vector<int32_t>{100});
}

TEST(ScanEdges, NeedleScanAndFullScanAgree) {
    // Mixed names so that hits are near and far apart: the offset lookup must not drift.
    FileIndex index;
    const int32_t root = test::addRoot(index);
    for (int i = 0; i < 5000; ++i) {
        std::string name = (i % 7 == 0 ? "report-" : "x") + std::to_string(i) + (i % 3 ? ".pdf" : ".txt");
        if (i % 1000 == 999) name = std::string(300, 'q') + "report";
        test::add(index, {.name = name, .in = root});
    }
    const char* lower = index.lower.data();
    for (const char* text : {"report", "rep", "r", ".pdf", "*report*", "99", "q", "report-1|99", "*.txt|qqq",
                             "x4|colour", "x/y|report", "[r]*|x1",
                             // alternatives that hold another, or are the same
                             "report-1|report|99|x99|report", "x100|x10|x1", "99|99"}) {
        const SearchQuery query(text, false);
        std::vector<int32_t> expected;
        for (int32_t id = 1; id < static_cast<int32_t>(index.count()); ++id) {
            if (SearchEngine::match(query.must[0], id, index, lower)) expected.push_back(id);
        }
        EXPECT_EQ(SearchEngine::run(query, index, std::nullopt, never), expected) << text;
    }
}

// Typed patterns must never freeze a search, however badly they backtrack. A regex that times out
// is no match: as a must term it finds nothing of those names, negated it rejects none of them.
// A pattern that keeps running out of time is taken to time out on the rest of the index.
TEST(ScanBound, CatastrophicRegexAndLongGlobReturnOnALargeIndex) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t quick = test::add(index, {.name = "aaaa", .in = root});
    for (int i = 0; i < 100000; ++i)
        test::add(index, {.name = std::string(static_cast<size_t>(40 + i % 7), 'a') + "b", .in = root});
    struct Case {
        const char* text;
        std::vector<int32_t> found;
    };
    std::vector<int32_t> runaway(100000);
    for (int i = 0; i < 100000; ++i) runaway[static_cast<size_t>(i)] = quick + 1 + i;
    for (const Case& c : {Case{"regex:(a+)+$", {quick}}, Case{"!regex:(a+)+$ aaaa", runaway},
                          Case{"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", {}}}) {
        const auto start = std::chrono::steady_clock::now();
        const auto ids = SearchEngine::run(SearchQuery(c.text, false), index, std::nullopt, never);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(ids, c.found) << c.text;
        EXPECT_LT(took, std::chrono::seconds(10)) << c.text;
    }
}

TEST(ScanBound, ARunawayRegexPollsTheCancelTest) {
    FileIndex index = flatIndex(1000, std::string(40, 'a') + "b");
    size_t calls = 0;
    const auto ids = SearchEngine::run(SearchQuery("regex:(a+)+$", false), index, std::nullopt, StopToken([&] {
                                           ++calls;
                                           return true;
                                       }));
    // Fewer than 65,536 ids: only the regex polls, and its cancel ends the run.
    EXPECT_EQ(ids, std::nullopt);
    EXPECT_GE(calls, 1u);
}

// (a+)+c|b finds the b of sixteen a's and a b only after enough backtracking that the regex polls
// the cancel test, but well within its time limit.
TEST(ScanBound, ARegexThatGaveUpForACancelHasNotAnswered) {
    FileIndex index = flatIndex(3, std::string(16, 'a') + "b");
    const SearchQuery query("regex:(a+)+c|b", false);
    size_t calls = 0;
    const StopToken always([&] {
        ++calls;
        return true;
    });
    EXPECT_EQ(SearchEngine::run(query, index, std::nullopt, never), std::vector<int32_t>{2});
    EXPECT_EQ(SearchEngine::run(query, index, std::nullopt, always), std::nullopt);
    EXPECT_GE(calls, 1u);
    SearchQuery negated("!regex:(a+)+c|b", false);
    EXPECT_EQ(SearchEngine::run(negated, index, std::nullopt, always), std::nullopt);
    // Content hits are never cancelled, not even through a regex.
    calls = 0;
    EXPECT_EQ(SearchEngine::run(query, index, std::vector<int32_t>{2}, always), std::vector<int32_t>{2});
    EXPECT_EQ(calls, 0u);
}

// Indexes with this many bytes of names are scanned in pieces side by side: each query answers as one
// scan would, across the pieces' edges and with a bound on the answer, and a cancel that the caller's
// piece sees ends the whole run.
// Held in memory or mapped from its file, whose names a scan reads a window at a time, hits across
// the windows' bounds among them.
TEST(ScanInPieces, AnswersAsOneScanDoes) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t cache = test::add(index, {.name = ".cache", .in = root, .folder = true});
    for (int i = 0; i < 300000; ++i) {
        std::string name = i % 11 == 0 ? "Report " : i % 7 == 0 ? "colour-" : "document-x";
        name += std::to_string(i) + (i % 3 ? ".pdf" : ".txt");
        test::add(
            index,
            {.name = name, .in = i % 13 == 0 ? cache : root, .folder = i % 17 == 0, .mtime = static_cast<uint32_t>(i)});
    }
    ASSERT_GE(index.lower.size(), size_t{4} << 20);
    test::TempDir dir;
    const std::string file = (dir / "index.bin").string();
    ASSERT_TRUE(index.writeFile(file, 1));
    const auto mapped = FileIndex::readFile(file, FileIndex::Reading::mapped);
    ASSERT_TRUE(mapped.has_value());
    ASSERT_TRUE(mapped->first.mappedNames);
    const char* lower = index.lower.data();
    for (const char* text : {"report", "e", "x1", ".pdf", "report ext:txt", "colour", "x2 !pdf", "e 99", "zzz",
                             "document-x123456"}) {
        const SearchQuery query(text, true);
        const QueryFilters filters(query, index);
        std::vector<int32_t> expected;
        for (int32_t id = 1; id < static_cast<int32_t>(index.count()); ++id) {
            if (filters.pass(id, index, lower) &&
                std::all_of(query.must.begin(), query.must.end(), [&](const SearchQuery::Term& term) {
                    return SearchEngine::match(term, id, index, lower);
                })) {
                expected.push_back(id);
            }
        }
        for (const FileIndex* held : {static_cast<const FileIndex*>(&index), &mapped->first}) {
            const char* how = held == &index ? "" : ", mapped";
            EXPECT_EQ(SearchEngine::run(query, *held, std::nullopt, never), expected) << text << how;
            for (const size_t enough : {size_t{1}, size_t{100}, expected.size() / 2 + 1}) {
                const std::vector<int32_t> first(
                    expected.begin(), expected.begin() + static_cast<ptrdiff_t>(std::min(enough, expected.size())));
                EXPECT_EQ(SearchEngine::run(query, *held, std::nullopt, never, enough), first)
                    << text << " " << enough << how;
            }
        }
    }
    EXPECT_EQ(SearchEngine::run(SearchQuery("e", true), index, std::nullopt, StopToken([] { return true; })), std::nullopt);
}

}  // namespace
}  // namespace zarvo
