/*
 * Checks how SearchQuery turns a typed text into terms, filters and a refusal, and which words and
 * literals can then be read back from it. Parsing happens in the constructor, so each test builds
 * a query from text and looks at its fields or views, with no index involved. The grammar table
 * goes through describe and describeAll, which flatten the nested terms into strings that a row
 * can state. Later tests cover the limits on size, the views made from words and spellings, and
 * the literal a scan may look for.
 */
#include <gtest/gtest.h>

#include "search/SearchQuery.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using Kind = SearchQuery::Term::Kind;
using Strings = std::vector<std::string>;

// A term written out so that a table can state it: "sub:x", "glob:x", "path:x", "regex:pattern",
// "spellings:a,b", "any(...)".
std::string describe(const SearchQuery::Term& term) {
    // No default here: a kind outside these five drops out of the switch to the "?" below, which
    // equals no string in the table, so the row fails.
    switch (term.kind) {
        case Kind::sub: return "sub:" + term.bytes;
        case Kind::glob: return "glob:" + term.bytes;
        case Kind::path: return "path:" + term.bytes;
        // The pattern is read back through the compiled object, so a term of this kind must hold
        // one. Rows expect it as typed: "REGEX:A|b" gives "regex:A|b", case and bar kept.
        case Kind::regex: return "regex:" + term.regex->pattern();
        case Kind::spellings: {
            std::string out = "spellings:";
            // The separator goes before every spelling but the first, so the order counts too:
            // colour then color gives "spellings:colour,color".
            for (size_t i = 0; i < term.spellings.size(); ++i) out += (i ? "," : "") + term.spellings[i];
            return out;
        }
        case Kind::any: {
            std::string out = "any(";
            // Alternatives are terms themselves, so this recurses: "colour|*.png" gives
            // "any(spellings:colour,color glob:*.png)". The blank between them keeps apart
            // alternatives that hold commas.
            for (size_t i = 0; i < term.terms.size(); ++i) out += (i ? " " : "") + describe(term.terms[i]);
            return out + ")";
        }
    }
    return "?";
}

Strings describeAll(const std::vector<SearchQuery::Term>& terms) {
    Strings out;
    for (const auto& term : terms) out.push_back(describe(term));
    return out;
}

// Rows fill these members by position and stop at the last one they state, so a new member belongs
// at the end or every longer row shifts. What a row leaves out is still compared, against the
// default: "report pdf" also asserts that there are no extensions, scopes or content.
struct GrammarCase {
    std::string text;
    Strings must;
    Strings mustNot = {};
    Strings exts = {};
    Strings scopePaths = {};
    Strings scopeWords = {};
    // Absent and empty are different values here, so a row that only wants a later flag has to
    // write nullopt in this place.
    std::optional<std::string> content = std::nullopt;
    bool foldersOnly = false;
    bool filesOnly = false;
};

class GrammarTest : public testing::TestWithParam<GrammarCase> {
protected:
    test::TempHome home;
    // Fixes what "~" stands for, so that "in:~/Documents/" can be expected as
    // "/home/ann/Documents" on every machine. As a fixture member it is in place before the test
    // body builds its query, and being declared after home it is undone first.
    test::ScopedEnv homeVar{"TOVRICK_HOME", "/home/ann"};
};

TEST_P(GrammarTest, ReadsEveryTokenIntoItsField) {
    const GrammarCase& c = GetParam();
    SCOPED_TRACE(c.text);
    const SearchQuery query(c.text, true);
    EXPECT_EQ(describeAll(query.must), c.must);
    EXPECT_EQ(describeAll(query.mustNot), c.mustNot);
    EXPECT_EQ(query.exts, c.exts);
    EXPECT_EQ(query.scopePaths, c.scopePaths);
    EXPECT_EQ(query.scopeWords, c.scopeWords);
    EXPECT_EQ(query.content, c.content);
    EXPECT_EQ(query.foldersOnly, c.foldersOnly);
    EXPECT_EQ(query.filesOnly, c.filesOnly);
    EXPECT_TRUE(query.excludeNoisy);
    // No row's text fills the folder ids or the time bounds; the tests of isEmpty below set such
    // fields directly on a query.
    EXPECT_TRUE(query.scopeIds.empty());
    EXPECT_FALSE(query.minMtime || query.maxMtime);
}

