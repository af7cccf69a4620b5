/*
 * Checks what the program keeps on disk: where its folders lie and who may own them, whole-file
 * replacement, the JSON settings file and the claim on the support folder. Tests work in a
 * temporary folder or home, place files, links, FIFOs and folders there by hand, and then make the
 * calls under test. Results are judged from outside, by bytes, modes, links still standing and
 * text on stderr. Tables of cases share one folder, so what one case left is cleared before the
 * next. Child processes stand in where another user or several writers are needed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "support/Outcome.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::TempHome;
using test::writeFile;

// Gives the bytes unchanged. A file that cannot be opened gives an empty string, so a test that
// must tell missing from empty has to check that separately.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Follows a link to its target and keeps only the permission bits. When stat fails the zeroed
// struct gives 0, which matches none of the modes expected here.
unsigned modeOf(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

// Describes what stands at `path` (without following a link), for a comparison before and after.
std::string standing(const fs::path& path) {
    struct stat status {};
    // lstat looks at the link itself, so a link is reported with its target's name instead of what
    // it leads to, and a dangling link is still something.
    if (lstat(path.c_str(), &status) != 0) return "nothing";
    if (S_ISLNK(status.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISFIFO(status.st_mode)) return "fifo";
    if (S_ISCHR(status.st_mode))
        return "char device " + std::to_string(major(status.st_rdev)) + "," + std::to_string(minor(status.st_rdev));
    if (S_ISDIR(status.st_mode)) return "folder";
    // The content is part of the answer, so a before and after comparison also catches changed
    // bytes. FIFOs and character devices are answered above because reading one could block or
    // never end.
    return "file " + readAll(path);
}

TEST(Paths, FollowHomeAndTheXdgFolders) {
    TempHome home;
    EXPECT_EQ(Paths::home(), home.str());
    EXPECT_EQ(Paths::supportDir(), home.str() + "/.local/share/Zarvo");
    EXPECT_EQ(Paths::configDir(), home.str() + "/.config/Zarvo");
    {
        // An unset variable and a relative path both count as no setting, so the folders under the
        // home folder are used as before.
        ScopedEnv data("XDG_DATA_HOME", std::nullopt), config("XDG_CONFIG_HOME", "relative/ignored");
        EXPECT_EQ(Paths::supportDir(), home.str() + "/.local/share/Zarvo");
        EXPECT_EQ(Paths::configDir(), home.str() + "/.config/Zarvo");
    }
    {
        ScopedEnv noHome("HOME", std::nullopt);
        EXPECT_FALSE(Paths::home().empty()) << "falls back to the password database";
    }
}

TEST(Paths, SupportFolderIsCreatedPrivate) {
    TempHome home;
    ASSERT_TRUE(Paths::createSupportDir());
    EXPECT_TRUE(fs::is_directory(Paths::supportDir()));
    // The exact mode is checked: nobody but the owner may list, enter or write the folder.
    EXPECT_EQ(modeOf(Paths::supportDir()), 0700u);
    EXPECT_TRUE(Paths::createSupportDir()) << "an existing folder is fine";
}

TEST(Paths, OldSupportFolderIsMovedOnlyWhenTheNewOneIsMissing) {
    TempHome home;
    const fs::path share = home.dir() / ".local/share";
    writeFile(share / "Tovrick/index.bin", "old");
    // Asking for the path is what moves the old folder: this call renames it, and the checks below
    // find its content under the new name.
    EXPECT_EQ(Paths::supportDir(), (share / "Zarvo").string());
    EXPECT_EQ(readAll(share / "Zarvo/index.bin"), "old");
    EXPECT_FALSE(fs::exists(share / "Tovrick"));

    writeFile(share / "Tovrick/index.bin", "older");
    // With both folders present nothing is moved or merged, so each keeps its own content.
    EXPECT_EQ(Paths::supportDir(), (share / "Zarvo").string());
    EXPECT_EQ(readAll(share / "Zarvo/index.bin"), "old");
    EXPECT_EQ(readAll(share / "Tovrick/index.bin"), "older") << "left alone when both exist";

    // Only a folder of the old name is the old support folder.
    fs::remove_all(share);
    fs::create_directories(share);
    ASSERT_EQ(mkfifo((share / "Tovrick").c_str(), 0600), 0);
    EXPECT_EQ(Paths::supportDir(), (share / "Zarvo").string());
    EXPECT_TRUE(fs::is_fifo(share / "Tovrick"));
    // symlink_status would report even a dangling link as existing, so this shows that nothing at
    // all was put under the new name, and that asking for the path does not create the folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(share / "Zarvo")));
}

// What another user may have made of the support folder, before the program or since it started:
// only a folder of the user's that no one else may write holds the program's files, whoever made
// the link that leads to it.
TEST(Paths, OnlyTheUsersOwnFolderClosedToOthersIsUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    TempHome home;
    const fs::path support = Paths::supportDir(), elsewhere = home.dir() / "elsewhere";
    constexpr uid_t otherUser = 65534;
    // The mode is set with chmod after the folder is made, because the mode a new folder gets is
    // cut by the umask, and 0770 or 0777 would not come out as written.
    const auto folder = [](const fs::path& path, uid_t owner, mode_t mode) {
        fs::create_directories(path);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        std::optional<std::string> problem;  // after the folder's name
    } cases[] = {
        {"not there yet", [] {}, std::nullopt},
        {"the user's, open to read", [&] { folder(support, 0, 0755); }, std::nullopt},
        {"the user's, that the group may write", [&] { folder(support, 0, 0770); }, "can be written by other users"},
        {"the user's, that anyone may write", [&] { folder(support, 0, 0777); }, "can be written by other users"},
        {"another user's, open to all", [&] { folder(support, otherUser, 0777); }, "belongs to another user"},
        {"another user's, private", [&] { folder(support, otherUser, 0700); }, "belongs to another user"},
        {"a link to another user's folder",
         [&] {
             folder(elsewhere, otherUser, 0755);
             // The clean-up before a case removes the support folder but not its parent, and the
             // earliest cases may not have made one; the link needs it to exist.
             fs::create_directories(support.parent_path());
             fs::create_directory_symlink(elsewhere, support);
         },
         "belongs to another user"},
        {"a link to a folder of the user's",
         [&] {
             folder(elsewhere, 0, 0700);
             fs::create_directories(support.parent_path());
             fs::create_directory_symlink(elsewhere, support);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Where the last case left a link, this removes the link and not the folder behind it, so
        // that folder is cleared on its own.
        fs::remove_all(support);
        fs::remove_all(elsewhere);
        c.make();
        // The whole sentence is compared. A folder of another user's with mode 0777 breaks both
        // rules, and ownership is the one reported.
        const std::string told = c.problem ? "the support folder " + support.string() + " " + *c.problem : done;
        EXPECT_EQ(outcomeOf(Paths::checkOwnFolders(/*makeMissing=*/false)), told);
        // What each save asks before it writes there.
        EXPECT_EQ(outcomeOf(Paths::supportDirReady()), told);
    }
}

