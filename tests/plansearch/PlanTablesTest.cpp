/*
 * Pins down the lookup data a plan search relies on: extensions per kind, words per extension, the
 * dictionary, the words a user's full name yields, and the folders a place stands for. The table
 * checks need nothing from the machine, while the dictionary and place checks build real files in
 * temporary folders, because the answers depend on what is on disk. Lists are compared whole, so
 * their order is part of what is checked.
 */
#include "plansearch/PlanTables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "languages/WordTables.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// The sizes are exact, so adding or removing a kind or an extension means changing these numbers
// too. Plans may name the kind "folder", but it has no extensions and so no entry here.
TEST(PlanTables, KindsAndTypeWords) {
    EXPECT_EQ(AISearch::kindExtensions().size(), 16u);
    EXPECT_FALSE(AISearch::kindExtensions().contains("folder"));
    EXPECT_EQ(AISearch::kindExtensions().at("image").size(), 22u);
    EXPECT_EQ(AISearch::kindExtensions().at("code").size(), 19u);
    EXPECT_EQ(AISearch::kindExtensions().at("document"),
              (std::vector<std::string>{"pdf", "doc", "docx", "pages", "rtf", "odt", "txt", "md"}));
    EXPECT_EQ(AISearch::typeWords().size(), 36u);
    EXPECT_TRUE(AISearch::typeWords().at("aep").contains("after effects"));
    EXPECT_TRUE(AISearch::typeWords().at("md").contains("notes"));
}

// The case rule goes by letter, not by byte: of the two accented lines, the one starting with a
// small e acute stays and the one with a capital goes. Empty lines and those starting with a digit
// or apostrophe go too. The last line counts although no newline ends it.
TEST(Dictionary, KeepsLinesThatBeginWithALowerCaseLetter) {
    test::TempDir dir;
    test::writeFile(dir / "words", "apple\nApple\n\n\xc3\xa9lan\n\xc3\x89mile\n3d\n'tis\nzebra");
    const AISearch::WordSet words = AISearch::readDictionary((dir / "words").string());
    EXPECT_EQ(words, (AISearch::WordSet{"apple", "\xc3\xa9lan", "zebra"}));
}

// Anything but a regular UTF-8 file of at most 16 MiB gives an empty list, without blocking.
TEST(Dictionary, IsEmptyUnlessARegularTextFileOfSaneSize) {
    test::TempDir dir;
    // The lone byte e9 is not valid UTF-8, and it costs the whole file: "apple" on the next line
    // is lost as well.
    test::writeFile(dir / "latin1", "caf\xe9\napple\n");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // reader that opened it plainly would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    {
        std::ofstream big(dir / "big");
        big << "apple\n";
    }
    // One byte past the limit: 16 * 1,048,576 + 1 = 16,777,217. The file starts with a good word,
    // so only its size can empty the list.
    fs::resize_file(dir / "big", (16u << 20) + 1);
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    for (const char* name : {"latin1", "fifo", "folder", "big", "link-to-fifo", "missing"}) {
        EXPECT_TRUE(AISearch::readDictionary((dir / name).string()).empty()) << name;
    }
    // Exactly 16 MiB is still read. The growth adds zero bytes, which are valid UTF-8 and come
    // after the newline that ends "apple".
    test::writeFile(dir / "full", "apple\n");
    fs::resize_file(dir / "full", 16u << 20);
    EXPECT_TRUE(AISearch::readDictionary((dir / "full").string()).contains("apple"));
}

TEST(Dictionary, TheSystemListIsRead) {
    if (!fs::exists("/usr/share/dict/words")) GTEST_SKIP() << "no system word list";
    EXPECT_TRUE(AISearch::dictionaryWords().contains("invoice"));
    EXPECT_FALSE(AISearch::dictionaryWords().contains("Zurich"));
}

