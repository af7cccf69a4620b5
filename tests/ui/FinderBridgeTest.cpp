/*
 * Two tables of cases run through static calls that need no window: one turns a single location
 * URI into a folder path, the other picks, from the locations of a window's tabs, the folder its
 * title names. In both, nullopt means that no folder can be given, either because the place is not
 * on this machine or because the answer would be a guess. The second table expects the same
 * decoding as the first, so a change to URI handling can break both.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/quickbar/FinderBridge.h"

namespace zarvo {
namespace {

// Exactly one trailing slash goes, so two leave one, and the root keeps its only slash because
// nothing would be left. Escapes are decoded once: "100%25" ends as "100%" and is not read again
// as a broken escape. A cut or non-hex escape refuses the whole URI, and so does %00, which would
// end a C path early.
TEST(FileManagerLocation, AFileUriOfThisMachineGivesItsDecodedFolder) {
    const struct {
        const char* uri;
        std::optional<std::string> folder;
    } cases[] = {
        {"file:///home/ann/Documents", "/home/ann/Documents"},
        {"file:///home/ann/Documents/", "/home/ann/Documents"},
        {"file:///home/ann//", "/home/ann/"},
        {"file:///", "/"},
        {"file://localhost/srv/share", "/srv/share"},
        {"FILE:///srv/share", "/srv/share"},
        {"file:///home/ann/Tax%20Papers%2f2025", "/home/ann/Tax Papers/2025"},
        // Paths are bytes: what is no UTF-8 stays as it was named.
        {"file:///home/ann/caf%E9", "/home/ann/caf\xE9"},
        {"file:///home/ann/100%25", "/home/ann/100%"},
        {"file:///home/ann/%", std::nullopt},
        {"file:///home/ann/%4", std::nullopt},
        {"file:///home/ann/%zz", std::nullopt},
        {"file:///home/ann%00/x", std::nullopt},
        {"file://server/home/ann", std::nullopt},
        {"file://", std::nullopt},
        {"file:/home/ann", std::nullopt},
        {"trash:///", std::nullopt},
        {"sftp://server/home/ann", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FinderBridge::folderOfLocation(c.uri), c.folder) << c.uri;
}

// A window with tabs lists every tab's location in tab order, whichever is shown; its title names
// the shown one.
TEST(FileManagerLocation, OfSeveralTabsTheOneTheWindowIsNamedAfterGivesTheFolder) {
    const std::string music = "file:///home/ann/Music", pictures = "file:///home/ann/Pictures";
    const struct {
        // Only goes into the failure message, to tell which row failed.
        const char* name;
        std::vector<std::string> locations;
        // Compared with the last part of the decoded path: "Tax%20Papers/" answers to "Tax
        // Papers". Two tabs may match only if they are the same folder; another place of that
        // name, even a remote one, makes the result nullopt. With a single location the title
        // plays no part.
        const char* title;
        std::optional<std::string> folder;
    } cases[] = {
        {"the second tab shown", {music, pictures}, "Pictures", "/home/ann/Pictures"},
        {"the first tab shown", {music, pictures}, "Music", "/home/ann/Music"},
        {"a name with spaces, written encoded", {music, "file:///home/ann/Tax%20Papers/"}, "Tax Papers",
         "/home/ann/Tax Papers"},
        {"the root", {music, "file:///"}, "/", "/"},
        {"two tabs of one folder", {music, pictures, pictures}, "Pictures", "/home/ann/Pictures"},
        {"a title that names no tab", {music, pictures}, "Search for “invoice”", std::nullopt},
        {"no title", {music, pictures}, "", std::nullopt},
        {"two folders of one name", {"file:///home/ann/Music", "file:///srv/Music"}, "Music", std::nullopt},
        {"a place of that name on another machine",
         {"sftp://server/home/ann/Pictures", pictures},
         "Pictures",
         std::nullopt},
        {"the shown tab is no folder of this machine", {music, "sftp://server/home/ann/Pictures"}, "Pictures",
         std::nullopt},
        {"one location, whatever the title", {pictures}, "Something else", "/home/ann/Pictures"},
        {"no location", {}, "Pictures", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FinderBridge::shownFolder(c.locations, c.title), c.folder) << c.name;
}

}  // namespace
}  // namespace zarvo
