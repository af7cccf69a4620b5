#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::TempHome;
using test::writeFile;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

unsigned modeOf(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

TEST(Paths, FollowHomeAndTheXdgFolders) {
    TempHome home;
    EXPECT_EQ(Paths::home(), home.str());
    EXPECT_EQ(Paths::supportDir(), home.str() + "/.local/share/Zarvo");
    EXPECT_EQ(Paths::configDir(), home.str() + "/.config/Zarvo");
    {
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
    EXPECT_EQ(modeOf(Paths::supportDir()), 0700u);
    EXPECT_TRUE(Paths::createSupportDir()) << "an existing folder is fine";
}

TEST(Paths, OldSupportFolderIsMovedOnlyWhenTheNewOneIsMissing) {
    TempHome home;
    const fs::path share = home.dir() / ".local/share";
    writeFile(share / "Tovrick/index.bin", "old");
    EXPECT_EQ(Paths::supportDir(), (share / "Zarvo").string());
    EXPECT_EQ(readAll(share / "Zarvo/index.bin"), "old");
    EXPECT_FALSE(fs::exists(share / "Tovrick"));

    writeFile(share / "Tovrick/index.bin", "older");
    EXPECT_EQ(Paths::supportDir(), (share / "Zarvo").string());
    EXPECT_EQ(readAll(share / "Zarvo/index.bin"), "old");
    EXPECT_EQ(readAll(share / "Tovrick/index.bin"), "older") << "left alone when both exist";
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
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(AtomicFile, FailureLeavesTheOldFileAlone) {
    TempDir dir;
    EXPECT_FALSE(AtomicFile::write(dir / "missing/folder/file", "x"));
    EXPECT_EQ(errno, ENOENT);
    const fs::path target = dir / "file";
    ASSERT_TRUE(AtomicFile::write(target, "kept"));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(AtomicFile::write(dir / "folder", "x")) << "cannot rename a file over a folder";
    EXPECT_EQ(errno, EISDIR) << "the reason survives the clean-up";
    EXPECT_EQ(readAll(target), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(AtomicFile, RemovesTemporaryFilesLeftByEndedWritesOnly) {
    TempDir dir;
    writeFile(dir / "target", "kept");
    const struct {
        const char* name;
        bool old;       // last written to two minutes ago
        bool held;      // locked, as by a write still running
        bool removed;
    } cases[] = {
        {"index.bin.tmp-a1B2c3", true, false, true},
        {"settings.json.tmp-Zz9Yy8", true, false, true},
        {"index.bin.tmp-d4E5f6", false, false, false},
        {"index.bin.tmp-g7H8i9", true, true, false},
        {"index.bin", true, false, false},
        {"index.bin.tmp-a1B2c", true, false, false},
        {"index.bin.tmp-a1B2c3.old", true, false, false},
        {"index.bin.tmp-a1-2c3", true, false, false},
        {".tmp-a1B2c3", true, false, false},
    };
    std::vector<int> locks;
    for (const auto& c : cases) {
        writeFile(dir / c.name, "copy");
        if (c.old) fs::last_write_time(dir / c.name, fs::file_time_type::clock::now() - std::chrono::minutes(2));
        if (!c.held) continue;
        locks.push_back(::open((dir / c.name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
    }
    // Named like one, but a folder, and a link whose target must stay.
    fs::create_directory(dir / "old.tmp-Folder");
    fs::create_symlink(dir / "target", dir / "link.tmp-Linked");
    for (const char* name : {"old.tmp-Folder", "link.tmp-Linked"})
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::minutes(2));

    AtomicFile::removeAbandoned(dir.str());
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(dir / c.name), c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / "old.tmp-Folder"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.tmp-Linked"));
    EXPECT_EQ(readAll(dir / "target"), "kept");
    for (int fd : locks) ::close(fd);
    AtomicFile::removeAbandoned(dir.str() + "/missing");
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
    EXPECT_FALSE(settings.stringListValue("l"));
    EXPECT_FALSE(settings.stringValue("n"));
    EXPECT_FALSE(settings.intValue("big"));
    EXPECT_EQ(settings.intValue("neg"), -3);
    EXPECT_EQ(settings.stringListValue("ok"), std::vector<std::string>{"x"});
}

TEST(Settings, AChangeByAnotherWriterIsSeenAtTheNextRead) {
    TempHome home;
    Settings& settings = Settings::d();
    settings.setBool("aiSearch", false);
    EXPECT_FALSE(settings.getBool("aiSearch"));
    writeFile(Settings::filePath(), R"({"aiSearch": true, "myWords": "hund = dog"})");
    EXPECT_TRUE(settings.getBool("aiSearch"));
    EXPECT_EQ(Settings::myWords(), "hund = dog");
}

TEST(Settings, ADamagedOrForeignFileReadsAsEmptyAndIsKeptAsideOnWrite) {
    TempHome home;
    Settings& settings = Settings::d();
    writeFile(Settings::filePath(), "{\"aiSearch\": tru");
    EXPECT_FALSE(settings.getBool("aiSearch"));
    settings.setBool("noFinderScope", true);
    EXPECT_TRUE(settings.getBool("noFinderScope"));
    EXPECT_EQ(readAll(Settings::filePath() + ".damaged"), "{\"aiSearch\": tru");

    fs::remove(Settings::filePath());
    fs::create_directory(Settings::filePath());  // a folder where the file should be
    EXPECT_FALSE(settings.getBool("noFinderScope"));
    fs::remove(Settings::filePath());
    ASSERT_EQ(mkfifo(Settings::filePath().c_str(), 0600), 0);  // a FIFO must not hang the read
    EXPECT_FALSE(settings.getBool("noFinderScope"));
}

TEST(Settings, ConcurrentWritersFromSeveralProcessesKeepEveryKey) {
    TempHome home;
    constexpr int children = 4, keysEach = 15;
    std::vector<pid_t> pids;
    for (int child = 0; child < children; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < keysEach; ++i) Settings::d().setInt("k" + std::to_string(child) + "_" + std::to_string(i), i);
            _exit(0);
        }
        pids.push_back(pid);
    }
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
    ScopedEnv empty("TOVRICK_MY_WORDS", "");
    EXPECT_EQ(Settings::myWords(), "");
}

TEST(Settings, TextThatIsNotUtf8IsStoredRepairedInsteadOfFailing) {
    TempHome home;
    Settings::d().setString("lastQuery", "caf\xE9");
    EXPECT_EQ(Settings::d().stringValue("lastQuery"), "caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zarvo
