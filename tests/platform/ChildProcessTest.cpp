#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

TEST(ChildProcess, CapturesStandardOutputAndReadsTheGivenInput) {
    TempDir dir;
    writeFile(dir / "in.txt", "from stdin");
    const int fd = ::open((dir / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto out = ChildProcess::run({"/bin/sh", "-c", "printf 'args:%s;' \"$0\"; cat; echo oops >&2", "x y"}, fd,
                                       1000, 5s);
    ::close(fd);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdoutText, "args:x y;from stdin");
    EXPECT_FALSE(out->truncated);
}

TEST(ChildProcess, FailuresGiveNothing) {
    EXPECT_FALSE(ChildProcess::run({"/bin/sh", "-c", "echo partial; exit 2"}, -1, 1000, 5s));
    EXPECT_FALSE(ChildProcess::run({"/bin/sh", "-c", "kill -9 $$"}, -1, 1000, 5s));
    EXPECT_FALSE(ChildProcess::run({"/nonexistent/program"}, -1, 1000, 5s));
    EXPECT_FALSE(ChildProcess::run({}, -1, 1000, 5s));
}

TEST(ChildProcess, StandardInputDefaultsToNothing) {
    const auto out = ChildProcess::run({"/bin/cat"}, -1, 1000, 5s);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdoutText, "");
}

TEST(ChildProcess, OutputBeyondTheCapStopsTheChild) {
    const auto out = ChildProcess::run({"/bin/sh", "-c", "yes 0123456789"}, -1, 100'000, 10s);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->truncated);
    EXPECT_EQ(out->stdoutText.size(), 100'000u);
}

TEST(ChildProcess, AChildThatRunsTooLongIsKilled) {
    EXPECT_FALSE(ChildProcess::run({"/bin/sleep", "30"}, -1, 1000, 200ms));
    // Closing its output first does not buy it more time.
    EXPECT_FALSE(ChildProcess::run({"/bin/sh", "-c", "echo early; exec >&-; exec sleep 30"}, -1, 1000, 200ms));
}

TEST(ChildProcess, DescriptorsAboveTwoAreNotInherited) {
    TempDir dir;
    writeFile(dir / "f", "x");
    const int opened = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    const int fd = ::fcntl(opened, F_DUPFD, 40);  // deliberately without close-on-exec
    ::close(opened);
    ASSERT_GE(fd, 40);
    const auto out = ChildProcess::run({"/bin/sh", "-c", "ls /proc/self/fd | sort -n | tr '\\n' ' '"}, -1, 1000, 5s);
    ::close(fd);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdoutText.find(" " + std::to_string(fd) + " "), std::string::npos) << out->stdoutText;
}

TEST(ChildProcess, SucceedsWhenTheProgramExitsCleanlyInTime) {
    EXPECT_TRUE(ChildProcess::succeeds({"/bin/sh", "-c", "echo out; echo err >&2; cat"}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({"/bin/sh", "-c", "exit 3"}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({"/bin/sh", "-c", "kill -9 $$"}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({"/nonexistent/program"}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({}, 5s));
    EXPECT_FALSE(ChildProcess::succeeds({"/bin/sleep", "30"}, 200ms));
}

TEST(ChildProcess, FindsProgramsOnlyInAbsolutePathFolders) {
    TempDir bin;
    writeFile(bin / "tool", "#!/bin/sh\n");
    ::chmod((bin / "tool").c_str(), 0755);
    writeFile(bin / "plain", "not executable");
    {
        ScopedEnv path("PATH", "relative:" + bin.str());
        EXPECT_EQ(ChildProcess::findOnPath("tool"), (bin / "tool").string());
        EXPECT_FALSE(ChildProcess::findOnPath("plain"));
        EXPECT_FALSE(ChildProcess::findOnPath("../tool"));
        EXPECT_FALSE(ChildProcess::findOnPath(""));
    }
    ScopedEnv none("PATH", std::nullopt);
    EXPECT_FALSE(ChildProcess::findOnPath("tool"));
}

}  // namespace
}  // namespace zarvo