// Each row is a text and what it must become. "ext:PDF,.Doc;" shows three rules at once: values
// are lowered, leading dots go, and the empty piece after ";" is skipped, leaving pdf and doc. Of
// several content filters the last one with a value wins, so "content:first content:" keeps
// "first". The rows with a 0 byte pass a length of 7, since a plain literal would end at that
// byte.
INSTANTIATE_TEST_SUITE_P(
    Tokens, GrammarTest,
    testing::Values(GrammarCase{"report pdf", {"sub:report", "sub:pdf"}}, GrammarCase{"report.pdf", {"sub:report.pdf"}},
                    GrammarCase{"colour", {"spellings:colour,color"}},
                    GrammarCase{"Colour", {"spellings:colour,color"}}, GrammarCase{"\"colour\"", {"sub:colour"}},
                    GrammarCase{"Résumé", {"sub:resume"}}, GrammarCase{"*.pdf", {"glob:*.pdf"}},
                    GrammarCase{"\"*.pdf\"", {"sub:*.pdf"}}, GrammarCase{"IMG_??.JPG", {"glob:img_??.jpg"}},
                    GrammarCase{"docs/2023", {"path:docs/2023"}}, GrammarCase{"\"docs/2023\"", {"path:docs/2023"}},
                    GrammarCase{"invoice|receipt", {"any(sub:invoice sub:receipt)"}},
                    GrammarCase{"colour|*.png", {"any(spellings:colour,color glob:*.png)"}},
                    GrammarCase{"invoice|", {"sub:invoice"}}, GrammarCase{"|", {}}, GrammarCase{"\"a|b\"", {"sub:a|b"}},
                    GrammarCase{"!old", {}, {"sub:old"}}, GrammarCase{"!\"old files\"", {}, {"sub:old files"}},
                    GrammarCase{"\"!old\"", {}, {"sub:old"}},  // quotes do not protect a leading !
                    GrammarCase{"!", {"sub:!"}}, GrammarCase{"!ext:pdf", {}, {}, {"pdf"}},
                    GrammarCase{"ext:PDF,.Doc;", {}, {}, {"pdf", "doc"}},
                    GrammarCase{"ext:..tar.gz", {}, {}, {"tar.gz"}}, GrammarCase{"\"ext:a b\"", {}, {}, {"a b"}},
                    GrammarCase{"EXT:;,", {}}, GrammarCase{"in:~/Documents/", {}, {}, {}, {"/home/ann/Documents"}},
                    GrammarCase{"in:~", {}, {}, {}, {"/home/ann"}}, GrammarCase{"in:/", {}, {}, {}, {"/"}},
                    GrammarCase{"in:///", {}, {}, {}, {"/"}}, GrammarCase{"In:Projects", {}, {}, {}, {}, {"projects"}},
                    GrammarCase{"in:", {}},
                    GrammarCase{"in:\"/Volumes/My Disk\" notes", {"sub:notes"}, {}, {}, {"/Volumes/My Disk"}},
                    GrammarCase{"in:\" \t\"", {}},
                    GrammarCase{"content:\"annual report\"", {}, {}, {}, {}, {}, "annual report"},
                    GrammarCase{"content:first content:second", {}, {}, {}, {}, {}, "second"},
                    GrammarCase{"content:first content:", {}, {}, {}, {}, {}, "first"},
                    GrammarCase{"content:\" Spaced \"", {}, {}, {}, {}, {}, "Spaced"},
                    GrammarCase{"regex:^IMG_\\d+", {"regex:^IMG_\\d+"}}, GrammarCase{"!regex:tmp$", {}, {"regex:tmp$"}},
                    GrammarCase{"regex:(unclosed", {}}, GrammarCase{"regex:", {}},
                    GrammarCase{"folders:", {}, {}, {}, {}, {}, std::nullopt, true},
                    GrammarCase{"Folder:", {}, {}, {}, {}, {}, std::nullopt, true},
                    GrammarCase{"files:", {}, {}, {}, {}, {}, std::nullopt, false, true},
                    GrammarCase{"folder:x", {"sub:folder:x"}},
                    // Negation means nothing to filters; prefixes are case-blind, values keep their case.
                    GrammarCase{"!in:docs !content:Tax !folder:", {}, {}, {}, {}, {"docs"}, "Tax", true},
                    GrammarCase{"!*.tmp !a|b !docs/x", {}, {"glob:*.tmp", "any(sub:a sub:b)", "path:docs/x"}},
                    GrammarCase{"CONTENT:Annual REGEX:A|b", {"regex:A|b"}, {}, {}, {}, {}, "Annual"},
                    GrammarCase{"x||y", {"any(sub:x sub:y)"}},
                    GrammarCase{"\"folders:\" Folders:x", {"sub:folders:x"}, {}, {}, {}, {}, std::nullopt, true},
                    // Values are trimmed of blanks and tabs only; a regex pattern not at all.
                    GrammarCase{"\"in:\xc2\xa0/tmp/\t\"", {}, {}, {}, {"/tmp"}},
                    GrammarCase{"\"in:docs\n\" \"content:\nx\"", {}, {}, {}, {}, {"docs\n"}, "\nx"},
                    GrammarCase{"\"regex: a\"", {"regex: a"}}, GrammarCase{"in:a~b", {}, {}, {}, {}, {"a~b"}},
                    // A prefix ends at a character boundary: a mark after the colon makes the token a word.
                    GrammarCase{"ext:\xcc\x81pdf", {"sub:ext:pdf"}},
                    GrammarCase{"REGEX:\xcc\x81x in:\xcc\x81x", {"sub:regex:x", "sub:in:x"}},
                    GrammarCase{"content:\xe2\x80\x8dx", {"sub:content:\xe2\x80\x8dx"}},
                    GrammarCase{"in:~\xcc\x81 in:/\xcc\x81x", {}, {}, {}, {}, {"~", "/x"}},
                    // A value that folds to nothing still names a folder word.
                    GrammarCase{"\"in: \xcc\x81\"", {}, {}, {}, {}, {""}}, GrammarCase{"a \"\" b", {"sub:a", "sub:b"}},
                    GrammarCase{"a \"\"", {"sub:a"}}, GrammarCase{"\"annual report", {"sub:annual report"}},
                    GrammarCase{"ann\"ual rep\"ort", {"sub:annual report"}},
                    GrammarCase{"  tabs\tand\nnewlines\u3000ideographic  ",
                                {"sub:tabs", "sub:and", "sub:newlines", "sub:ideographic"}},
                    GrammarCase{std::string("nul\0led", 7), {"sub:nulled"}},
                    GrammarCase{std::string("a \"\0\" b", 7), {"sub:a", "sub:b"}}));

