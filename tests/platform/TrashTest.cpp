#include "platform/Trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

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

        ASSERT_EQ(Trash::moveToTrash(path), 0);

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
    ASSERT_EQ(Trash::moveToTrash((files / "a/report.pdf").string()), 0);
    ASSERT_EQ(Trash::moveToTrash((files / "b/report.pdf").string()), 0);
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
        ASSERT_EQ(Trash::moveToTrash((files / folder / longName).string()), 0);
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
    ASSERT_EQ(Trash::moveToTrash((files / "Project").string()), 0);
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
        EXPECT_EQ(Trash::moveToTrash(c.path), c.error);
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

    const int moved = Trash::moveToTrash(path);

    const bool shared = exists("/dev/shm/.Trash/" + std::to_string(::getuid()) + "/files/" + name);
    const std::string used = shared ? "/dev/shm/.Trash/" + std::to_string(::getuid()) : own;
    EXPECT_EQ(moved, 0);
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

}  // namespace
}  // namespace zarvo
