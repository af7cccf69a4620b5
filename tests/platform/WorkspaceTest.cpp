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


// The desktop clipboard tools read the text on their standard input; the first one that works wins.
TEST(Workspace, CopyToClipboardTriesWlCopyThenXclip) {
    const std::string longText = "/data/" + std::string(200'000, 'x');  // more than a pipe holds
    const struct {
        std::string wlCopy;  // the script's body, or "" when it is not installed
        std::string xclip;
        std::string text;
        bool copied;
        std::string got;
    } cases[] = {
        {"cat > \"$(dirname \"$0\")/got\"", "echo wrong > \"$(dirname \"$0\")/got\"", "/a b/c\xe9.txt", true, "/a b/c\xe9.txt"},
        {"exit 1", "printf '%s %s ' \"$1\" \"$2\" > \"$(dirname \"$0\")/got\"; cat >> \"$(dirname \"$0\")/got\"", "/x",
         true, "-selection clipboard /x"},
        {"", "cat > \"$(dirname \"$0\")/got\"", longText, true, longText},
        {"exit 1", "exit 1", "/x", false, ""},
        {"", "", "/x", false, ""},
    };
    for (const auto& c : cases) {
        TempDir bin;
        for (const auto& [name, body] : {std::pair{"wl-copy", c.wlCopy}, std::pair{"xclip", c.xclip}}) {
            if (body.empty()) continue;
            writeFile(bin / name, "#!/bin/sh\n" + body + "\n");
            ::chmod((bin / name).c_str(), 0755);
        }
        // Only the stand-ins and what they use: a clipboard tool of this machine must not answer.
        for (const char* helper : {"cat", "dirname"}) {
            std::filesystem::create_symlink(std::string("/usr/bin/") + helper, bin / helper);
        }
        ScopedEnv path("PATH", bin.str());
        EXPECT_EQ(Workspace::copyToClipboard(c.text), c.copied) << c.wlCopy << " / " << c.xclip;
        std::ifstream got(bin / "got", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), c.got) << c.wlCopy << " / " << c.xclip;
    }
}

}  // namespace
}  // namespace zarvo