// Joins without a trailing separator, so the count of parts is exact: 3 copies of "a" with a blank
// between are "a a a". A trailing bar or comma would add an empty part and blur the limit under
// test.
std::string copies(const std::string& word, size_t count, const std::string& between) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += (i ? between : "") + word;
    return text;
}

// Each word, alternative, extension and filter is a test of every name: a text may ask for so many.
TEST(QueryBounds, TooManyPartsOrTooLongAWordIsRefusedAndSearchesNothing) {
    const std::string tooMany = "too many words in the search (at most 256)";
    const std::string tooLong = "a word of the search is too long (at most 4096 bytes)";
    // Both limits are inclusive, hence the pairs 256 and 257, 4096 and 4097. The parts are summed
    // over kinds: 200 words and 57 alternatives make 257, and 86 times three filters make 258,
    // both refused. Length is taken before trimming: the quoted x with 3000 blanks on either side
    // is 6001 bytes and refused, though one letter would remain.
    const struct {
        std::string text;
        std::optional<std::string> refusal;
    } cases[] = {
        {copies("a", 256, " "), std::nullopt},
        {copies("a", 257, " "), tooMany},
        {copies("a", 100000, " "), tooMany},
        {copies("a", 256, "|"), std::nullopt},
        {copies("a", 257, "|"), tooMany},
        {copies("a", 200, " ") + " " + copies("b", 57, "|"), tooMany},
        {"ext:" + copies("pdf", 256, ","), std::nullopt},
        {"!ext:" + copies("pdf", 257, ";"), tooMany},
        {copies("in:x folder: content:y", 86, " "), tooMany},
        // Quoted bars and a pattern's bars are one word each.
        {"\"" + copies("a", 300, "|") + "\"", std::nullopt},
        {"regex:" + copies("a", 300, "|"), std::nullopt},
        {std::string(4096, 'w'), std::nullopt},
        {std::string(4097, 'w'), tooLong},
        {"in:" + copies("/x", 2046, ""), std::nullopt},
        {"in:" + copies("/x", 400000, ""), tooLong},
        {"\"" + std::string(3000, ' ') + "x" + std::string(3000, ' ') + "\"", tooLong},
    };
    for (const auto& c : cases) {
        // Some texts run to hundreds of thousands of bytes, so a failure shows only the start and
        // the size.
        SCOPED_TRACE(c.text.substr(0, 60) + "… (" + std::to_string(c.text.size()) + " bytes)");
        const SearchQuery query(c.text, false);
        EXPECT_EQ(query.refusal, c.refusal);
        // A refused text must leave no terms behind, or a caller that overlooks the refusal would
        // search for part of it. An accepted one must not be empty, so that a limit cannot drop
        // words silently.
        if (c.refusal) EXPECT_TRUE(query.isEmpty());
        else EXPECT_FALSE(query.isEmpty());
    }
}