// The user's folders as the desktop names them in user-dirs.dirs, with the English default whenever
// the file does not name a folder that exists.
TEST(Paths, UserFoldersFollowUserDirsDirs) {
    TempHome home;
    // Unset, so that a value inherited from the surrounding environment cannot sway the result.
    ScopedEnv noOtherHome("TOVRICK_HOME", std::nullopt);
    for (const char* folder : {"T\u00E9l\u00E9chargements", "Bureau", "Mes \"papiers\"", "elsewhere/Downloads"})
        fs::create_directories(home.dir() / folder);
    const std::string french = home.str() + "/T\u00E9l\u00E9chargements";
    // This folder is never created, so the default is answered whether or not it exists; only a
    // folder named in the file has to exist.
    const std::string english = home.str() + "/Downloads";
    struct Case {
        std::optional<std::string> dirs;  // none: no user-dirs.dirs
        std::string downloads;
    };
    // The accepted lines cover comments, CRLF endings, blanks around the equals sign, a trailing
    // slash, escaped quotes, a missing last newline and two lines for one key, where the second
    // gives the folder. Among the refused ones, $HOMEWORK must not be read as $HOME followed by
    // more text, an unclosed quote spoils its line, and a longer key such as XDG_DOWNLOAD_DIRS is
    // a different key.
    const std::vector<Case> cases = {
        {std::nullopt, english},
        {"XDG_DOWNLOAD_DIR=\"$HOME/T\u00E9l\u00E9chargements\"\n", french},
        {"# written by xdg-user-dirs-update\r\n  XDG_DOWNLOAD_DIR = \"$HOME/T\u00E9l\u00E9chargements/\"\r\n", french},
        {"XDG_DOWNLOAD_DIR=\"" + home.str() + "/elsewhere/Downloads\"", home.str() + "/elsewhere/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DOWNLOAD_DIR=\"$HOME/T\u00E9l\u00E9chargements\"\n", french},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Mes \\\"papiers\\\"\"\n", home.str() + "/Mes \"papiers\""},
        // A folder that is missing, turned off (the home folder itself) or not a path: the default.
        {"XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n", english},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", english},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", english},
        {"XDG_DOWNLOAD_DIR=\"Downloads-relative\"\n", english},
        {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/T\u00E9l\u00E9chargements\"\n", english},
        {"XDG_DOWNLOAD_DIR=\"$HOME/T\u00E9l\u00E9chargements\n", english},
        {"XDG_DOWNLOAD_DIRS=\"$HOME/T\u00E9l\u00E9chargements\"\n", english},
        {"# XDG_DOWNLOAD_DIR=\"$HOME/T\u00E9l\u00E9chargements\"\n", english},
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", english},
    };
    const fs::path dirs = home.dir() / ".config/user-dirs.dirs";
    for (const Case& c : cases) {
        // Each case starts without the file, so the case that has none does not depend on its
        // place in the table.
        fs::remove(dirs);
        if (c.dirs) writeFile(dirs, *c.dirs);
        EXPECT_EQ(Paths::userFolder(Paths::UserFolder::download), c.downloads) << c.dirs.value_or("no file");
    }
    writeFile(dirs, "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_MUSIC_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ(Paths::userFolder(Paths::UserFolder::desktop), home.str() + "/Bureau");
    // The music folder is named but does not exist, and the videos folder is not named at all;
    // both give the default.
    EXPECT_EQ(Paths::userFolder(Paths::UserFolder::music), home.str() + "/Music");
    EXPECT_EQ(Paths::userFolder(Paths::UserFolder::videos), home.str() + "/Videos");
}

