/*
 * Checks how AISearch::query turns a plan into a SearchQuery, by reading the fields of the result
 * without running a search. The name words and the content come in as arguments of their own,
 * beside the plan, which supplies kinds, size, times and place. The list of relaxed facets then
 * switches off single limits. Places are looked up on disk, so the tests run in a temporary home.
 */
#include "plansearch/PlanQuery.h"

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using Kind = SearchQuery::Term::Kind;

class PlanQueryTest : public ::testing::Test {
protected:
    test::TempHome home;
    // The places test makes its folder under home.dir() and expects the query to find it there, so
    // a home named by this variable must not take over.
    test::ScopedEnv noOtherHome{"TOVRICK_HOME", std::nullopt};

    static SearchPlan plan(std::vector<std::string> kinds = {}) {
        SearchPlan plan;
        plan.kinds = std::move(kinds);
        return plan;
    }
};

TEST_F(PlanQueryTest, NameWordsBecomeOneTermOrOneAlternative) {
    // Leaving out noisy entries is not a criterion by itself: the query still counts as empty with
    // the flag on.
    const SearchQuery none = AISearch::query(plan(), {}, std::nullopt, {}, true);
    EXPECT_TRUE(none.must.empty());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.excludeNoisy);

    const SearchQuery one = AISearch::query(plan(), {{"invoice"}}, std::nullopt, {}, true);
    ASSERT_EQ(one.must.size(), 1u);
    EXPECT_EQ(one.must[0].kind, Kind::sub);
    EXPECT_EQ(one.must[0].bytes, "invoice");

    // The groups are flattened into one term of alternatives, so a name needs just one of the
    // words and not one from each group. The repeated "invoice" is kept, while the empty word is
    // dropped.
    const SearchQuery several =
        AISearch::query(plan(), {{"invoice", "bill"}, {"plumber", "invoice"}, {""}}, std::string("paid"), {}, true);
    ASSERT_EQ(several.must.size(), 1u);
    ASSERT_EQ(several.must[0].kind, Kind::any);
    std::vector<std::string> words;
    for (const auto& term : several.must[0].terms) words.push_back(term.bytes);
    EXPECT_EQ(words, (std::vector<std::string>{"invoice", "bill", "plumber", "invoice"}));
    EXPECT_EQ(several.content, "paid");

    // An empty word alone would match every name.
    EXPECT_TRUE(AISearch::query(plan(), {{""}}, std::nullopt, {}, true).must.empty());
}

TEST_F(PlanQueryTest, KindsSizesAndRelaxing) {
    struct Case {
        std::vector<std::string> kinds;
        bool sized;
        std::vector<std::string> relaxed;
        std::vector<std::string> exts;
        bool foldersOnly;
        bool filesOnly;
    };
    const std::vector<std::string> documents = {"pdf", "doc", "docx", "pages", "rtf", "odt", "txt", "md"};
    // Extensions are joined in the order of the kinds, and a repeat is dropped: "text" brings txt,
    // md and rtf, so "document" adds only the other five. A size limits the query to files, even
    // with the kind relaxed, unless folders are the only kind asked for. An unknown kind sets no
    // limit.
    const std::vector<Case> cases = {
        {{"pdf", "document"}, false, {}, documents, false, false},
        {{"folder"}, true, {}, {}, true, false},
        {{"folder", "pdf"}, true, {}, {"pdf"}, false, true},
        {{"pdf"}, true, {"kind"}, {}, false, true},
        {{"folder"}, false, {"kind"}, {}, false, false},
        {{"unheard"}, false, {}, {}, false, false},
        {{"text", "document"},
         false,
         {"time", "place"},
         {"txt", "md", "rtf", "pdf", "doc", "docx", "pages", "odt"},
         false,
         false},
    };
    for (const Case& c : cases) {
        SearchPlan p = plan(c.kinds);
        if (c.sized) p.size = "large";
        const SearchQuery q = AISearch::query(p, {}, std::nullopt, c.relaxed, true);
        const std::string label = ::testing::PrintToString(c.kinds) + " " + ::testing::PrintToString(c.relaxed);
        EXPECT_EQ(q.exts, c.exts) << label;
        EXPECT_EQ(q.foldersOnly, c.foldersOnly) << label;
        EXPECT_EQ(q.filesOnly, c.filesOnly) << label;
    }
}

TEST_F(PlanQueryTest, TimesAreClampedToIndexSeconds) {
    struct Case {
        std::optional<double> after, before;
        std::optional<uint32_t> minMtime, maxMtime;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In C++ the conversion of a double outside the range of uint32_t is undefined, so the limits
    // have to apply first: -5 becomes 0 and 1e12 becomes 4294967295. Fractions are cut off, not
    // rounded, NaN becomes 0, and a missing bound stays missing.
    const std::vector<Case> cases = {
        {-5, 1e12, 0u, 4294967295u},
        {1700000000.9, 1700086399.5, 1700000000u, 1700086399u},
        {nan, -inf, 0u, 0u},
        {std::nullopt, inf, std::nullopt, 4294967295u},
        {4294967295.5, std::nullopt, 4294967295u, std::nullopt},
    };
    for (const Case& c : cases) {
        SearchPlan p = plan();
        p.after = c.after;
        p.before = c.before;
        const SearchQuery q = AISearch::query(p, {}, std::nullopt, {}, true);
        EXPECT_EQ(q.minMtime, c.minMtime);
        EXPECT_EQ(q.maxMtime, c.maxMtime);
        // Relaxing the time removes both bounds, whatever values they had.
        const SearchQuery relaxed = AISearch::query(p, {}, std::nullopt, {"time"}, true);
        EXPECT_FALSE(relaxed.minMtime || relaxed.maxMtime);
    }
}

TEST_F(PlanQueryTest, PlacesScopeOnlyToFoldersThatExist) {
    SearchPlan p = plan();
    p.place = "downloads";
    // The folder does not exist yet, so the place sets no scope. The same plan gets one after the
    // folder is made, which shows that the disk is checked at each call.
    EXPECT_TRUE(AISearch::query(p, {}, std::nullopt, {}, true).scopePaths.empty());
    fs::create_directories(home.dir() / "Downloads");
    EXPECT_EQ(AISearch::query(p, {}, std::nullopt, {}, true).scopePaths,
              (std::vector<std::string>{(home.dir() / "Downloads").string()}));
    // The folder is still there, so the empty scope comes from relaxing the place.
    EXPECT_TRUE(AISearch::query(p, {}, std::nullopt, {"time", "place"}, true).scopePaths.empty());
}

TEST_F(PlanQueryTest, NoisyEntriesAreLeftOutAsTheRunAsks) {
    EXPECT_FALSE(AISearch::query(plan(), {}, std::nullopt, {}, false).excludeNoisy);
    EXPECT_TRUE(AISearch::query(plan(), {}, std::nullopt, {}, true).excludeNoisy);
}

}  // namespace
}  // namespace zarvo