TEST(UserNames, FromTheFullName) {
    struct Case {
        std::string fullName;
        std::vector<std::string> strong;
        std::vector<std::string> weak;
    };
    std::vector<std::string> joNicknames;
    // Names of one or two letters are not expected, which is why "jo" itself is missing from the
    // strong names.
    for (const std::string& nickname : DescriptionParser::nicknames("jo")) {
        if (nickname.size() > 2) joNicknames.push_back(nickname);
    }
    std::vector<std::string> joStrong = joNicknames;
    joStrong.push_back("jrivers");
    std::vector<std::string> williamStrong{"william"};
    for (const std::string& nickname : DescriptionParser::nicknames("william")) {
        if (nickname.size() > 2) williamStrong.push_back(nickname);
    }
    // Without a nickname long enough to keep, the William cases would pass without testing
    // nicknames at all.
    ASSERT_GT(williamStrong.size(), 1u);
    // Copied before "wbrown" is added: a single name has no surname to join an initial to, and
    // leaves the weak list empty.
    std::vector<std::string> williamAlone = williamStrong;
    williamStrong.push_back("wbrown");
    // Strong names end with the first initial joined to the surname, as j + rivers gives
    // "jrivers"; the surname alone is weak. Initials by themselves give nothing, and accents are
    // folded, so the last case yields plain "zangstrom".
    const std::vector<Case> cases = {
        {"Jo-Ann B. Rivers", joStrong, {"rivers"}},
        {"William Brown", williamStrong, {"brown"}},
        {"william", williamAlone, {}},
        {"A. B. C.", {}, {}},
        {"", {}, {}},
        {"Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m", {"zoe", "zangstrom"}, {"angstrom"}},
    };
    for (const Case& c : cases) {
        const AISearch::UserNames names = AISearch::userNamesOf(c.fullName);
        EXPECT_EQ(names.strong, c.strong) << c.fullName;
        EXPECT_EQ(names.weak, c.weak) << c.fullName;
    }
}

TEST(PlacePaths, OnlyFoldersThatExistInTableOrder) {
    test::TempHome home;
    test::ScopedEnv noOtherHome("TOVRICK_HOME", std::nullopt);
    const fs::path cloud = home.dir() / "Library/Mobile Documents/com~apple~CloudDocs";
    fs::create_directories(home.dir() / "Downloads");
    // Exists as well, yet "downloads" must answer with the home's own folder alone.
    fs::create_directories(cloud / "Downloads");
    fs::create_directories(home.dir() / "Desktop");
    EXPECT_EQ(AISearch::placePaths("downloads"), (std::vector<std::string>{(home.dir() / "Downloads").string()}));
    EXPECT_EQ(AISearch::placePaths("desktop"), (std::vector<std::string>{(home.dir() / "Desktop").string()}));
    // A known place whose folder was not created gives an empty list, just as a wrongly
    // capitalised or unknown name does.
    EXPECT_TRUE(AISearch::placePaths("documents").empty());
    EXPECT_TRUE(AISearch::placePaths("Downloads").empty());
    EXPECT_TRUE(AISearch::placePaths("garage").empty());
    EXPECT_TRUE(AISearch::placePaths("icloud").empty()) << "iCloud Drive has no counterpart here";
}

// The places are the folders the desktop names in user-dirs.dirs, and the applications are where
// launchers and AppImages live.
TEST(PlacePaths, FollowTheUsersFolders) {
    test::TempHome home;
    test::ScopedEnv noOtherHome("TOVRICK_HOME", std::nullopt);
    test::writeFile(home.dir() / ".config/user-dirs.dirs",
                    "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOWNLOAD_DIR=\"$HOME/T\u00E9l\u00E9chargements\"\n"
                    "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_PICTURES_DIR=\"$HOME/Images\"\n"
                    "XDG_MUSIC_DIR=\"$HOME/Musique\"\nXDG_VIDEOS_DIR=\"$HOME/Vid\u00E9os\"\n");
    // "Downloads" is there as a decoy: the configured folder replaces the default name instead of
    // joining it.
    for (const char* folder : {"T\u00E9l\u00E9chargements", "Downloads", "Bureau", "Documents", "Images", "Musique",
                               "Vid\u00E9os", "Applications", ".local/share/applications"})
        fs::create_directories(home.dir() / folder);
    const std::string at = home.str() + "/";
    const struct {
        const char* place;
        std::vector<std::string> folders;
    } cases[] = {
        {"downloads", {at + "T\u00E9l\u00E9chargements"}},
        {"desktop", {at + "Bureau"}},
        {"documents", {at + "Documents"}},
        {"pictures", {at + "Images"}},
        {"music", {at + "Musique"}},
        {"videos", {at + "Vid\u00E9os"}},
    };
    for (const auto& c : cases) EXPECT_EQ(AISearch::placePaths(c.place), c.folders) << c.place;

    std::vector<std::string> applications = {at + ".local/share/applications"};
    // The system's launchers depend on the machine, so they are expected only where that folder
    // exists, between the user's launchers and the Applications folder.
    if (fs::exists("/usr/share/applications")) applications.push_back("/usr/share/applications");
    applications.push_back(at + "Applications");
    EXPECT_EQ(AISearch::placePaths("applications"), applications);
}

}  // namespace
}  // namespace zarvo
