#include <algorithm>
#include <cstdio>
#include <numeric>

#include <gtest/gtest.h>

#include "search/SearchEngine.h"
#include "search/TieOrder.h"
#include "support/IndexBuilder.h"

namespace zarvo {
namespace {

constexpr uint32_t now = 1'800'000'000;
constexpr uint32_t day = 86400;

class RankTest : public testing::Test {
protected:
    void SetUp() override {
        root = test::addRoot(index);
        folder = test::add(index, {.name = "work", .in = root, .folder = true});
    }

    int32_t add(const std::string& name, uint32_t mtime = now, int32_t parent = -2, bool dir = false) {
        return test::add(index, {.name = name, .in = parent == -2 ? folder : parent, .folder = dir, .mtime = mtime});
    }

    std::vector<std::string> ranked(const std::vector<int32_t>& ids, const std::string& text) {
        std::vector<std::string> names;
        for (int32_t id : SearchEngine::rank(ids, SearchQuery(text, false), index, now))
            names.emplace_back(index.name(id));
        return names;
    }

    FileIndex index;
    int32_t root = 0, folder = 0;
};

// Names of one class only ever lose to names of a lower class: everything else is kept equal.
TEST_F(RankTest, MatchClassesOfAWord) {
    struct Case {
        const char* name;
        int matchClass;
    };
    const std::vector<Case> cases = {
        {"report.pdf", 0},         {"report", 0},     {"reports 2023", 1},      {"report.tar.gz", 1},
        {"annual report", 2},      {"old-report", 2}, {"2023_report", 2},       {"(report)", 2},
        {"sportreport", 3},        {"2023report", 3}, {"caf\xc3\xa9report", 3}, {"unrelated", 3},
        {"sportreport report", 3},  // only the first occurrence counts
    };
    for (const Case& a : cases) {
        for (const Case& b : cases) {
            if (a.matchClass >= b.matchClass) continue;
            FileIndex fresh;
            index = std::move(fresh);
            SetUp();
            // The better class comes first although it is longer and has the higher id.
            const int32_t worse = add(b.name);
            const int32_t better = add(std::string(a.name) + (a.matchClass == 0 ? "" : std::string(40, '~')));
            if (a.matchClass == 0) {
                EXPECT_EQ(SearchEngine::rank({worse, better}, SearchQuery("report", false), index, now),
                          (std::vector<int32_t>{better, worse}))
                    << a.name << " before " << b.name;
            } else {
                EXPECT_EQ(ranked({worse, better}, "report").front().substr(0, std::string(a.name).size()), a.name)
                    << a.name << " before " << b.name;
            }
        }
    }
}

TEST_F(RankTest, ANameWithoutATellingMatchComesAfterEveryOtherNonNoisyName) {
    const int32_t inside = add("sportreport");
    const int32_t old = add("report old", now - 20 * 365 * day);
    const int32_t copies = add("report-" + std::string(200, 'x'), now - 20 * 365 * day);
    for (int i = 0; i < 70; ++i) add("report-" + std::string(200, 'x'));
    const int32_t hidden = add(".report");  // noisy: after everything
    EXPECT_EQ(SearchEngine::rank({hidden, inside, copies, old}, SearchQuery("report", false), index, now),
              (std::vector<int32_t>{old, copies, inside, hidden}));
}

TEST_F(RankTest, ClassThenLengthThenIdAmongEqualNames) {
    const int32_t longer = add("report-final.txt");
    const int32_t start = add("reports");
    const int32_t exact = add("report.docx");
    const int32_t sameLength = add("report-final.txt");
    EXPECT_EQ(SearchEngine::rank({sameLength, longer, start, exact}, SearchQuery("report", false), index, now),
              (std::vector<int32_t>{exact, start, longer, sameLength}));
}

TEST_F(RankTest, CommonNamesComeAfterRarerOnesBeforeAgeCounts) {
    auto copies = [&](const std::string& name, int count, uint32_t mtime) {
        int32_t first = -1;
        for (int i = 0; i < count; ++i) {
            const int32_t id = add(name, mtime);
            if (first < 0) first = id;
        }
        return first;
    };
    // 3 and 60 copies are equally common, so there the newer name wins.
    const int32_t everywhere = copies("index.html", 61, now);
    const int32_t several = copies("index.htm", 3, now - 5 * 365 * day);
    const int32_t few = copies("index.xhtml", 2, now - 20 * 365 * day);
    const int32_t almostEverywhere = copies("index.shtml", 60, now);
    EXPECT_EQ(SearchEngine::rank({everywhere, several, almostEverywhere, few}, SearchQuery("index", false), index, now),
              (std::vector<int32_t>{few, almostEverywhere, several, everywhere}));
}

TEST_F(RankTest, AgeBucketsIncludeTheirUpperBound) {
    // At every bound the newer side wins although its name is longer; on the same side the shorter does.
    for (const uint32_t bound : {7 * day, 90 * day, 365 * day, 3 * 365 * day, 10 * 365 * day}) {
        const int32_t atBound = add("report-long-name", now - bound);
        const int32_t pastBound = add("report", now - bound - 1);
        const int32_t atBoundShort = add("report-", now - bound);
        EXPECT_EQ(SearchEngine::rank({pastBound, atBound, atBoundShort}, SearchQuery("report", false), index, now),
                  (std::vector<int32_t>{atBoundShort, atBound, pastBound}))
            << bound;
    }
    const int32_t tomorrow = add("report-long-name", now + day);
    const int32_t justNow = add("report", now - 1);
    EXPECT_EQ(SearchEngine::rank({tomorrow, justNow}, SearchQuery("report", false), index, now),
              (std::vector<int32_t>{justNow, tomorrow}));
}

TEST_F(RankTest, CopyFoldersAndNoisyEntriesComeLater) {
    const int32_t backup = add("Backup 2020", now, folder, true);
    const int32_t copied = add("report", now, backup);
    const int32_t kept = add("report-zzzzzzzz", now - 9 * 365 * day);
    const int32_t noisy = add("report", now, add(".hidden", now, folder, true));
    EXPECT_EQ(SearchEngine::rank({noisy, copied, kept}, SearchQuery("report", false), index, now),
              (std::vector<int32_t>{kept, copied, noisy}));
}

TEST_F(RankTest, NamesOverTwoHundredFiftyFiveBytesTie) {
    const int32_t longest = add("report" + std::string(400, 'x'));
    const int32_t longer = add("report" + std::string(300, 'x'));
    const int32_t capped = add("report" + std::string(249, 'x'));  // 255 bytes
    const int32_t shorter = add("report" + std::string(248, 'x'));  // 254 bytes
    // Ranked equal, the three of 255 bytes and more come in the tie order.
    std::vector<int32_t> expected = {longest, longer, capped};
    std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) { return TieOrder::before(index, a, b); });
    expected.insert(expected.begin(), shorter);
    EXPECT_EQ(SearchEngine::rank({capped, longer, shorter, longest}, SearchQuery("report", false), index, now),
              expected);
}