TEST(QueryViews, PlainWordsAndSpellingsLineUp) {
    const SearchQuery query("annual colour report", false);
    EXPECT_EQ(query.plainWords(), (Strings{"annual", "colour", "report"}));
    // One list per word at the same position as in plainWords, empty where a word has no other
    // spelling, so the two can be walked together.
    EXPECT_EQ(query.otherSpellings(), (std::vector<Strings>{{}, {"color"}, {}}));
    EXPECT_EQ(query.primarySpellings(), (Strings{"annual"}));  // earlier term wins the tie
    // All three words have six letters, but colour offers only the four that both its spellings
    // share, so the choice is between annual and report, and the earlier stays.
    EXPECT_EQ(query.scanNeedle(), "annual");
    EXPECT_FALSE(query.isEmpty());
}

TEST(QueryViews, PrimarySpellingsTakeTheLongestWord) {
    // Nine letters beat three, and the winning word brings all its spellings, the typed one first.
    EXPECT_EQ(SearchQuery("tax favourite", false).primarySpellings(), (Strings{"favourite", "favorite"}));
    // The pattern is longer than tax but is not a word, so it does not compete; alone, it leaves
    // nothing to return.
    EXPECT_EQ(SearchQuery("*.pdf tax", false).primarySpellings(), (Strings{"tax"}));
    EXPECT_EQ(SearchQuery("*.pdf", false).primarySpellings(), std::nullopt);
}

TEST(QueryViews, OtherTermKindsHaveNoPlainWords) {
    const SearchQuery query("report *.pdf", false);
    // A single pattern among the terms takes the plain words away altogether rather than giving a
    // partial list.
    EXPECT_EQ(query.plainWords(), std::nullopt);
    // One entry for two terms: the pattern gets no place, so positions here do not follow those of
    // must.
    EXPECT_EQ(query.otherSpellings(), (std::vector<Strings>{{}}));
}

