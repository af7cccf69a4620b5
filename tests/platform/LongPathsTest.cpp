#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "platform/LongPaths.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// Each case is tried at a short place and at one far below PATH_MAX, where the path is opened a
// stretch at a time: the answers must not differ.
TEST(LongPaths, OpenAndStatAnswerAlikeAtAnyLength) {
    test::TempDir dir;
    std::string deep = (dir / "deep").string();
    for (const std::string& name : test::makeDeepFolders(dir / "deep", 25, 200)) deep += "/" + name;
    ASSERT_GT(deep.size(), size_t{PATH_MAX});
    for (const std::string& base : {dir.str(), deep}) {
        const int at = LongPaths::openFolder(base);
        ASSERT_GE(at, 0) << base.size();
        ASSERT_EQ(mkdirat(at, "folder", 0755), 0);
        close(openat(at, "file", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        ASSERT_EQ(symlinkat("folder", at, "link"), 0);
        close(at);

        const struct {
            std::string path;
            bool opens;
            mode_t type;  // 0 when there is no status
            int error;
        } cases[] = {
            {base + "/folder", true, S_IFDIR, 0},
            {base + "//folder", true, S_IFDIR, 0},
            {base + "/file", false, S_IFREG, ENOTDIR},
            {base + "/link", false, S_IFLNK, ENOTDIR},  // the last component is never followed
            {base + "/link/", true, S_IFDIR, 0},  // what lies on the way is
            {base + "/missing", false, 0, ENOENT},
            {base + "/missing/below", false, 0, ENOENT},
        };
        for (const auto& c : cases) {
            const std::string where = c.path.substr(base.size()) + (base == deep ? " deep" : " short");
            errno = 0;
            const int fd = LongPaths::openFolder(c.path);
            EXPECT_EQ(fd >= 0, c.opens) << where;
            if (fd >= 0) {
                close(fd);
            } else {
                EXPECT_EQ(errno, c.error) << where;
            }
            struct stat status {};
            const int stated = LongPaths::statNoFollow(c.path, status);
            EXPECT_EQ(stated == 0, c.type != 0) << where;
            if (stated == 0) {
                EXPECT_EQ(status.st_mode & S_IFMT, c.type) << where;
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