TEST_F(RankTest, PatternsAndRegexesRankWithoutAMatchClass) {
    const int32_t common = add("a.pdf");
    for (int i = 0; i < 3; ++i) add("a.pdf");
    const int32_t rare = add("zzzz-long-rare-name.pdf");
    for (const char* text : {"*.pdf", "regex:pdf$", ""}) {
        EXPECT_EQ(SearchEngine::rank({common, rare}, SearchQuery(text, false), index, now),
                  (std::vector<int32_t>{rare, common}))
            << text;
    }
}

TEST_F(RankTest, SpellingsRankByTheirBestForm) {
    const int32_t american = add("color.png");
    const int32_t british = add("my colour");
    EXPECT_EQ(SearchEngine::rank({british, american}, SearchQuery("colour", false), index, now),
              (std::vector<int32_t>{american, british}));
}

TEST_F(RankTest, NothingIsAddedOrDropped) {
    const int32_t a = add("report");
    EXPECT_EQ(SearchEngine::rank({a, a, folder}, SearchQuery("report", false), index, now),
              (std::vector<int32_t>{a, a, folder}));
    EXPECT_EQ(SearchEngine::rank({}, SearchQuery("report", false), index, now), std::vector<int32_t>{});
}

// Long lists take another sorting path than short ones; both must give the same order.
TEST_F(RankTest, LongListsRankAsPairsDo) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 20000; ++i) {
        const std::string name =
            (i % 5 ? "x" : "") + std::string("report") + std::to_string(i % 300) + (i % 3 ? ".pdf" : "");
        ids.push_back(add(name, now - static_cast<uint32_t>(i % 17) * 100 * day));
    }
    const SearchQuery query("report", false);
    const std::vector<int32_t> ranked = SearchEngine::rank(ids, query, index, now);
    std::vector<int32_t> reversed(ids.rbegin(), ids.rend());
    EXPECT_EQ(SearchEngine::rank(reversed, query, index, now), ranked);
    for (size_t i = 0; i + 1 < ranked.size(); i += 7) {
        EXPECT_EQ(SearchEngine::rank({ranked[i + 1], ranked[i]}, query, index, now),
                  (std::vector<int32_t>{ranked[i], ranked[i + 1]}));
    }
}