// A FIFO, a folder or a runaway file in place of user-dirs.dirs gives the defaults, without waiting.
TEST(Paths, UserFoldersWithoutAReadableUserDirsDirsAreTheDefaults) {
    TempHome home;
    ScopedEnv noOtherHome("TOVRICK_HOME", std::nullopt);
    // The folder exists, so in the oversized case below the line naming it would be honoured if
    // the file were read at all.
    fs::create_directories(home.dir() / "Bureau");
    const fs::path dirs = home.dir() / ".config/user-dirs.dirs";
    fs::create_directories(dirs.parent_path());
    const std::vector<std::function<void()>> makers = {
        [&] { ASSERT_EQ(mkfifo(dirs.c_str(), 0600), 0); },
        [&] { fs::create_directory(dirs); },
        [&] {
            writeFile(dirs, "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
            // Grows the file to 1 MiB behind one valid line. The default is expected, so the file
            // is refused as a whole and not read up to some limit.
            fs::resize_file(dirs, 1u << 20);
        },
    };
    for (const auto& make : makers) {
        fs::remove_all(dirs);
        make();
        EXPECT_EQ(Paths::userFolder(Paths::UserFolder::desktop), home.str() + "/Desktop");
    }
}

TEST(AtomicFile, ReplacesWholeFilesWithTheGivenModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "index.bin";
    ASSERT_TRUE(AtomicFile::write(target, "first"));
    ASSERT_TRUE(AtomicFile::write(target, "second, longer"));
    EXPECT_EQ(readAll(target), "second, longer");
    EXPECT_EQ(modeOf(target), 0600u);
    ASSERT_TRUE(AtomicFile::write(dir / "shared.json", "{}", 0644));
    EXPECT_EQ(modeOf(dir / "shared.json"), 0644u);
    // Exactly the two written files are there; a temporary file left behind by any of the three
    // writes would make it more.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Content in pieces, small and large enough to be written by several threads at once, each
// stretch ending inside a piece or between two: the file holds the pieces back to back.
TEST(AtomicFile, PiecesAreWrittenBackToBack) {
    TempDir dir;
    const fs::path target = dir / "pieces.bin";
    // The first round has pieces of 10 to 31686 bytes, the second of 7 MiB and a little more, some
    // 35 MiB together. The odd step of 7919 bytes keeps the boundaries between pieces off round
    // offsets.
    for (const size_t large : {size_t{10}, size_t{7} << 20}) {
        std::vector<std::string> texts;
        for (int i = 0; i < 5; ++i)
            texts.push_back(std::string(large + static_cast<size_t>(i) * 7919, static_cast<char>('a' + i)));
        // An empty piece in the middle must add nothing and shift nothing. It goes in before the
        // views are made, since inserting moves the strings and would leave views pointing at old
        // storage.
        texts.insert(texts.begin() + 2, "");
        const std::vector<std::string_view> pieces(texts.begin(), texts.end());
        ASSERT_TRUE(AtomicFile::write(target, pieces));
        std::string expected;
        for (const std::string& text : texts) expected += text;
        // Compared inside EXPECT_TRUE so that a failure does not print tens of megabytes.
        EXPECT_TRUE(readAll(target) == expected) << large;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailureLeavesTheOldFileAlone) {
    TempDir dir;
    EXPECT_FALSE(AtomicFile::write(dir / "missing/folder/file", "x"));
    // errno has to be read straight after the failed call, before another call can change it.
    EXPECT_EQ(errno, ENOENT);
    const fs::path target = dir / "file";
    ASSERT_TRUE(AtomicFile::write(target, "kept"));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(AtomicFile::write(dir / "folder", "x")) << "cannot rename a file over a folder";
    EXPECT_EQ(errno, EISDIR) << "the reason survives the clean-up";
    EXPECT_EQ(readAll(target), "kept");
    // The kept file and the folder, and no temporary file from the write that failed at its last
    // step.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A file that is the program's own: a link put in its place is replaced by the file, and what it
// leads to, or would make, is left as it was; the temporary file lies beside the link.
TEST(AtomicFile, ALinkAtAFileOfTheProgramsOwnIsReplacedNeverWrittenThrough) {
    TempDir dir;
    const fs::path own = dir / "own", other = dir / "other", file = own / "index.bin";
    const struct {
        const char* what;
        fs::path target;
        // The last case has no target besides the link itself. A write that tried to follow it
        // would fail with too many levels of links, so success shows that the link is not
        // followed.
        std::function<void()> make;
    } cases[] = {
        {"a link to a file", other / "notes.txt", [&] { writeFile(other / "notes.txt", "my notes"); }},
        {"a link to nothing", other / "made-by-link", [] {}},
        {"a link to a folder", other / "folder", [&] { fs::create_directory(other / "folder"); }},
        {"a link to itself", file, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(own);
        fs::remove_all(other);
        fs::create_directories(own);
        fs::create_directories(other);
        c.make();
        fs::create_symlink(c.target, file);
        // For a link to nothing this is "nothing", so the comparison after the write also shows
        // that no file was made at the far end.
        const std::string before = standing(c.target);
        const auto othersFiles = std::distance(fs::directory_iterator(other), fs::directory_iterator());
        ASSERT_TRUE(AtomicFile::write(file, "index", 0600, AtomicFile::Links::replaced));
        EXPECT_EQ(standing(file), "file index");
        EXPECT_EQ(modeOf(file), 0600u);
        // In the circular case the target is the settled file itself, which has rightly changed,
        // so there is nothing to compare.
        if (c.target != file) {
            EXPECT_EQ(standing(c.target), before);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1);
        // The count in the other folder shows that no temporary file stayed there either.
        EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), othersFiles);
    }
}

TEST(AtomicFile, RemovesTemporaryFilesLeftByEndedWritesOnlyWhateverTheirAge) {
    TempDir dir;
    writeFile(dir / "target", "kept");
    // A name counts only with something before ".tmp-" and exactly six letters or digits after it,
    // up to the end: five characters, a dash among them or a further suffix spare the file. For
    // names that count, the lock alone decides, and the age makes no difference either way.
    const struct {
        const char* name;
        bool old;  // last written to two minutes ago
        bool held;  // locked, as by a write still running
        bool removed;
    } cases[] = {
        {"index.bin.tmp-a1B2c3", true, false, true},  {"settings.json.tmp-Zz9Yy8", true, false, true},
        {"index.bin.tmp-d4E5f6", false, false, true}, {"index.bin.tmp-g7H8i9", true, true, false},
        {"index.bin.tmp-j0K1l2", false, true, false}, {"index.bin", true, false, false},
        {"index.bin.tmp-a1B2c", true, false, false},  {"index.bin.tmp-a1B2c3.old", true, false, false},
        {"index.bin.tmp-a1-2c3", true, false, false}, {".tmp-a1B2c3", true, false, false},
    };
    std::vector<int> locks;
    for (const auto& c : cases) {
        writeFile(dir / c.name, "copy");
        if (c.old) fs::last_write_time(dir / c.name, fs::file_time_type::clock::now() - std::chrono::minutes(2));
        if (!c.held) continue;
        // An flock belongs to the open file and not to the process, so this lock blocks another
        // open of the same file in this process just as a foreign writer's would. The descriptors
        // stay open until the checks are done, as closing one lets its lock go.
        locks.push_back(::open((dir / c.name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
    }
    // Named like one, but a folder, and a link whose target must stay.
    fs::create_directory(dir / "old.tmp-Folder");
    // Both names fit the pattern, with six letters after the prefix, so only their type spares
    // them.
    fs::create_symlink(dir / "target", dir / "link.tmp-Linked");
    for (const char* name : {"old.tmp-Folder", "link.tmp-Linked"})
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::minutes(2));

    AtomicFile::removeAbandoned(dir.str());
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(dir / c.name), c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / "old.tmp-Folder"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.tmp-Linked"));
    EXPECT_EQ(readAll(dir / "target"), "kept");
    for (int fd : locks) ::close(fd);
    // A folder that does not exist is no error: the call has to return without throwing.
    AtomicFile::removeAbandoned(dir.str() + "/missing");
}

// A start that clears the folder while another process writes there takes none of its files.
TEST(AtomicFile, WritesSucceedWhileTheFolderIsClearedBesideThem) {
    TempDir dir;
    const std::string target = dir / "index.bin";
    std::atomic<bool> writing{true};
    // Clears the folder over and over during the writes. A pass that took a temporary file between
    // its creation and its rename would make that write fail.
    std::thread clearing([&] {
        while (writing) AtomicFile::removeAbandoned(dir.str());
    });
    int failed = 0;
    for (int round = 0; round < 300; ++round)
        if (!AtomicFile::write(target, "round " + std::to_string(round))) ++failed;
    // Must come before the join, as the other thread loops until it sees the flag change.
    writing = false;
    clearing.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(readAll(target), "round 299");
}

TEST(Settings, TypedValuesRoundTripAndUnsetValuesReadAsDefaults) {
    TempHome home;
    Settings& settings = Settings::d();
    EXPECT_FALSE(settings.getBool("indexSystem"));
    EXPECT_EQ(settings.getInt("hotKeyCode"), 0);
    EXPECT_FALSE(settings.stringValue("aiModel"));
    EXPECT_TRUE(settings.getStringList("excludedFolders").empty());

    settings.setBool("indexSystem", true);
    settings.setInt("hotKeyCode", 49);
    settings.setString("aiModel", "apple");
    settings.setStringList("excludedFolders", {"/a", "/b c"});
    EXPECT_TRUE(settings.getBool("indexSystem"));
    EXPECT_EQ(settings.getInt("hotKeyCode"), 49);
    EXPECT_EQ(settings.stringValue("aiModel"), "apple");
    EXPECT_EQ(settings.getStringList("excludedFolders"), (std::vector<std::string>{"/a", "/b c"}));

    // Removing a key that was never set must do no harm, and removing one that was set must leave
    // the others alone, as the check of indexSystem shows.
    settings.remove("onboardingPage");
    settings.remove("aiModel");
    EXPECT_FALSE(settings.stringValue("aiModel"));
    EXPECT_TRUE(settings.getBool("indexSystem"));
    EXPECT_EQ(modeOf(Settings::filePath()), 0600u);
}

TEST(Settings, AValueOfAnotherTypeReadsAsMissing) {
    TempHome home;
    writeFile(Settings::filePath(), R"({"b": 1, "i": "49", "f": 1.5, "s": true, "l": ["x", 2], "n": null,
                                       "big": 18446744073709551615, "neg": -3, "ok": ["x"]})");
    Settings& settings = Settings::d();
    EXPECT_FALSE(settings.boolValue("b"));
    EXPECT_FALSE(settings.intValue("i"));
    EXPECT_FALSE(settings.intValue("f"));
    EXPECT_FALSE(settings.stringValue("s"));
    // One element of the wrong type makes the whole list missing; the strings in it are not
    // returned on their own.
    EXPECT_FALSE(settings.stringListValue("l"));
    EXPECT_FALSE(settings.stringValue("n"));
    // The value is 2^64 - 1, beyond a signed 64-bit integer. It has to read as missing, not wrap
    // round to -1.
    EXPECT_FALSE(settings.intValue("big"));
    EXPECT_EQ(settings.intValue("neg"), -3);
    EXPECT_EQ(settings.stringListValue("ok"), std::vector<std::string>{"x"});
}

TEST(Settings, AChangeByAnotherWriterIsSeenAtTheNextRead) {
    TempHome home;
    Settings& settings = Settings::d();
    settings.setBool("aiSearch", false);
    EXPECT_FALSE(settings.getBool("aiSearch"));
    // Written past the settings object, as another process would. Both the changed value and the
    // new key must show without any call to reload.
    writeFile(Settings::filePath(), R"({"aiSearch": true, "myWords": "hund = dog"})");
    EXPECT_TRUE(settings.getBool("aiSearch"));
    EXPECT_EQ(Settings::myWords(), "hund = dog");
}

// The copies a write has set aside, by name, each with its bytes (or "folder", "fifo", or only the
// size of a large file).
std::map<std::string, std::string> keptCopies() {
    std::map<std::string, std::string> kept;
    const fs::path settings = Settings::filePath();
    for (const auto& entry : fs::directory_iterator(settings.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(settings.filename().string() + ".damaged-")) continue;
        // Folders and FIFOs are told apart before anything is read, as reading a FIFO would block.
        // Above 65536 bytes only the size is noted, which keeps failure messages short.
        if (entry.is_directory()) kept[name] = "folder";
        else if (entry.is_fifo()) kept[name] = "fifo";
        else if (entry.file_size() > 65'536) kept[name] = std::to_string(entry.file_size()) + " bytes";
        else kept[name] = readAll(entry.path());
    }
    return kept;
}

// Drops the names, which the tests do not predict. The order is that of the names, not of the
// writes, so a test that expects several copies has to sort them.
std::vector<std::string> values(const std::map<std::string, std::string>& kept) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : kept) out.push_back(bytes);
    return out;
}

TEST(Settings, ADamagedOrForeignFileReadsAsEmpty) {
    TempHome home;
    Settings& settings = Settings::d();
    // JSON cut off in the middle of a value. None of it is used, and the read gives the default
    // instead of an error.
    writeFile(Settings::filePath(), "{\"aiSearch\": tru");
    EXPECT_FALSE(settings.getBool("aiSearch"));
    fs::remove(Settings::filePath());
    fs::create_directory(Settings::filePath());  // a folder where the file should be
    EXPECT_FALSE(settings.getBool("noFinderScope"));
    fs::remove(Settings::filePath());
    ASSERT_EQ(mkfifo(Settings::filePath().c_str(), 0600), 0);  // a FIFO must not hang the read
    EXPECT_FALSE(settings.getBool("noFinderScope"));
}

// Settings worth keeping, and the same cut short.
const std::string cutShort = R"({"excludedFolders": ["/home/ann/private"], "myWords": "hund = dog")";
// The closing brace is all that the cut text lacks, so the two differ by one byte and only this
// one parses.
const std::string excluded = cutShort + "}";

// The settings above with a key of another program holding arrays `depth` deep.
std::string withNestedKey(size_t depth) {
    // The cut text is still an open object, so another key can be appended to it. A depth of 2
    // gives "other": [[]].
    return cutShort + R"(, "other": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(Settings, DeeplyNestedValuesMakeTheFileDamagedAndNeverCrashAReader) {
    TempHome home;
    Settings& settings = Settings::d();
    // A parser that called itself once for each level would need 150,000 nested calls here and
    // could run out of stack.
    writeFile(Settings::filePath(), withNestedKey(150'000));
    // These keys stand before the deep one, yet they read as missing: the file is damaged as a
    // whole and not used up to the point of trouble.
    EXPECT_EQ(settings.getStringList("excludedFolders"), std::vector<std::string>{});
    EXPECT_EQ(settings.stringValue("myWords"), std::nullopt);
    // Nesting any program of ours could mean is read as it stands.
    writeFile(Settings::filePath(), withNestedKey(20));
    EXPECT_EQ(settings.getStringList("excludedFolders"), std::vector<std::string>{"/home/ann/private"});
    // The write keeps the other keys, so moderate nesting is not taken for damage on this path
    // either.
    settings.setBool("noFinderScope", true);
    EXPECT_EQ(settings.stringValue("myWords"), "hund = dog");
}

struct UnreadableCase {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string kept;  // what the kept copy holds
    // GoogleTest finds this by name and prints the case's label; without it, it would print the
    // raw bytes of the struct.
    friend void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.what; }
};

class UnreadableSettings : public testing::TestWithParam<UnreadableCase> {};

// Whatever regular file sits where the settings should be, the first write keeps it, and then writes.
TEST_P(UnreadableSettings, AreSetAsideBeforeTheFirstWrite) {
    TempHome home;
    const fs::path path = Settings::filePath();
    fs::create_directories(path.parent_path());
    GetParam().make(path);
    Settings::d().setBool("noFinderScope", true);
    // symlink_status does not follow links, so what stands there now must itself be a regular
    // file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_TRUE(Settings::d().getBool("noFinderScope"));
    // Exactly one copy is expected, with the old content whole, after a single write.
    EXPECT_EQ(values(keptCopies()), std::vector<std::string>{GetParam().kept});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UnreadableSettings,
    testing::Values(UnreadableCase{"damaged", [](const fs::path& p) { writeFile(p, cutShort); }, cutShort},
                    UnreadableCase{"not an object", [](const fs::path& p) { writeFile(p, "[\"/home\"]"); },
                                   "[\"/home\"]"},
                    UnreadableCase{"over the size cap",
                                   [](const fs::path& p) {
                                       writeFile(p, cutShort);
                                       // 16777217 bytes, one more than 16 MiB. The kept copy must
                                       // have that full length, so it is not cut to what a reader
                                       // would accept.
                                       fs::resize_file(p, (16u << 20) + 1);
                                   },
                                   "16777217 bytes"},
                    UnreadableCase{"nested too deeply", [](const fs::path& p) { writeFile(p, withNestedKey(150'000)); },
                                   std::to_string(withNestedKey(150'000).size()) + " bytes"}),
    [](const auto& caseInfo) {
        // GoogleTest takes only letters, digits and underscores in the names of parameterized
        // tests, hence the replaced blanks.
        std::string name = caseInfo.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(Settings, EveryDamageKeepsItsOwnCopyEvenWithinOneSecond) {
    TempHome home;
    const std::vector<std::string> damages = {"{\"first\": ", "{\"second\": ", "[3]"};
    for (const std::string& damage : damages) {
        // Damages again the good file that the last round's write left. The rounds follow each
        // other at once, so copies named by the second alone would collide and overwrite one
        // another.
        writeFile(Settings::filePath(), damage);
        Settings::d().setBool("noFinderScope", true);
    }
    std::vector<std::string> kept = values(keptCopies());
    // In byte order "[" comes before "{", which puts the last damage first in the expected list.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"[3]", "{\"first\": ", "{\"second\": "}));
}

// Runs one settings write in a child that may not read the settings file: as root it becomes
// nobody, otherwise the file's mode alone keeps it out. Answers what the child said on stderr.
std::string writeAsAnotherUser(const fs::path& stderrFile) {
    const pid_t pid = test::forkFlushed();
    if (pid == 0) {
        // Opened while the child still has its first identity, as the later one may not be allowed
        // to create files in the home folder.
        const int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(3);
        // Groups go first and the user last: once the user id is given up, the process may no
        // longer change its groups. Exit codes 3 and 4 tell which step failed.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(4);
        Settings::d().setBool("noFinderScope", true);
        // _exit leaves without running the exit handlers and buffered output copied from the
        // parent, so the child does not act as a second test runner.
        _exit(0);
    }
    int status = 0;
    // Waits for the child to end before its stderr file is read, so the text is complete.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return readAll(stderrFile);
}

// A settings file of mode 0 in a folder of the given mode that belongs to the writer of
// writeAsAnotherUser, reachable and lockable by anyone.
void lockedAwaySettings(const TempHome& home, fs::perms folderMode) {
    const fs::path path = Settings::filePath();
    writeFile(path, excluded);
    // Made in advance and opened to everyone, because in a folder without write permission the
    // child could not create a lock file, and the save would fail for another reason than the one
    // tested.
    writeFile(path.string() + ".lock", "");
    fs::permissions(path.string() + ".lock", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::group_write | fs::perms::others_read |
                                                 fs::perms::others_write);
    fs::permissions(path, fs::perms::none);
    // Opens the way for another user: every folder from the one above the settings folder up to
    // the temporary home itself becomes readable and enterable. The loop ends at the folder that
    // holds the home, which is left alone.
    for (fs::path folder = path.parent_path().parent_path(); folder != home.dir().path().parent_path();
         folder = folder.parent_path())
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(path.parent_path(), folderMode);
    if (geteuid() == 0) {
        // As root the child becomes another user, who must own the folder for its owner bits to
        // apply. Otherwise the child runs as the present user, who owns it already.
        ASSERT_EQ(chown(path.parent_path().c_str(), 65534, 65534), 0);
    }
}

TEST(Settings, AFileTheWriterMayNotReadIsSetAside) {
    TempHome home;
    // Renaming a file takes write permission on its folder and none on the file, so the unreadable
    // file can still be moved aside.
    lockedAwaySettings(home, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(writeAsAnotherUser(home.dir() / "stderr"), "");
    EXPECT_TRUE(Settings::d().getBool("noFinderScope"));
    const auto kept = keptCopies();
    ASSERT_EQ(kept.size(), 1u);
    // The copy kept the mode 0 of the original, so its owner has to be let in before the bytes can
    // be compared.
    fs::permissions(fs::path(Settings::filePath()).parent_path() / kept.begin()->first, fs::perms::owner_read);
    EXPECT_EQ(values(keptCopies()), std::vector<std::string>{excluded});
}

TEST(Settings, AFileThatCanBeNeitherReadNorSetAsideIsNotWrittenAndTheWriterSaysWhy) {
    TempHome home;
    // Without write permission on the folder the file can be neither read nor renamed. Writing
    // anyway would lose settings nobody could look at, so the save has to be given up.
    lockedAwaySettings(home, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string said = writeAsAnotherUser(home.dir() / "stderr");
    EXPECT_NE(said.find("settings not saved: " + Settings::filePath() + " cannot be read (Permission denied)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("cannot be set aside (Permission denied)"), std::string::npos) << said;
    // Gives the owner back access to the folder and the file, so that the content can be compared
    // and the temporary home removed. The substring up to the last slash is the settings folder.
    fs::permissions(Settings::filePath().substr(0, Settings::filePath().rfind('/')), fs::perms::owner_all);
    fs::permissions(Settings::filePath(), fs::perms::owner_all);
    EXPECT_EQ(readAll(Settings::filePath()), excluded);
    EXPECT_TRUE(keptCopies().empty());
}

TEST(Settings, ALinkThatLeadsInACircleIsNotReplaced) {
    TempHome home;
    const fs::path path = Settings::filePath();
    fs::create_directories(path.parent_path());
    // The target is relative to the link's own folder, so the link names itself and no file can be
    // reached through it.
    fs::create_symlink("settings.json", path);
    testing::internal::CaptureStderr();
    Settings::d().setBool("noFinderScope", true);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("settings not saved: " + path.string() + " is a symbolic link"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_symlink(path));
}

struct LinkCase {
    const char* what;
    // Links are made in the listed order. A target that starts with "/" is put below the home
    // folder; any other is used as it stands, relative to the folder of its link.
    std::vector<std::pair<std::string, std::string>> links;  // link, target, both below the home folder
    bool targetExists;
    friend void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.what; }
};

class LinkedSettings : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkedSettings, AreWrittenAtTheTargetAndStayLinks) {
    TempHome home;
    const fs::path dotfiles = home.dir() / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(fs::path(Settings::filePath()).parent_path());
    const fs::path target = dotfiles / "zarvo.json";
    if (GetParam().targetExists) writeFile(target, R"({"excludedFolders": ["/home/ann/private"]})");
    for (const auto& [link, to] : GetParam().links) {
        // The temporary home's path is not known when the table is built, so
        // "/dotfiles/zarvo.json" gets it in front here. "../../dotfiles/zarvo.json" needs nothing:
        // from .config/Zarvo it leads up to the home folder and down again.
        const std::string resolved = to.starts_with("/") ? home.str() + to : to;
        fs::create_symlink(resolved, home.dir() / link);
    }

    Settings::d().setBool("noFinderScope", true);
    EXPECT_TRUE(Settings::d().getBool("noFinderScope"));
    // In the chain both links are checked, so the write must go to the end of the chain and not
    // replace the link in the middle.
    for (const auto& [link, to] : GetParam().links) EXPECT_TRUE(fs::is_symlink(home.dir() / link)) << link;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    const std::string written = readAll(target);
    EXPECT_NE(written.find("noFinderScope"), std::string::npos) << written;
    // An existing target keeps its old key beside the new one, which shows that the write read
    // through the link first; a dangling link has no old key to keep.
    EXPECT_EQ(written.find("private") != std::string::npos, GetParam().targetExists) << written;
    // Looks both beside the link and beside the target, since a temporary file could have been
    // left in either folder.
    for (const fs::path& folder : {dotfiles, fs::path(Settings::filePath()).parent_path()})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LinkedSettings,
    testing::Values(LinkCase{"relative", {{".config/Zarvo/settings.json", "../../dotfiles/zarvo.json"}}, true},
                    LinkCase{"absolute", {{".config/Zarvo/settings.json", "/dotfiles/zarvo.json"}}, true},
                    LinkCase{"chain",
                             {{"dotfiles/current.json", "zarvo.json"},
                              {".config/Zarvo/settings.json", "/dotfiles/current.json"}},
                             true},
                    LinkCase{"dangling", {{".config/Zarvo/settings.json", "../../dotfiles/zarvo.json"}}, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// What can stand at the settings file's place, made below `dir` with the settings file at `path`.
// Answers false (with the reason in `skipped`) when this machine cannot make it.
struct PlaceCase {
    const char* what;
    std::function<bool(const fs::path& dir, const fs::path& path, std::string& skipped)> make;
    // Empty when the settings path holds the thing itself and not a link.
    fs::path target;  // below dir: what the settings file is or leads to
    std::string read;  // what a reader finds under "myWords" before the save
    bool saved;  // whether the save lands, at the target
    std::string said;  // what the saves say, with <path> and <target> standing for the two
    friend void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.what; }
};

class SettingsPlace : public testing::TestWithParam<PlaceCase> {};

// Every file below `dir` whose name tells of a copy set aside or a write left behind.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> found;
    // The recursive iterator does not follow links to folders, so the search stays below the given
    // folder.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".damaged-") != std::string::npos || name.find(".tmp-") != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

// A settings folder that another user made, or that others may write in: a write goes nowhere,
// not even through the link planted at settings.json to a file of the user's, and says why.
TEST(Settings, AreNotWrittenIntoAFolderOfAnotherUserOrOneOthersMayWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    TempHome home;
    const fs::path folder = fs::path(Settings::filePath()).parent_path(), notes = home.dir() / "notes.txt";
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
        const char* problem;
    } cases[] = {
        {"another user's", 65534, 0777, "belongs to another user"},
        {"the user's, that anyone may write", 0, 0777, "can be written by other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the planted link and not the notes it leads to; these are written afresh for
        // each case, so one case cannot hide damage done by the one before.
        fs::remove_all(folder);
        writeFile(notes, "my notes");
        fs::create_directories(folder);
        // The target belongs to the user and would accept the write, so only the check of the
        // folder can stop it.
        fs::create_symlink(notes, folder / "settings.json");
        ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        testing::internal::CaptureStderr();
        Settings::d().setBool("noFinderScope", true);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("settings not saved: the folder " + folder.string() + " " + c.problem), std::string::npos)
            << said;
        // The notes must be unchanged byte for byte, and with the next check no copy or temporary
        // file may lie anywhere in the home.
        EXPECT_EQ(standing(notes), "file my notes");
        EXPECT_EQ(leftovers(home.dir().path()), std::vector<std::string>{});
    }
}

// Reads, then saves twice: a file or a link to one is read and written (the link staying a link);
// anything else reads as no settings, is left exactly as it was, and the refusal is said once.
TEST_P(SettingsPlace, IsReadAndSavedOnlyWhenItIsARegularFileOrLeadsToOne) {
    TempHome home;
    const PlaceCase& c = GetParam();
    const fs::path path = Settings::filePath();
    const fs::path places = home.dir() / "places";
    fs::create_directories(path.parent_path());
    fs::create_directories(places);
    std::string skipped;
    // The case for a character device gives up here where the system does not let the test make a
    // device node; the reason goes into the skip message.
    if (!c.make(places, path, skipped)) GTEST_SKIP() << skipped;
    const fs::path target = c.target.empty() ? path : places / c.target;
    // Both are described before the first call, as even a read must not change what stands there.
    const std::string linkBefore = standing(path), targetBefore = standing(target);

    EXPECT_EQ(Settings::d().stringValue("myWords").value_or("(none)"), c.read);
    testing::internal::CaptureStderr();
    Settings::d().setBool("noFinderScope", true);
    // The second save of another key shows two things: a refusal is not said again, and after a
    // save that worked the next one works as well.
    Settings::d().setBool("aiSearch", true);
    const std::string said = testing::internal::GetCapturedStderr();

    std::string expected = c.said;
    // The table cannot know the temporary paths, so the placeholders are filled in here. The inner
    // loop replaces every occurrence of each one.
    for (const auto& [name, value] : {std::pair{"<path>", path.string()}, {"<target>", target.string()}})
        for (size_t at; (at = expected.find(name)) != std::string::npos;) expected.replace(at, strlen(name), value);
    EXPECT_EQ(said, expected);
    EXPECT_EQ(Settings::d().getBool("aiSearch"), c.saved);
    // Without a link the path is the settings file itself, which a save may change, so this
    // comparison applies to links only.
    if (target != path) {
        EXPECT_EQ(standing(path), linkBefore) << "the link stays as it was";
    }
    if (c.saved) {
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        const std::string written = readAll(target);
        EXPECT_NE(written.find("\"noFinderScope\": true"), std::string::npos) << written;
        // The old words must be in the file afterwards exactly when a reader found them before; a
        // file made through a dangling link holds only the new keys.
        EXPECT_EQ(written.find("hund = dog") != std::string::npos, c.read == "hund = dog") << written;
    } else {
        EXPECT_EQ(standing(target), targetBefore) << "never renamed, replaced or written into";
    }
    EXPECT_EQ(leftovers(home.dir().path()), std::vector<std::string>{});
}

const std::string someSettings = R"({"myWords": "hund = dog"})";

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsPlace,
    testing::Values(
        PlaceCase{"regular_file",
                  [](const fs::path&, const fs::path& path, std::string&) {
                      writeFile(path, someSettings);
                      return true;
                  },
                  "", "hund = dog", true, ""},
        PlaceCase{"link_to_a_regular_file",
                  [](const fs::path& dir, const fs::path& path, std::string&) {
                      writeFile(dir / "dotfiles/zarvo.json", someSettings);
                      fs::create_symlink(dir / "dotfiles/zarvo.json", path);
                      return true;
                  },
                  "dotfiles/zarvo.json", "hund = dog", true, ""},
        PlaceCase{"link_to_a_fifo",
                  [](const fs::path& dir, const fs::path& path, std::string&) {
                      // Neither the read nor the saves may open this FIFO and wait, since nothing
                      // ever writes to it.
                      EXPECT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
                      fs::create_symlink(dir / "pipe", path);
                      return true;
                  },
                  "pipe", "(none)", false,
                  "zarvo: settings not saved: <path> (a link to <target>) is not a regular file\n"},
        PlaceCase{"link_to_a_char_device",
                  [](const fs::path& dir, const fs::path& path, std::string& skipped) {
                      // The node of /dev/zero, made here: a replaced one would show.
                      fs::create_directories(dir / "devs");
                      if (mknod((dir / "devs/zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) {
                          // Making device nodes takes a privilege that ordinary users lack, so a
                          // failure here skips the case instead of failing it.
                          skipped = std::string("mknod cannot make a device node here: ") + strerror(errno);
                          return false;
                      }
                      fs::create_symlink(dir / "devs/zero", path);
                      return true;
                  },
                  "devs/zero", "(none)", false,
                  "zarvo: settings not saved: <path> (a link to <target>) is not a regular file\n"},
        PlaceCase{"folder",
                  [](const fs::path&, const fs::path& path, std::string&) {
                      fs::create_directory(path);
                      return true;
                  },
                  "", "(none)", false, "zarvo: settings not saved: <path> is not a regular file\n"},
        // Read as no settings; a save makes the file the link names, so that the link keeps its
        // meaning instead of being replaced by a file.
        PlaceCase{"dangling_link",
                  [](const fs::path& dir, const fs::path& path, std::string&) {
                      fs::create_directories(dir / "dotfiles");
                      // The folder exists and only the file is missing, so a save can create it.
                      // When the folder is missing too, a save fails, as the next test has it.
                      fs::create_symlink(dir / "dotfiles/zarvo.json", path);
                      return true;
                  },
                  "dotfiles/zarvo.json", "(none)", true, ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// A link whose folder is gone cannot be saved through: said once, and the link stays.
TEST(Settings, AFailedWriteIsSaidOnceUntilAWriteSucceeds) {
    TempHome home;
    const fs::path path = Settings::filePath();
    fs::create_directories(path.parent_path());
    const fs::path target = home.dir() / "gone/zarvo.json";
    fs::create_symlink(target, path);
    testing::internal::CaptureStderr();
    // Two saves fail for the same reason and give one line. With the folder made, the third
    // succeeds and clears the memory of the failure, so the last save, failing again after the
    // folder is removed, gives the same line once more.
    Settings::d().setBool("noFinderScope", true);
    Settings::d().setBool("noFinderScope", false);
    fs::create_directories(target.parent_path());
    Settings::d().setBool("aiSearch", true);
    fs::remove_all(target.parent_path());
    Settings::d().setBool("aiSearch", false);
    const std::string line = "zarvo: settings not saved: " + path.string() + " (a link to " + target.string() +
                             ") cannot be written (No such file or directory)\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line) << "once, and again after a write succeeded";
    EXPECT_TRUE(fs::is_symlink(path));
}

// A settings file of megabytes, mostly another program's keys: the program's own are read wherever
// they stand, and a write keeps everything else.
TEST(Settings, ALargeFileGivesTheProgramsOwnKeysAndAWriteKeepsTheRest) {
    TempHome home;
    // One of the program's keys stands at the very start and another behind some two megabytes of
    // foreign ones, so a reader that stopped early would miss the second.
    std::string text = R"({"aiSearch": true, )";
    for (int i = 0; i < 100'000; ++i) text += "\"other" + std::to_string(i) + "\": [" + std::to_string(i) + "], ";
    text += R"("excludedFolders": ["/home/ann/private"], "zz": "last"})";
    ASSERT_GT(text.size(), size_t{1} << 20);
    writeFile(Settings::filePath(), text);
    EXPECT_EQ(Settings::d().boolValue("aiSearch"), true);
    EXPECT_EQ(Settings::d().getStringList("excludedFolders"), std::vector<std::string>{"/home/ann/private"});
    EXPECT_EQ(Settings::d().stringValue("zz"), std::nullopt) << "not one of the program's keys";

    Settings::d().setString("myWords", "hund = dog");
    EXPECT_EQ(Settings::d().stringValue("myWords"), "hund = dog");
    EXPECT_EQ(Settings::d().boolValue("aiSearch"), true);
    const std::string written = readAll(Settings::filePath());
    // The written file is indented by two blanks with each array element on its own line, and the
    // expected text spells that layout out.
    for (const char* kept : {"\"other99999\": [\n    99999\n  ]", "\"zz\": \"last\"", "\"myWords\": \"hund = dog\""})
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
}

TEST(Settings, ConcurrentWritersFromSeveralProcessesKeepEveryKey) {
    TempHome home;
    constexpr int children = 4, keysEach = 15;
    std::vector<pid_t> pids;
    for (int child = 0; child < children; ++child) {
        const pid_t pid = test::forkFlushed();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each call rewrites the whole file, 60 times over the four processes. Without a lock
            // held from reading to writing, one process would put back an older state and drop the
            // keys another had just added.
            for (int i = 0; i < keysEach; ++i)
                Settings::d().setInt("k" + std::to_string(child) + "_" + std::to_string(i), i);
            _exit(0);
        }
        pids.push_back(pid);
    }
    // All children are waited for before the first read, and each must have ended normally.
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int child = 0; child < children; ++child)
        for (int i = 0; i < keysEach; ++i)
            EXPECT_EQ(Settings::d().intValue("k" + std::to_string(child) + "_" + std::to_string(i)), i);
}

TEST(Settings, MyWordsPrefersTheEnvironmentEvenWhenEmpty) {
    TempHome home;
    Settings::d().setString("myWords", "perro = dog");
    EXPECT_EQ(Settings::myWords(), "perro = dog");
    // Set but empty is not the same as unset: it hides the stored words and does not fall back to
    // them.
    ScopedEnv empty("TOVRICK_MY_WORDS", "");
    EXPECT_EQ(Settings::myWords(), "");
}

TEST(Settings, TextThatIsNotUtf8IsStoredRepairedInsteadOfFailing) {
    TempHome home;
    // A lone E9 byte is é in Latin-1 but incomplete in UTF-8. It is stored as EF BF BD, the UTF-8
    // form of U+FFFD, and the text before it is kept.
    Settings::d().setString("lastQuery", "caf\xE9");
    EXPECT_EQ(Settings::d().stringValue("lastQuery"), "caf\xEF\xBF\xBD");
}

// A support folder is claimed by one holder at a time, whatever state it is in, and the claim is
// seen from outside without being taken.
TEST(InstanceLock, OneClaimASupportFolderUntilItsHolderLetsGoWhateverTheFolder) {
    TempDir dir;
    // A regular file where a parent folder would be needed makes "file/Zarvo" impossible to
    // create, even for root.
    writeFile(dir / "file", "");
    fs::create_directories(dir / "kept/Zarvo");
    const struct {
        const char* what;
        fs::path folder;
    } cases[] = {
        {"missing", dir / "made/on/claim"},
        {"below a file, so impossible to make", dir / "file/Zarvo"},
        {"present", dir / "kept/Zarvo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(InstanceLock::isClaimed(c.folder));
        auto first = InstanceLock::claim(c.folder);
        // Claiming succeeds in all three cases, so a folder that cannot be made still lets the
        // program start, with its claim held all the same.
        ASSERT_EQ(first.outcome, InstanceLock::Outcome::held);
        EXPECT_TRUE(InstanceLock::isClaimed(c.folder));
        EXPECT_EQ(InstanceLock::claim(c.folder).outcome, InstanceLock::Outcome::heldElsewhere);
        EXPECT_TRUE(InstanceLock::isClaimed(c.folder)) << "a look does not take the claim";
        // The locks in the result are the claim, and dropping them gives it up, with no separate
        // call to release.
        first.locks.clear();
        EXPECT_FALSE(InstanceLock::isClaimed(c.folder));
        // The result is a temporary that ends with this statement, so this claim does not last
        // into the checks below.
        EXPECT_EQ(InstanceLock::claim(c.folder).outcome, InstanceLock::Outcome::held);
    }
    // The lock files remain after the claims are given up and are open to their owner only. The
    // folder that could not be made has none to check.
    for (const fs::path& lock : {dir / "made/on/claim/instance.lock", dir / "kept/Zarvo/instance.lock"})
        EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << lock;

    // Two names of one folder share one claim; another folder has its own.
    fs::create_directory_symlink(dir / "kept", dir / "linked");
    // Kept in a variable so that the claim is still held when the same folder is claimed under its
    // other name.
    auto held = InstanceLock::claim(dir / "kept/Zarvo");
    EXPECT_EQ(InstanceLock::claim(dir / "linked/Zarvo").outcome, InstanceLock::Outcome::heldElsewhere);
    EXPECT_EQ(InstanceLock::claim(dir / "other").outcome, InstanceLock::Outcome::held);
}

// The claim is the support folder's, whatever the environment says: a start with a runtime folder
// and one without, or with another temporary folder, share it, and neither makes anything there.
TEST(InstanceLock, TheEnvironmentDoesNotSplitTheClaim) {
    TempDir dir;
    const fs::path runtime = dir / "run", temporary = dir / "tmp";
    for (const fs::path& folder : {runtime, temporary}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
    }
    // An optional, so that the variable can be taken back in the middle of the test while the
    // first claim is still held.
    std::optional<ScopedEnv> runtimeVar(std::in_place, "XDG_RUNTIME_DIR", runtime.string());
    auto first = InstanceLock::claim(dir / "Zarvo");
    ASSERT_EQ(first.outcome, InstanceLock::Outcome::held);
    runtimeVar.reset();
    const ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt), elsewhere("TMPDIR", temporary.string());
    // The first claim was made under the other environment. Had the lock's place depended on
    // either variable, this one would be granted.
    EXPECT_EQ(InstanceLock::claim(dir / "Zarvo").outcome, InstanceLock::Outcome::heldElsewhere);
    EXPECT_TRUE(InstanceLock::isClaimed(dir / "Zarvo"));
    EXPECT_TRUE(fs::is_empty(runtime));
    EXPECT_TRUE(fs::is_empty(temporary));
}

}  // namespace
}  // namespace zarvo
