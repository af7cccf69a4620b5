/*
 * Checks that the reader opens regular files only, directly or through a link, and honours the
 * sizes it is given, both for reads in steps and for whole files under a cap.
 */
#include "platform/RegularFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zarvo {
namespace {

using test::TempDir;
using test::writeFile;

TEST(RegularFile, ReadsAtMostWhatIsAskedFor) {
    TempDir dir;
    writeFile(dir / "f.txt", "0123456789");
    auto file = RegularFile::open((dir / "f.txt").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 10);
    EXPECT_EQ(file->read(4), "0123");
    // Reads go on where the last one ended: six bytes are left of the hundred asked for, and after
    // them a read gives an empty string.
    EXPECT_EQ(file->read(100), "456789");
    EXPECT_EQ(file->read(100), "");
}

TEST(RegularFile, WholeFileOnlyWithinTheCap) {
    TempDir dir;
    writeFile(dir / "f.txt", "0123456789");
    writeFile(dir / "empty", "");
    // The cap is inclusive, and a file over it gives no value at all rather than its first nine
    // bytes.
    EXPECT_EQ(readRegularFile((dir / "f.txt").string(), 9), std::nullopt);
    EXPECT_EQ(readRegularFile((dir / "f.txt").string(), 10), "0123456789");
    EXPECT_EQ(readRegularFile((dir / "empty").string(), 10), "");
}

TEST(RegularFile, RefusesFifosDevicesFoldersAndMissingPaths) {
    TempDir dir;
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* name : {"pipe", "zero", "dangling", "missing"})
        EXPECT_FALSE(RegularFile::open((dir / name).string())) << name;
    EXPECT_FALSE(RegularFile::open(dir.str()));
    EXPECT_FALSE(readRegularFile("/dev/zero", 100));
}

TEST(RegularFile, FollowsLinksToRegularFiles) {
    TempDir dir;
    writeFile(dir / "target.txt", "linked");
    std::filesystem::create_symlink(dir / "target.txt", dir / "link.txt");
    EXPECT_EQ(readRegularFile((dir / "link.txt").string(), 100), "linked");
}

}  // namespace
}  // namespace zarvo
