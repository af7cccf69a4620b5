/*
 * Pins how single entries become normalized folder paths or nothing, then how a list of them
 * becomes distinct folders.
 */
#include "index/ExcludedFolders.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(ExcludedFolders, OnlyAnAbsolutePathNamesAFolderAndItIsReadInItsNormalForm) {
    const struct {
        const char* entry;
        // nullopt when the entry names no folder: "~" is not expanded, nor a leading space
        // trimmed.
        std::optional<std::string> folder;
    } cases[] = {
        {"", std::nullopt},
        {"docs", std::nullopt},
        {"./docs", std::nullopt},
        {"~/docs", std::nullopt},
        {" /docs", std::nullopt},
        {"/docs", "/docs"},
        {"//docs//", "/docs"},
        {"/home/ann/./old/", "/home/ann/old"},
        {"/", "/"},
        {"///", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExcludedFolders::folderOf(c.entry), c.folder) << '"' << c.entry << '"';
}

TEST(ExcludedFolders, TheFoldersOfAListAreEachNamedOnceInTheirOrder) {
    // Duplicates are judged after normalizing: "//a/" becomes "/a", so the last entry adds
    // nothing, and "/b" keeps its first place.
    EXPECT_EQ(ExcludedFolders::foldersOf({"/b", "", "//a/", "docs", "/b/", "/a"}),
              (std::vector<std::string>{"/b", "/a"}));
}

}  // namespace
}  // namespace zarvo