// The first few are picked from a small part of a long list where that can be proved enough. One
// name in six is unique, the others are shared by hundreds: the few are found among the first
// partial keys at once, after widening that part, or only by ranking the whole list. Lists this
// long and longer are ranked in pieces side by side, shorter ones in one.
class FirstFewTest : public RankTest, public testing::WithParamInterface<int> {};

TEST_P(FirstFewTest, TheFirstFewAreThoseOfTheWholeOrder) {
    std::vector<int32_t> ids;
    for (int i = 0; i < GetParam(); ++i) {
        const int code = i % 6 == 0 ? i : i % 7;
        char name[32];
        std::snprintf(name, sizeof name, "report-%05d.pdf", code);
        const uint32_t age = i % 97 == 0 ? 400 * day : 0;
        const int32_t parent = i % 89 == 0 ? add(".cache", now, folder, true) : folder;
        ids.push_back(add(name, now - age, parent));
    }
    std::vector<int32_t> shuffled = ids;
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 777, shuffled.end());
    for (const char* text : {"report", ""}) {
        const SearchQuery query(text, false);
        const std::vector<int32_t> whole = SearchEngine::rank(shuffled, query, index, now);
        for (const size_t atMost :
             {size_t{0}, size_t{1}, size_t{10}, size_t{100}, size_t{1000}, size_t{20000}, size_t{30000}}) {
            const std::vector<int32_t> first(whole.begin(),
                                             whole.begin() + static_cast<ptrdiff_t>(std::min(atMost, whole.size())));
            EXPECT_EQ(SearchEngine::rankFirst(shuffled, query, index, atMost, now), first) << text << " " << atMost;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ListLengths, FirstFewTest, testing::Values(6000, 20000, 70000));

// A listing's head is taken while the index is scanned in pieces side by side, each piece keeping
// only its best partial keys: it must be the head of the whole ranked list, with the whole count, for
// words found by the needle itself (one letter, a word) or not (two words, other spellings, filters),
// when a word's best names are shared by thousands (so that the kept keys cannot tell and the whole
// list is ranked) or by a few dozen (so that more of the kept keys need their commonness), for no
// match, and for a head longer than a scan keeps.
TEST_F(RankTest, AListingsHeadIsTheHeadOfTheWholeRankedList) {
    const int32_t cache = add(".cache", now, folder, true);
    for (int i = 0; i < 300000; ++i) {
        std::string name;
        switch (i % 9) {
            case 0: name = "report.pdf"; break;  // shared by 33,000
            case 1: name = "e" + std::to_string(i) + ".txt"; break;
            case 2: name = "my e-" + std::to_string(i); break;
            case 3: name = "colour " + std::to_string(i); break;
            case 4: name = "report-" + std::to_string(i % 5000) + ".pdf"; break;
            case 5:  // the best partial keys are of a name shared by 67; their commonness puts 67 others first
                name = i / 9 % 500 == 0     ? "memo"
                       : i / 9 % 500 == 250 ? "memo-" + std::to_string(i)
                                            : "xmemo" + std::to_string(i);
                break;
            default: name = "document-x" + std::to_string(i) + (i % 3 ? ".pdf" : ".txt");
        }
        const uint32_t age = i % 9 == 5 && i / 9 % 250 == 0 ? 0 : static_cast<uint32_t>(i % 23) * 40 * day;
        add(name, now - age, i % 13 == 0 ? cache : folder, i % 17 == 0);
    }
    ASSERT_GE(index.lower.size(), size_t{4} << 20);
    const StopToken never;
    for (const char* text : {"e", "report", "memo", "x1", "report 2", "color", "e ext:txt", "e kind:folder", "zzz"}) {
        const SearchQuery query(text, true);
        const std::vector<int32_t> all = *SearchEngine::run(query, index, std::nullopt, never);
        for (const size_t atMost : {size_t{1}, size_t{10}, size_t{50}, size_t{5000}}) {
            const auto head = SearchEngine::runHead(query, index, never, atMost, now);
            ASSERT_TRUE(head) << text;
            EXPECT_EQ(head->total, all.size()) << text;
            EXPECT_EQ(head->ids, SearchEngine::rankFirst(all, query, index, atMost, now)) << text << " " << atMost;
        }
    }
    EXPECT_EQ(SearchEngine::runHead(SearchQuery("e", true), index, StopToken([] { return true; }), 50, now),
              std::nullopt);
}

// The head of a needle found in most names, most of them counted without being looked at one by
// one: the same head and count as the whole list, with removed and noisy entries among them, for a
// needle whose best names start words and one found mostly inside words.
TEST_F(RankTest, AFrequentNeedlesHeadIsTheHeadOfTheWholeRankedList) {
    const int32_t cache = add(".cache", now, folder, true);
    std::vector<int32_t> removed;
    for (int i = 0; i < 30000; ++i) {
        const std::string number = std::to_string(i);
        const std::string name = i % 7 == 0     ? "e" + number
                                 : i % 7 == 1   ? "my e" + number
                                 : i % 997 == 2 ? "ep " + number
                                                : "report-" + number;
        // The newest last, so that the first names scanned do not hold the head.
        const auto age = static_cast<uint32_t>((30000 - i) / 6000) * 100 * day;
        const int32_t id = add(name, now - age, i % 11 == 0 ? cache : folder);
        if (i % 13 == 0) removed.push_back(id);
    }
    for (const int32_t id : removed) index.remove(id);
    const StopToken never;
    for (const char* text : {"e", "ep"}) {
        for (const bool excludeNoisy : {false, true}) {
            const SearchQuery query(text, excludeNoisy);
            const std::vector<int32_t> all = *SearchEngine::run(query, index, std::nullopt, never);
            for (const size_t atMost : {size_t{1}, size_t{50}}) {
                const auto head = SearchEngine::runHead(query, index, never, atMost, now);
                ASSERT_TRUE(head) << text;
                EXPECT_EQ(head->total, all.size()) << text << " " << excludeNoisy;
                EXPECT_EQ(head->ids, SearchEngine::rankFirst(all, query, index, atMost, now))
                    << text << " " << excludeNoisy << " " << atMost;
            }
        }
    }
}

// A damaged file may hold a lower-case name with a 0 byte inside, which a count of the names that
// hold the needle takes for two: the entries after it are still the ones ranked, each once.
TEST_F(RankTest, ANameWithAZeroByteInsideLeavesTheHeadOfAFrequentNeedleWhole) {
    for (int i = 0; i < 10000; ++i) {
        const std::string name = (i == 7000 ? std::string("x\0", 2) : std::string()) + "e" + std::to_string(i);
        add(name, now - static_cast<uint32_t>((10000 - i) / 2000) * 100 * day);
    }
    const SearchQuery query("e", false);
    const StopToken never;
    const std::vector<int32_t> all = *SearchEngine::run(query, index, std::nullopt, never);
    const auto head = SearchEngine::runHead(query, index, never, 50, now);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->ids, SearchEngine::rankFirst(all, query, index, 50, now));
}

