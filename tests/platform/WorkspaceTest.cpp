#include "platform/Workspace.h"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zarvo {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// A desktop launcher hands the file to an application and exits; the application may run for
// hours with the launcher's standard streams. Opening is done when the launcher is.
TEST(Workspace, OpenIsDoneWhenTheLauncherExitsWhateverItStarted) {
    TempDir bin;
    writeFile(bin / "xdg-open",
              "#!/bin/sh\n"
              "printf '%s' \"$1\" > \"$(dirname \"$0\")/asked\"\n"
              "sleep 15 &\n"
              "echo $! > \"$(dirname \"$0\")/application\"\n"
              "echo launched\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");

    EXPECT_TRUE(Workspace::open("/some/file with blanks.pdf"));

    std::ifstream asked(bin / "asked");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(asked), {}), "/some/file with blanks.pdf");
    pid_t application = 0;
    std::ifstream(bin / "application") >> application;
    if (application > 0) ::kill(application, SIGKILL);
}

TEST(Workspace, OpenFailsWithoutALauncherOrWhenItFails) {
    TempDir bin;
    {
        ScopedEnv path("PATH", bin.str());
        EXPECT_FALSE(Workspace::open("/some/file"));
    }
    writeFile(bin / "xdg-open", "#!/bin/sh\nexit 4\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
    EXPECT_FALSE(Workspace::open("/some/file"));
}

}  // namespace
}  // namespace zarvo
