/*
 * Builds small indexes entry by entry and checks what the index derives from names and parents.
 * Two tables of cases go through appendChain, which turns a path into a root, folders and a last
 * entry; the first compares that entry's flags, the second asks whether its contents are skipped
 * in a full and in a lean index. Each case has an index of its own, so folders of one case cannot
 * affect another. The other tests read the index's columns directly, for lower-case names and
 * child lists, and look up the paths left out of indexing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "support/IndexBuilder.h"

namespace zarvo {
namespace {

using namespace EntryFlag;

enum class Kind { file, folder, link };

// Appends every component of a "/"-separated chain under a root of the given name: all but the
// last as folders, the last as `kind`. Returns the last id (the root for an empty chain).
int32_t appendChain(FileIndex& index, const std::string& rootName, const std::string& chain, Kind kind) {
    // Empty parts are dropped, so a leading slash adds no entry: for "/usr" the first slash is at
    // 0 and gives nothing, then start is 1 and the only part is "usr".
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < chain.size()) {
        size_t end = chain.find('/', start);
        // The last part has no slash after it. Ending it at the chain's size makes start pass the
        // size and stops the loop; npos + 1 would wrap to 0 and start over without end.
        if (end == std::string::npos) end = chain.size();
        if (end > start) parts.push_back(chain.substr(start, end - start));
        start = end + 1;
    }
    // With an empty chain the root is itself the entry under test and takes the kind; otherwise it
    // has to be a folder, since the parts go below it.
    int32_t at = test::add(index, {.name = rootName,
                                   .in = -1,
                                   .folder = parts.empty() ? kind == Kind::folder : true,
                                   .link = parts.empty() && kind == Kind::link});
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // Each part becomes the parent of the next, so parents are in the index before their
        // children. A link is added with the folder bit off, which is why the link cases expect no
        // folder flag.
        at = test::add(
            index,
            {.name = parts[i], .in = at, .folder = !last || kind == Kind::folder, .link = last && kind == Kind::link});
    }
    return at;
}

struct RuleCase {
    const char* root;
    const char* chain;
    Kind kind;
    // The whole flag byte, not just the bits a case is about: a bit that is set without being
    // listed here fails the case too.
    uint8_t expected;
};

// Cases often come in pairs that differ in one respect, such as the same name under another
// parent, in another letter case or as another kind. When a rule changes, the neighbours of a
// failing case show where its limits are.
TEST(EntryRules, FlagsFollowFromTheChainOfParents) {
    // Noise passes down: .git/config is noisy through its parent, and .Trash, plain elsewhere, is
    // noisy inside .git. A bundle is not noisy itself but its contents are, as Maps.app and
    // Maps.app/Contents show. A copy folder marks what lies below it with insideCopyFolder
    // instead, even a nested folder. Mobile Documents in a home's Library ends the noise it would
    // inherit, so notes.txt there has no flags. Letter case counts for Library and .Trash but not
    // for copy folder words or bundle endings: "library" is plain, while "OUT" and "Tool.APP"
    // match.
    const RuleCase cases[] = {
        // Roots take no rule.
        {"", "", Kind::folder, folder},
        {".git", "", Kind::folder, folder},
        {"Library", "", Kind::link, link},
        // Hidden names.
        {"", "/.Trash", Kind::folder, folder},
        {"", "/Users/ann/.Trash", Kind::folder, folder},
        {"", "/Users/ann/.git/.Trash", Kind::folder, folder | noisy},
        {"", "/Users/ann/.git", Kind::folder, folder | noisy},
        {"", "/Users/ann/.git/config", Kind::file, noisy},
        {"", "/Users/ann/.profile", Kind::file, noisy},
        // Library folders.
        {"", "/Library", Kind::folder, folder | noisy},
        {"", "/Users/ann/Library", Kind::folder, folder | noisy},
        {"", "/Users/ann/Library/Mobile Documents", Kind::folder, folder},
        {"", "/Users/ann/Library/Mobile Documents/notes.txt", Kind::file, 0},
        {"", "/Users/ann/Library/Mobile Documents/.hidden", Kind::file, noisy},
        {"", "/Users/ann/Library/CloudStorage", Kind::folder, folder},
        {"", "/Users/ann/Library/Preferences", Kind::folder, folder | noisy},
        {"", "/Users/ann/Documents/Library", Kind::folder, folder | noisy},
        {"", "/Users/ann/Documents/Library/Mobile Documents", Kind::folder, folder | noisy},
        {"", "/Users/ann/library", Kind::folder, folder},
        // Only the Library of a home folder holds the cloud folders, and a home lies in a top-level Users.
        {"", "/Library/Mobile Documents", Kind::folder, folder | noisy},
        {"", "/Users/Library/CloudStorage", Kind::folder, folder | noisy},
        {"", "/x/Users/ann/Library/Mobile Documents", Kind::folder, folder | noisy},
        {"", "/Users/ann/Library/Mobile Documents/.Trash", Kind::folder, folder},
        {"", "/Users/ann/.trash", Kind::folder, folder | noisy},
        // Root-only names.
        {"", "/usr", Kind::folder, folder | noisy},
        {"", "/usr/bin/ls", Kind::file, noisy},
        {"", "/Users/ann/usr", Kind::folder, folder},
        {"proj", "/usr", Kind::folder, folder | noisy},
        // Applications.
        {"", "/System", Kind::folder, folder | noisy},
        {"", "/System/Applications", Kind::folder, folder},
        {"", "/System/Applications/Maps.app", Kind::folder, folder | bundle},
        {"", "/System/Applications/Maps.app/Contents", Kind::folder, folder | noisy},
        {"", "/Applications/Tool.app", Kind::folder, folder | bundle},
        {"", "/Applications/Tool.app/Contents/Frameworks/X.framework", Kind::folder, folder | noisy | bundle},
        {"", "/Users/ann/Applications", Kind::folder, folder},
        {"", "/Users/ann/Library/Applications", Kind::folder, folder | noisy},
        {"", "/usr/Applications", Kind::folder, folder | noisy},
        {"", "/usr/System/Applications", Kind::folder, folder | noisy},
        {"", "/usr/Users/ann/Applications", Kind::folder, folder | noisy},
        {"proj", "/Applications", Kind::folder, folder},
        // Files match the word tables like folders; only folders become copy folders or bundles.
        {"", "/Users/ann/node_modules", Kind::file, noisy},
        {"", "/Users/ann/node_modules/dist", Kind::folder, folder | noisy | copyFolder},
        {"", "/Users/ann/build", Kind::file, 0},
        {"", "/Users/ann/Tool.app", Kind::file, 0},
        // Copy folders.
        {"", "/Users/ann/Photos Backup 2021", Kind::folder, folder | copyFolder},
        {"", "/Users/ann/Photos Backup 2021/2021", Kind::folder, folder | insideCopyFolder},
        {"", "/Users/ann/Photos Backup 2021/2021/a.jpg", Kind::file, insideCopyFolder},
        {"", "/Users/ann/backup.zip", Kind::file, 0},
        {"", "/Users/ann/OUT", Kind::folder, folder | copyFolder},
        {"", "/Users/ann/.next", Kind::folder, folder | noisy | copyFolder},
        {"", "/Users/ann/Old archive of very long folder names", Kind::folder, folder | copyFolder},
        {"", "/Users/ann/DIST", Kind::folder, folder | copyFolder},
        {"", "/Users/ann/distro", Kind::folder, folder},
        {"", "/Users/ann/my_build", Kind::folder, folder},
        {"", "/Users/ann/BACKUPS", Kind::folder, folder | copyFolder},
        {"", "/Users/ann/R\xC3\xA9sum\xC3\xA9 Backup", Kind::folder, folder | copyFolder},
        // Bundles.
        {"", "/Users/ann/Tool.APP", Kind::folder, folder | bundle},
        {"", "/Users/ann/.app", Kind::folder, folder | noisy},
        {"", "/Users/ann/Archive.app", Kind::folder, folder | copyFolder | bundle},
        {"", "/Users/ann/Archive.app/readme", Kind::file, noisy | insideCopyFolder},
        {"", "/Users/ann/Tool.app.zip", Kind::folder, folder},
        {"", "/Users/ann/Install.PKG", Kind::folder, folder | bundle},
        {"", "/Users/ann/Photos.photoslibrary/database", Kind::folder, folder | noisy},
        // Links keep their bit and take the rules.
        {"", "/Users/ann/link", Kind::link, link},
        {"", "/Users/ann/.link", Kind::link, link | noisy},
        // The Linux layout: /home holds the home folders; more system folders at the top.
        {"", "/home/ann", Kind::folder, folder},
        {"", "/home/ann/Applications", Kind::folder, folder},
        {"", "/home/ann/Library/CloudStorage", Kind::folder, folder},
        {"", "/home/ann/lib", Kind::folder, folder},
        {"", "/lib64", Kind::folder, folder | noisy},
        {"", "/lost+found", Kind::folder, folder | noisy},
        {"", "/snap/core/bin", Kind::folder, folder | noisy},
        {"", "/boot", Kind::folder, folder | noisy},
        {"", "/root", Kind::folder, folder | noisy},
        {"", "/mnt", Kind::folder, folder | noisy},
        {"", "/media", Kind::folder, folder},
    };
    for (const RuleCase& c : cases) {
        FileIndex index;
        const int32_t id = appendChain(index, c.root, c.chain, c.kind);
        // Compared as int because a uint8_t would be printed as a character when a case fails.
        EXPECT_EQ(static_cast<int>(index.flags[static_cast<size_t>(id)]), static_cast<int>(c.expected))
            << "root \"" << c.root << "\" chain " << c.chain;
    }
}

TEST(EntryRules, LeanIndexSkipsTheContentsOfNoisyFoldersAndBundles) {
    const struct {
        const char* chain;
        Kind kind;
        bool skipped;
    } cases[] = {
        {"/Library", Kind::folder, true},
        {"/usr", Kind::folder, true},
        {"/System", Kind::folder, false},
        {"/Users/ann/Library", Kind::folder, false},
        {"/home/ann/Library", Kind::folder, false},
        {"/Users/ann/Documents/Library", Kind::folder, true},
        {"/Users/ann/node_modules", Kind::folder, true},
        {"/Applications/Tool.app", Kind::folder, true},
        {"/Users/ann/Documents", Kind::folder, false},
        {"/Users/ann/.profile", Kind::file, false},
        {"/Users/ann/Photos Backup", Kind::folder, false},
        {"/usr/System", Kind::folder, true},
        {"/System/Library", Kind::folder, true},
        {"/Users/Library", Kind::folder, true},
        {"/x/Users/ann/Library", Kind::folder, true},
        {"/Users/ann/Library/Mobile Documents", Kind::folder, false},
        {"/Users/ann/Tool.app", Kind::folder, true},
        {"/Users/ann/Tool.app", Kind::file, false},
        {"/Users/ann/.git", Kind::folder, true},
    };
    for (const auto& c : cases) {
        FileIndex index;
        const int32_t id = appendChain(index, "", c.chain, c.kind);
        EXPECT_FALSE(index.contentsSkipped(id)) << c.chain << " in a full index";
        // Set after the entries were appended: the answer depends on the switch at the time of the
        // call, so one index serves both checks.
        index.lean = true;
        EXPECT_EQ(index.contentsSkipped(id), c.skipped) << c.chain;
    }
}

TEST(EntryRules, LowerCaseNamesAndCounts) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    // Spelt with two-byte UTF-8 accents. Lower-casing also drops the accents, so this name and the
    // plain one below share the form "resume.pdf".
    const int32_t accented =
        test::add(index, {.name = "R\xC3\xA9sum\xC3\xA9.pdf", .in = root, .size = 10, .mtime = 20});
    const int32_t plain = test::add(index, {.name = "resume.pdf", .in = root});
    const int32_t ascii = test::add(index, {.name = "ReadMe.TXT", .in = root});
    // A lone E9 byte is not valid UTF-8. The name keeps its bytes as given, while the lower-case
    // form gets U+FFFD in place of each such byte.
    const int32_t invalid = test::add(index, {.name = "R\xE9sum\xE9", .in = root});
    const int32_t empty = test::add(index, {.name = "", .in = root});

    EXPECT_EQ(index.lowerName(accented), "resume.pdf");
    // Names are counted by their lower-case form and over the whole index: the accented entry was
    // alone when it was added and counts 2 now that the plain one has followed.
    EXPECT_EQ(index.nameCount(accented), 2u);
    EXPECT_EQ(index.nameCount(plain), 2u);
    EXPECT_EQ(index.lowerName(ascii), "readme.txt");
    EXPECT_EQ(index.nameCount(ascii), 1u);
    EXPECT_EQ(index.name(invalid), "R\xE9sum\xE9");
    EXPECT_EQ(index.lowerName(invalid), "r\uFFFDsum\uFFFD");
    EXPECT_EQ(index.name(empty), "");
    EXPECT_EQ(index.lowerName(empty), "");

    // Every lower-case name is followed by its own 0 byte, the last one included.
    ASSERT_FALSE(index.lower.empty());
    // The assertion above ends the test on an empty column, since back() needs an element.
    EXPECT_EQ(index.lower.back(), '\0');
    // The byte before a name's offset is the 0 that ends the name before it. Entry 0 has no such
    // byte, so the loop starts at 1.
    for (size_t i = 1; i < index.count(); ++i) EXPECT_EQ(index.lower[index.lowerOff[i] - 1], '\0');
    EXPECT_EQ(index.size[static_cast<size_t>(accented)], 10);
    EXPECT_EQ(index.mtime[static_cast<size_t>(accented)], 20u);
}

// A new child goes to the front of its parent's list: after a and then b, the root points to b, b
// to a, and a to -1, which ends the list.
TEST(EntryRules, ChildListsRunNewestFirst) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t a = test::add(index, {.name = "a", .in = root});
    const int32_t b = test::add(index, {.name = "b", .in = root});
    EXPECT_EQ(index.firstChild[static_cast<size_t>(root)], b);
    EXPECT_EQ(index.nextSibling[static_cast<size_t>(b)], a);
    EXPECT_EQ(index.nextSibling[static_cast<size_t>(a)], -1);
    // The root has neither siblings nor a parent, and both are written as -1.
    EXPECT_EQ(index.nextSibling[static_cast<size_t>(root)], -1);
    EXPECT_EQ(index.parent[static_cast<size_t>(root)], -1);
}

TEST(EntryRules, SkipPathsKeepHomeAndLeaveOutKernelFileSystems) {
    const auto& paths = FileIndex::skipPaths();
    // Only these paths are looked up; the set may hold others without failing the test.
    for (const char* skipped : {"/dev", "/Volumes", "/System/Volumes", "/net", "/private/var/vm", "/.vol",
                                "/.MobileBackups", "/proc", "/sys", "/run"}) {
        EXPECT_TRUE(paths.count(skipped)) << skipped;
    }
    // On Linux the home folders lie below /home, so having it in the set would leave out the
    // users' own files.
    EXPECT_FALSE(paths.count("/home"));
}

}  // namespace
}  // namespace zarvo