class SortTest : public RankTest {
protected:
    void SetUp() override {
        RankTest::SetUp();
        const int32_t b = add("b", now, root, true);
        const int32_t ab = add("a b", now, root, true);
        const int32_t a = add("a", now, root, true);
        const int32_t deep = add("x", now, a, true);
        // id, size, mtime
        small = test::add(index, {.name = "Zeta", .in = b, .size = 10, .mtime = 500});
        big = test::add(index, {.name = "alpha", .in = a, .size = 30, .mtime = 100});
        tieA = test::add(index, {.name = "mid", .in = deep, .size = 20, .mtime = 300});
        tieB = test::add(index, {.name = "Mid", .in = ab, .size = 20, .mtime = 300});
        ids = {tieB, big, small, tieA};
    }
    std::vector<int32_t> sorted(const char* key, bool ascending) {
        return SearchEngine::sort(ids, key, ascending, index);
    }

    int32_t small = 0, big = 0, tieA = 0, tieB = 0;
    std::vector<int32_t> ids;
};

// The two ids in tie order.
std::pair<int32_t, int32_t> inTieOrder(const FileIndex& index, int32_t a, int32_t b) {
    return TieOrder::before(index, a, b) ? std::pair(a, b) : std::pair(b, a);
}

TEST_F(SortTest, EveryColumnInBothDirections) {
    // Equal sizes, times and names come in the tie order in both directions.
    const auto [one, two] = inTieOrder(index, tieA, tieB);
    EXPECT_EQ(sorted("size", true), (std::vector<int32_t>{small, one, two, big}));
    EXPECT_EQ(sorted("size", false), (std::vector<int32_t>{big, one, two, small}));
    EXPECT_EQ(sorted("date", true), (std::vector<int32_t>{big, one, two, small}));
    EXPECT_EQ(sorted("date", false), (std::vector<int32_t>{small, one, two, big}));
    // Folders: /a, then /a b, then /a/x (a blank is below "/"), then /b.
    EXPECT_EQ(sorted("folder", true), (std::vector<int32_t>{big, tieB, tieA, small}));
    EXPECT_EQ(sorted("folder", false), (std::vector<int32_t>{small, tieA, tieB, big}));
    // Names compare folded: alpha, mid, mid, zeta.
    EXPECT_EQ(sorted("name", true), (std::vector<int32_t>{big, one, two, small}));
    EXPECT_EQ(sorted("name", false), (std::vector<int32_t>{small, one, two, big}));
    EXPECT_EQ(sorted("", true), sorted("name", true));
    EXPECT_EQ(sorted("Size", true), sorted("name", true));
}

