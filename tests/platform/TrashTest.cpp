#include "platform/Trash.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Descriptors.h"
#include "support/Outcome.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TempHome;
using test::writeFile;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class TrashTest : public ::testing::Test {
protected:
    TempHome home;
    TempDir files;
    test::ScopedEnv zone{"TZ", "UTC"};
    std::string trash() const { return Trash::homeTrash(); }
};

TEST_F(TrashTest, AFileMovesIntoTheHomeTrashWithWhereItCameFrom) {
    const struct {
        std::string name;
        std::string recorded;  // the name as the info file spells it
    } cases[] = {
        {"notes.txt", "notes.txt"},
        {"two words & more.pdf", "two%20words%20%26%20more.pdf"},
        {"caf\xE9.txt", "caf%E9.txt"},  // Latin-1, not UTF-8: kept byte for byte
        {"line\nbreak", "line%0Abreak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded);
        const std::string path = files.str() + "/" + c.name;
        writeFile(path, "contents of " + c.name);

        ASSERT_EQ(outcomeOf(Trash::moveToTrash(path)), done);

        EXPECT_FALSE(exists(path));
        EXPECT_EQ(readAll(trash() + "/files/" + c.name), "contents of " + c.name);
        const std::string info = readAll(trash() + "/info/" + c.name + ".trashinfo");
        const std::regex layout(
            "\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
        std::smatch found;
        ASSERT_TRUE(std::regex_match(info, found, layout)) << info;
        EXPECT_EQ(found[1].str(), files.str() + "/" + c.recorded);
    }
}

TEST_F(TrashTest, ASecondFileOfTheSameNameGetsANameOfItsOwn) {
    writeFile(files / "a/report.pdf", "first");
    writeFile(files / "b/report.pdf", "second");
    ASSERT_EQ(outcomeOf(Trash::moveToTrash((files / "a/report.pdf").string())), done);
    ASSERT_EQ(outcomeOf(Trash::moveToTrash((files / "b/report.pdf").string())), done);
    EXPECT_EQ(readAll(trash() + "/files/report.pdf"), "first");
    EXPECT_EQ(readAll(trash() + "/files/report.pdf.2"), "second");
    EXPECT_NE(readAll(trash() + "/info/report.pdf.2.trashinfo").find("/b/report.pdf\n"), std::string::npos);
}

TEST_F(TrashTest, ANameTooLongForItsInfoFileIsCutShortInTheTrash) {
    // 2 + 126 two-byte characters + ".txt": 258 bytes would not fit; 255 do, and the info file's
    // name adds ten more.
    std::string longName = "ab";
    for (int i = 0; i < 124; ++i) longName += "\xC3\xA9";
    longName += ".txt";
    ASSERT_EQ(longName.size(), 254u);
    for (const std::string folder : {"a", "b"}) {
        SCOPED_TRACE(folder);
        writeFile(files / folder / longName, "from " + folder);
        ASSERT_EQ(outcomeOf(Trash::moveToTrash((files / folder / longName).string())), done);
        EXPECT_FALSE(exists((files / folder / longName).string()));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(trash() + "/files")) names.push_back(entry.path().filename());
    ASSERT_EQ(names.size(), 2u);
    if (names[0].ends_with(".2")) std::swap(names[0], names[1]);
    for (const std::string& name : names) {
        EXPECT_LE(name.size() + sizeof ".trashinfo" - 1, size_t{NAME_MAX}) << name;
        // Cut between characters: what is left of the name is still a prefix of whole characters.
        const std::string stem = name.ends_with(".2") ? name.substr(0, name.size() - 2) : name;
        EXPECT_EQ(longName.compare(0, stem.size(), stem), 0);
        EXPECT_EQ(stem.size() % 2, 0u) << name;
        const std::string info = readAll(trash() + "/info/" + name + ".trashinfo");
        EXPECT_NE(info.find("ab%C3%A9"), std::string::npos) << info;
        EXPECT_NE(info.find("%C3%A9.txt\n"), std::string::npos) << "the whole name is recorded";
    }
    EXPECT_EQ(readAll(trash() + "/files/" + names[0]), "from a");
    EXPECT_EQ(readAll(trash() + "/files/" + names[1]), "from b");
}

TEST_F(TrashTest, AFolderMovesWhole) {
    writeFile(files / "Project/src/main.cpp", "int main() {}");
    ASSERT_EQ(outcomeOf(Trash::moveToTrash((files / "Project").string())), done);
    EXPECT_FALSE(exists((files / "Project").string()));
    EXPECT_EQ(readAll(trash() + "/files/Project/src/main.cpp"), "int main() {}");
}

TEST_F(TrashTest, WhatCannotMoveChangesNothing) {
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {files.str() + "/missing.txt", ENOENT},
        {"relative/name.txt", EINVAL},
        {"/", EINVAL},
        {"", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(outcomeOf(Trash::moveToTrash(c.path)), std::generic_category().message(c.error));
    }
    EXPECT_TRUE(!exists(trash() + "/info") || fs::is_empty(trash() + "/info"));
}

// A file on another device than the home folder is renamed into the trash at the top of its own
// mount: the home trash would need a copy.
TEST_F(TrashTest, AFileOnAnotherDeviceStaysOnItsDevice) {
    struct stat shm {
    }, homeStatus{};
    if (::stat("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0 ||
        ::stat(home.str().c_str(), &homeStatus) != 0 || shm.st_dev == homeStatus.st_dev)
        GTEST_SKIP() << "no writable second device at /dev/shm";
    std::string pattern = "/dev/shm/zarvo-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern, name = fs::path(folder).filename().string() + ".txt";
    const std::string path = folder + "/" + name;
    writeFile(path, "elsewhere");
    const std::string own = "/dev/shm/.Trash-" + std::to_string(::getuid());
    const bool ownExisted = exists(own);

    const auto moved = Trash::moveToTrash(path);

    const bool shared = exists("/dev/shm/.Trash/" + std::to_string(::getuid()) + "/files/" + name);
    const std::string used = shared ? "/dev/shm/.Trash/" + std::to_string(::getuid()) : own;
    EXPECT_EQ(outcomeOf(moved), done);
    EXPECT_EQ(readAll(used + "/files/" + name), "elsewhere");
    const std::string info = readAll(used + "/info/" + name + ".trashinfo");
    // Relative to the top of the mount.
    EXPECT_NE(info.find("\nPath=" + fs::path(folder).filename().string() + "/" + name + "\n"), std::string::npos)
        << info;
    EXPECT_FALSE(exists(trash() + "/files/" + name));

    ::unlink((used + "/files/" + name).c_str());
    ::unlink((used + "/info/" + name + ".trashinfo").c_str());
    if (!ownExisted && !shared) {
        ::rmdir((own + "/files").c_str());
        ::rmdir((own + "/info").c_str());
        ::rmdir(own.c_str());
    }
    ::rmdir(folder.c_str());
}

// Everything below the folder, as "name" lines in order, links shown as "name -> target": what a
// refusal must leave as it found it.
std::string listing(const fs::path& folder) {
    std::vector<std::string> lines;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        std::string line = it->path().lexically_relative(folder).string();
        if (it->is_symlink()) line += " -> " + fs::read_symlink(it->path()).string();
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string& line : lines) joined += line + "\n";
    return joined;
}

// A home trash, or one of its two folders, that is a link is refused by name: a link could lead
// anywhere, and the file stays where it is.
TEST_F(TrashTest, AHomeTrashFolderThatIsALinkIsNamedAndNothingMoves) {
    const struct {
        const char* linked;  // below the home trash; "" the trash itself
    } cases[] = {{""}, {"/files"}, {"/info"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linked);
        fs::remove_all(fs::path(trash()).parent_path());
        TempDir elsewhere;
        fs::create_directories(trash());
        const std::string linkPath = trash() + c.linked;
        if (std::string(c.linked).empty()) fs::remove(trash());
        fs::create_directory_symlink(elsewhere.path(), linkPath);
        writeFile(files / "kept.txt", "kept");
        const std::string before = listing(home.dir().path());

        EXPECT_EQ(outcomeOf(Trash::moveToTrash((files / "kept.txt").string())),
                  "the Trash folder " + linkPath + " is a link");

        EXPECT_EQ(readAll(files / "kept.txt"), "kept");
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
        EXPECT_EQ(listing(home.dir().path()), before) << "nothing is made or left behind";
    }
}

// In a child process, with a tmpfs of its own mounted at `disk` as the top of a shared disk (root's,
// mode 1777): runs `work` there and answers what it told. Nothing when the system gives no mount
// namespace or the test is not root, which is needed to act for another user.
std::optional<std::string> onSharedDisk(const fs::path& disk, const std::function<std::string()>& work) {
    if (::geteuid() != 0) return std::nullopt;
    fs::create_directories(disk);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = test::forkFlushed();
    if (child == 0) {
        ::close(ends[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("zarvo-test", disk.c_str(), "tmpfs", 0, "mode=1777") != 0)
            _exit(77);
        const std::string told = work();
        _exit(writeAll(ends[1], told) ? 0 : 1);
    }
    ::close(ends[1]);
    std::string told;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) told.append(buffer, static_cast<size_t>(got));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed: status " + std::to_string(status);
    return told;
}

size_t countIn(const fs::path& folder) {
    std::error_code ignored;
    size_t count = 0;
    for (auto it = fs::directory_iterator(folder, ignored); it != fs::directory_iterator(); it.increment(ignored))
        ++count;
    return count;
}

// The trashed files of one trash folder, and how many of them have no info file.
std::string trashReport(const fs::path& folder) {
    size_t withoutInfo = 0;
    std::error_code ignored;
    for (auto it = fs::directory_iterator(folder / "files", ignored); it != fs::directory_iterator();
         it.increment(ignored))
        if (!exists((folder / "info" / (it->path().filename().string() + ".trashinfo")).string())) ++withoutInfo;
    return std::to_string(countIn(folder / "files")) + " files, " + std::to_string(countIn(folder / "info")) +
           " info, " + std::to_string(withoutInfo) + " without info";
}

constexpr uid_t otherUser = 65534;

// A shared .Trash is the user's trash only when it is root's, a real folder and sticky: anyone may
// rename what lies in a folder of theirs. Otherwise the file goes to .Trash-$uid.
TEST_F(TrashTest, ASharedTrashCountsOnlyWhenItIsRootsARealFolderAndSticky) {
    const std::string uid = std::to_string(::getuid());
    const struct {
        const char* what;
        uid_t owner;
        unsigned mode;
        bool link;
        std::string used;  // below the disk
    } cases[] = {
        {"root's and sticky", 0, 01777, false, ".Trash/" + uid},
        {"another user's and sticky", otherUser, 01777, false, ".Trash-" + uid},
        {"root's without the sticky bit", 0, 0777, false, ".Trash-" + uid},
        {"a link to root's sticky folder", 0, 01777, true, ".Trash-" + uid},
    };
    const fs::path disk = files / "disk";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto told = onSharedDisk(disk, [&] {
            const fs::path shared = disk / (c.link ? "real" : ".Trash");
            fs::create_directory(shared);
            ::chown(shared.c_str(), c.owner, c.owner);
            ::chmod(shared.c_str(), c.mode);
            if (c.link) fs::create_directory_symlink(shared, disk / ".Trash");
            writeFile(disk / "docs/old.txt", "old");
            const auto moved = Trash::moveToTrash((disk / "docs/old.txt").string());
            return outcomeOf(moved) + "\n" + listing(disk);
        });
        if (!told) GTEST_SKIP() << "needs root and a mount namespace: another user's folder on a disk of its own";
        EXPECT_TRUE(told->starts_with(done + "\n")) << *told;
        EXPECT_NE(told->find("\n" + c.used + "/files/old.txt\n"), std::string::npos) << *told;
        EXPECT_NE(told->find("\n" + c.used + "/info/old.txt.trashinfo\n"), std::string::npos) << *told;
    }
}

// The owner of a shared .Trash keeps swapping the user's folder in it with a link to a folder of
// theirs while the user trashes files: none of the files and none of their info files reach that
// folder, and every trashed file keeps its info file. With root's .Trash only root could swap; the
// folders opened without links keep the files out all the same.
TEST_F(TrashTest, SwappingTheUsersFolderForALinkWhileFilesAreTrashedGetsNoneOfThem) {
    const std::string uid = std::to_string(::getuid());
    const fs::path disk = files / "disk";
    for (const uid_t owner : {otherUser, uid_t{0}}) {
        SCOPED_TRACE("the .Trash of uid " + std::to_string(owner));
        const auto told = onSharedDisk(disk, [&] {
            const fs::path shared = disk / ".Trash", stash = disk / "stash";
            fs::create_directories(shared / uid);
            ::chmod((shared / uid).c_str(), 0700);
            ::chown(shared.c_str(), owner, owner);
            ::chmod(shared.c_str(), 01777);
            fs::create_directories(stash / "files");
            fs::create_directories(stash / "info");
            for (const fs::path& folder : {stash, stash / "files", stash / "info"}) {
                ::chown(folder.c_str(), otherUser, otherUser);
                ::chmod(folder.c_str(), 0777);
            }
            fs::create_directory_symlink(stash, shared / "evil");
            constexpr int count = 100;
            for (int i = 0; i < count; ++i) writeFile(disk / "docs" / ("file-" + std::to_string(i)), "x");

            std::atomic<bool> stop = false;
            std::atomic<long> swaps = 0;
            std::thread swapper([&] {
                const std::string mine = (shared / uid).string(), evil = (shared / "evil").string();
                while (!stop)
                    if (::renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
            });
            std::map<std::string, int> reasons;
            for (int i = 0; i < count; ++i) {
                const auto moved = Trash::moveToTrash((disk / "docs" / ("file-" + std::to_string(i))).string());
                ++reasons[outcomeOf(moved)];
            }
            stop = true;
            swapper.join();

            // The user's folder is wherever the swaps left it.
            const fs::path own = fs::is_symlink(shared / uid) ? shared / "evil" : shared / uid;
            std::string report = "swaps: " + std::string(swaps > 0 ? "some" : "none") + "\n";
            for (const auto& [reason, times] : reasons) report += reason + ": " + std::to_string(times) + "\n";
            report += "left in docs: " + std::to_string(countIn(disk / "docs")) + "\n";
            report += "stash: " + trashReport(stash) + "\n";
            report += ".Trash/" + uid + ": " + trashReport(own) + "\n";
            report += ".Trash-" + uid + ": " + trashReport(disk / (".Trash-" + uid)) + "\n";
            return report;
        });
        if (!told) GTEST_SKIP() << "needs root and a mount namespace: another user's folder on a disk of its own";
        std::cout << *told;
        EXPECT_NE(told->find("swaps: some\n"), std::string::npos) << *told;
        EXPECT_NE(told->find("stash: 0 files, 0 info, 0 without info\n"), std::string::npos) << *told;
        EXPECT_EQ(told->find(" 1 without info"), std::string::npos) << *told;
        const std::regex number("(\\d+) files, (\\d+) info, 0 without info\n");
        size_t trashed = 0;
        for (auto it = std::sregex_iterator(told->begin(), told->end(), number); it != std::sregex_iterator(); ++it) {
            EXPECT_EQ((*it)[1], (*it)[2]) << "no info file without its file either: " << *told;
            trashed += std::stoul((*it)[1]);
        }
        std::smatch left;
        ASSERT_TRUE(std::regex_search(*told, left, std::regex("left in docs: (\\d+)\n")));
        EXPECT_EQ(trashed + std::stoul(left[1]), 100u) << *told;
        if (owner == otherUser) {
            EXPECT_NE(told->find(done + ": 100\n"), std::string::npos) << *told;
            EXPECT_NE(told->find(".Trash-" + uid + ": 100 files, 100 info"), std::string::npos) << *told;
        }
    }
}

// What another user put at .Trash-$uid on a shared disk is refused by name, and the file stays.
TEST_F(TrashTest, AUsersOwnTrashPlantedByAnotherUserIsRefusedAndNothingMoves) {
    const std::string own = ".Trash-" + std::to_string(::getuid());
    const struct {
        const char* what;
        bool link;
        const char* says;
    } cases[] = {
        {"a link to a folder of theirs", true, " is a link"},
        {"a folder of theirs", false, " belongs to another user"},
    };
    const fs::path disk = files / "disk";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto told = onSharedDisk(disk, [&] {
            const fs::path stash = disk / "stash";
            fs::create_directories(stash);
            ::chown(stash.c_str(), otherUser, otherUser);
            ::chmod(stash.c_str(), 0777);
            if (c.link) fs::create_directory_symlink(stash, disk / own);
            else fs::rename(stash, disk / own);
            writeFile(disk / "docs/kept.txt", "kept");
            return outcomeOf(Trash::moveToTrash((disk / "docs/kept.txt").string())) + "\n" + listing(disk);
        });
        if (!told) GTEST_SKIP() << "needs root and a mount namespace: another user's folder on a disk of its own";
        const std::string planted = c.link ? own + " -> " + (disk / "stash").string() + "\n" : own + "\n";
        EXPECT_EQ(*told, "the Trash folder " + (disk / own).string() + c.says + "\n" + planted +
                             "docs\ndocs/kept.txt\n" + (c.link ? "stash\n" : ""));
    }
}

// A mount point can only be unmounted: it is refused by name before any trash is made for it, on
// the home's disk or another.
TEST_F(TrashTest, AMountPointIsRefusedAndNoTrashIsMadeForIt) {
    const fs::path disk = files / "disk";
    const auto told = onSharedDisk(disk, [&] {
        std::string report;
        for (const fs::path& point : {disk / "inner", home.dir() / "mounted"}) {
            fs::create_directories(point);
            if (::mount("zarvo-test", point.c_str(), "tmpfs", 0, nullptr) != 0) return std::string("no mount");
            writeFile(point / "inside.txt", "inside");
            report += point.filename().string() + ": " + outcomeOf(Trash::moveToTrash(point.string())) + "\n";
        }
        return report + "disk:\n" + listing(disk) + "home:\n" + listing(home.dir().path());
    });
    if (!told) GTEST_SKIP() << "needs root and a mount namespace";
    EXPECT_EQ(*told,
              "inner: a mount point cannot be moved to the Trash\n"
              "mounted: a mount point cannot be moved to the Trash\n"
              "disk:\ninner\ninner/inside.txt\n"
              "home:\nmounted\nmounted/inside.txt\n");
}

}  // namespace
}  // namespace zarvo
