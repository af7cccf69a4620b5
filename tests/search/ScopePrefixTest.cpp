/*
 * Checks both directions of a query's folder scope: a prefix built for a folder must parse back to
 * exactly that folder, and cutting scopes from a query must leave its other text alone.
 */
#include <gtest/gtest.h>

#include "search/ScopePrefix.h"
#include "search/SearchQuery.h"

namespace zarvo {
namespace {

TEST(ScopePrefix, IsReadBackAsTheFolderScopeOfTheRestOfTheQuery) {
    const char* folders[] = {"/home/ann/Documents", "/", "/home/ann/two  blanks", "/home/ann/in:odd", "/media/ann/ÉTÉ"};
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const auto prefix = ScopePrefix::forFolder(folder);
        ASSERT_TRUE(prefix);
        // Nothing is put between the two, so whatever parts the folder from the word must come
        // from the prefix.
        const SearchQuery query(*prefix + "report", false);
        EXPECT_EQ(query.scopePaths, std::vector<std::string>{folder});
        ASSERT_EQ(query.must.size(), 1u);
        EXPECT_EQ(query.must[0].bytes, "report");
    }
}

TEST(ScopePrefix, AFolderWithADoubleQuoteHasNone) {
    EXPECT_FALSE(ScopePrefix::forFolder("/home/ann/say \"hi\""));
    EXPECT_FALSE(ScopePrefix::forFolder("\""));
    EXPECT_FALSE(ScopePrefix::forFolder(""));
    EXPECT_FALSE(ScopePrefix::canScope("/a\"b"));
    EXPECT_TRUE(ScopePrefix::canScope("/a'b"));
}

TEST(ScopePrefix, RemovingScopesLeavesTheRestAsItStands) {
    // Blanks after a removed scope go with it and those before it stay: three vanish after "~/x",
    // two remain before "in:/y". An unclosed quote takes only the text up to the first blank.
    const std::pair<const char*, const char*> cases[] = {
        {"in:\"/a b\" report", "report"},           {"in:~/x   report  in:/y", "report  "}, {"report", "report"},
        {"inside in: report", "inside in: report"},  // "in:" and a blank is no folder term
        {"in:\"unclosed report", "report"},
    };
    for (const auto& [text, rest] : cases) EXPECT_EQ(ScopePrefix::withoutScopes(text), rest) << text;
}

}  // namespace
}  // namespace zarvo