TEST(QueryViews, FiltersAloneAreNotEmptyButHaveNoWords) {
    test::ScopedEnv home("TOVRICK_HOME", "/home/ann");
    const SearchQuery query("ext:pdf in:~/Documents", false);
    // Filters narrow a search by themselves, so the query counts as one to run, yet it offers no
    // literal to look for in names.
    EXPECT_FALSE(query.isEmpty());
    EXPECT_EQ(query.plainWords(), std::nullopt);
    EXPECT_EQ(query.primarySpellings(), std::nullopt);
    EXPECT_EQ(query.scanNeedle(), std::nullopt);
}

TEST(QueryViews, EmptyQueryIgnoresTheNoisySwitch) {
    // Leaving out noisy entries is not a condition to search by, so the switch alone does not make
    // a query.
    EXPECT_TRUE(SearchQuery("", true).isEmpty());
    // Blanks, an empty pair of quotes and a pattern that does not compile each add nothing.
    EXPECT_TRUE(SearchQuery("  \"\"  regex:( ", false).isEmpty());
    SearchQuery plan("", false);
    // A time bound or folder ids set after parsing count as conditions, so isEmpty has to look at
    // the fields as they are now, not at the text.
    plan.minMtime = 5;
    EXPECT_FALSE(plan.isEmpty());
    SearchQuery scoped("", false);
    scoped.scopeIds = {3};
    EXPECT_FALSE(scoped.isEmpty());
}

TEST(QueryRegex, IsCaseInsensitive) {
    const SearchQuery query("regex:^img_\\d+$", false);
    // Stops the test here if the pattern was dropped, since the next lines index the first term.
    ASSERT_EQ(query.must.size(), 1u);
    EXPECT_TRUE(query.must[0].regex->contains("IMG_0042"));
    // The ending anchor still holds when case is ignored: ".jpg" follows the digits, so there is
    // no match.
    EXPECT_FALSE(query.must[0].regex->contains("IMG_0042.jpg"));
}

struct NeedleCase {
    const char* text;
    // nullopt means that no literal is sure to be in every match, so a scan cannot pass over names
    // by it.
    std::optional<std::string> needle;
};

class NeedleTest : public testing::TestWithParam<NeedleCase> {};

TEST_P(NeedleTest, IsTheLongestLiteralEveryMatchHolds) {
    EXPECT_EQ(SearchQuery(GetParam().text, false).scanNeedle(), GetParam().needle) << GetParam().text;
}

// A needle has to be in every matching name, or a scan for it would miss some. colour gives
// "colo", the part it shares with color; "a*report?x" gives the longest of its fixed pieces; "ab
// *longer*" the longest over both terms. "a|b" gives none, as a match may hold either one, and
// "!report" none, as its matches are the names without the word.
INSTANTIATE_TEST_SUITE_P(Queries, NeedleTest,
                         testing::Values(NeedleCase{"colour", "colo"}, NeedleCase{"tax report", "report"},
                                         NeedleCase{"report taxes",
                                                    "report"},  // equal lengths: the earlier keeps its place
                                         NeedleCase{"*.[ch]", "."}, NeedleCase{"*.pdf", ".pdf"},
                                         NeedleCase{"a*report?x", "report"}, NeedleCase{"ab *longer*", "longer"},
                                         NeedleCase{"x\\*yz*", "yz"}, NeedleCase{"[ab]cdef*", std::nullopt},
                                         NeedleCase{"regex:abc", std::nullopt}, NeedleCase{"docs/x", std::nullopt},
                                         NeedleCase{"a|b", std::nullopt}, NeedleCase{"ext:pdf", std::nullopt},
                                         NeedleCase{"!report", std::nullopt}, NeedleCase{"*", std::nullopt}));

}  // namespace
}  // namespace zarvo
