/*
 * These tests pin down how a text of saved searches becomes descriptions paired with compiled
 * patterns, and how a result list is scored against such a pattern. Parsing splits lines at tabs
 * and reports patterns that do not compile apart from the usable searches. Locating and reading
 * the text are tested separately, with scoped environment variables and temporary folders standing
 * in for the user's own. Scoring looks up ids in a model's index, so that test fills the index
 * before asking for places.
 */
#include "cli/TestSearches.h"

#include <gtest/gtest.h>

#include "app/AppModel.h"
#include "support/EditIndex.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

struct Expected {
    std::string description;
    std::string pattern;
};

struct FileCase {
    const char* name;
    std::string text;
    std::vector<Expected> searches;
};

TEST(TestSearchFile, ReadsOneSearchALineAndSkipsTheRest) {
    // A line splits at the first tab after its leading ones: "\t\tcats\tcat" gives "cats" and
    // "cat", while "a\tb\tc" leaves "b\tc" as the pattern. The long literal is broken before "f"
    // because a hex escape takes every hex digit that follows, so "\x85f" would be read as one
    // escape.
    const FileCase cases[] = {
        {"plain", "my tax form\ttax.*\\.pdf$\n", {{"my tax form", "tax.*\\.pdf$"}}},
        {"empty file", "", {}},
        {"comment holding a tab", "# note\tnot a test\nflight\tboarding\n", {{"flight", "boarding"}}},
        {"leading tabs are skipped", "\t\tcats\tcat\n", {{"cats", "cat"}}},
        {"three parts: the pattern keeps the second tab", "a\tb\tc\n", {{"a", "b\tc"}}},
        {"no tab", "just a description\n", {}},
        {"nothing after the tab", "a description\t\n", {}},
        {"only tabs", "\t\t\n", {}},
        {"empty lines", "\n\n\nx\ty\n\n", {{"x", "y"}}},
        {"every line break",
         "a\t1\rb\t2\r\nc\t3\vd\t4\fe\t5\xC2\x85"
         "f\t6\xE2\x80\xA8g\t7\xE2\x80\xA9h\t8",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}, {"g", "7"}, {"h", "8"}}},
        {"a pattern that does not compile drops its line only", "bad\t(unclosed\ngood\tok\n", {{"good", "ok"}}},
    };
    for (const FileCase& c : cases) {
        const auto parsed = TestSearches::parse(c.text);
        // A wrong count must end the test here, since the loop below indexes the parsed list by
        // the expected size.
        ASSERT_EQ(parsed.searches.size(), c.searches.size()) << c.name;
        for (size_t i = 0; i < c.searches.size(); ++i) {
            EXPECT_EQ(parsed.searches[i].description, c.searches[i].description) << c.name;
            EXPECT_EQ(parsed.searches[i].test.pattern(), c.searches[i].pattern) << c.name;
        }
    }
}

TEST(TestSearchFile, NamesTheLinesWhosePatternDoesNotCompile) {
    const auto parsed = TestSearches::parse("# head\nok\tfine\nbad\t[z-a]\nworse\t(\n");
    ASSERT_EQ(parsed.badPatterns.size(), 2u);
    EXPECT_EQ(parsed.badPatterns[0].line, 3u);
    EXPECT_EQ(parsed.badPatterns[0].pattern, "[z-a]");
    EXPECT_EQ(parsed.badPatterns[1].line, 4u);
}

TEST(TestSearchFile, IsFoundThroughTheEnvironmentOrInDownloads) {
    test::TempHome home;
    test::ScopedEnv noHomeSwitch{"TOVRICK_HOME", std::nullopt};
    {
        test::ScopedEnv noTests{"TOVRICK_TESTS", std::nullopt};
        EXPECT_EQ(TestSearches::location("set2.tsv"), home.str() + "/Downloads/zarvo-test-searches/set2.tsv");
    }
    test::ScopedEnv tests{"TOVRICK_TESTS", "/elsewhere/mine.tsv"};
    // The variable gives the whole path, so the file name passed in has no effect.
    EXPECT_EQ(TestSearches::location("set2.tsv"), "/elsewhere/mine.tsv");
}

TEST(TestSearchFile, OnlyUtf8TextFilesAreRead) {
    test::TempDir dir;
    test::writeFile(dir / "good.tsv", "a\tb\n");
    // In UTF-8 the byte E9 must be followed by two continuation bytes; here an "s" follows, which
    // makes the text invalid.
    test::writeFile(dir / "latin1.tsv", "r\xE9sum\xE9\tcv\n");
    std::filesystem::create_directory(dir / "folder.tsv");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo((dir / "fifo.tsv").c_str(), 0600), 0);
    EXPECT_TRUE(TestSearches::read((dir / "good.tsv").string()));
    EXPECT_FALSE(TestSearches::read((dir / "latin1.tsv").string()));
    EXPECT_FALSE(TestSearches::read((dir / "folder.tsv").string()));
    EXPECT_FALSE(TestSearches::read((dir / "fifo.tsv").string()));
    EXPECT_FALSE(TestSearches::read((dir / "missing.tsv").string()));
}

TEST(TestSearchScore, TestsTheLowerCasedNameAmongTheFirstFifty) {
    test::StandaloneModel standalone;
    AppModel& model = standalone.model;
    std::vector<int32_t> ids;
    test::editIndex(model, [&](FileIndex& index) {
        const int32_t root = test::addRoot(index);
        const int32_t folder = test::add(index, {.name = "Tax", .in = root, .folder = true});
        for (int i = 0; i < 60; ++i)
            ids.push_back(test::add(index, {.name = "file" + std::to_string(i), .in = folder}));
        // Index 10 is place 11, as places count from 1. The id of "file10" is overwritten, so that
        // file stays in the index but not in the results.
        ids[10] = test::add(index, {.name = "Résumé FINAL.PDF", .in = folder});
        // Index 50 is place 51, the first one past the limit: "wanted" fits the lower-cased name
        // and misses by position alone.
        ids[50] = test::add(index, {.name = "Wanted.txt", .in = folder});
    });
    // The compiled result is dereferenced unchecked, so every pattern used in this test must
    // compile.
    const auto test = [](const char* pattern) { return *Regex::compile(pattern); };
    struct Case {
        const char* pattern;
        std::optional<size_t> place;
    } cases[] = {
        {"^résumé final\\.pdf$", 11},  // capitals lower-cased, accents kept
        {"resume", std::nullopt},
        {"FINAL", std::nullopt},  // a capital in the pattern never matches
        {"^tax$", std::nullopt},  // the folder holding the files is not their name
        {"wanted", std::nullopt},  // position 51
        {"^file0$", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(TestSearches::place(ids, test(c.pattern), model), c.place) << c.pattern;
    EXPECT_EQ(TestSearches::place({}, test("x"), model), std::nullopt);
}

TEST(TestSearchScore, SaysThePlaceOrThatThereIsNone) {
    EXPECT_EQ(TestSearches::at(1), "#1");
    EXPECT_EQ(TestSearches::at(50), "#50");
    EXPECT_EQ(TestSearches::at(std::nullopt), "not in top 50");
}

}  // namespace
}  // namespace zarvo