TEST_F(SortTest, EqualFoldersKeepTheTieOrderBothWays) {
    const int32_t q = test::add(index, {.name = "q", .in = 1});
    const int32_t p = test::add(index, {.name = "p", .in = 1});
    const auto [first, second] = inTieOrder(index, q, p);
    for (bool ascending : {true, false}) {
        for (const auto& given : {std::vector<int32_t>{first, second}, std::vector<int32_t>{second, first}}) {
            EXPECT_EQ(SearchEngine::sort(given, "folder", ascending, index), (std::vector<int32_t>{first, second}));
            EXPECT_EQ(SearchEngine::sort(given, "date", ascending, index), (std::vector<int32_t>{first, second}));
        }
    }
    // The root has no folder: the empty path comes first.
    EXPECT_EQ(SearchEngine::sort({q, root}, "folder", true, index), (std::vector<int32_t>{root, q}));
}

// Bytes of other scripts sort after every ASCII byte, in folders and in names alike.
TEST_F(SortTest, BytesCompareAsUnsigned) {
    const int32_t nonAscii = add("\xc3\xb8re", now, root, true);
    const int32_t plain = add("zz", now, root, true);
    const int32_t inNonAscii = add("a", now, nonAscii);
    const int32_t inPlain = add("b", now, plain);
    EXPECT_EQ(SearchEngine::sort({nonAscii, plain}, "name", true, index), (std::vector<int32_t>{plain, nonAscii}));
    EXPECT_EQ(SearchEngine::sort({inNonAscii, inPlain}, "folder", true, index),
              (std::vector<int32_t>{inPlain, inNonAscii}));
    EXPECT_EQ(SearchEngine::sort({inPlain, inNonAscii}, "folder", false, index),
              (std::vector<int32_t>{inNonAscii, inPlain}));
}

TEST(FolderSortLimit, MoreThanThreeHundredThousandIdsComeBackUnchanged) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t z = test::add(index, {.name = "z", .in = root, .folder = true});
    const int32_t a = test::add(index, {.name = "a", .in = root, .folder = true});
    std::vector<int32_t> ids;
    for (int i = 0; i < 300001; ++i) ids.push_back(test::add(index, {.name = "f", .in = i % 2 ? a : z}));
    EXPECT_EQ(SearchEngine::sort(ids, "folder", true, index), ids);
    ids.pop_back();
    const std::vector<int32_t> sorted = SearchEngine::sort(ids, "folder", true, index);
    ASSERT_EQ(sorted.size(), ids.size());
    EXPECT_EQ(index.parent[static_cast<size_t>(sorted.front())], a);
    EXPECT_EQ(index.parent[static_cast<size_t>(sorted.back())], z);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.begin() + 150000));
}

}  // namespace
}  // namespace zarvo
