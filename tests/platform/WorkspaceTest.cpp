#include "platform/Workspace.h"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zarvo {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// A desktop launcher hands the file to an application and exits; without a desktop-specific
// opener it runs the application in the foreground for as long as the file is open. Either way the
// file is being opened once the launcher has started.
TEST(Workspace, OpenDoesNotWaitForTheLauncher) {
    const struct {
        const char* application;
        const char* why;
    } launchers[] = {
        {"sleep 15 &\necho $! > \"$(dirname \"$0\")/application\"\n", "hands over and exits"},
        {"echo $$ > \"$(dirname \"$0\")/application\"\nexec sleep 15\n", "runs the application itself"},
    };
    for (const auto& launcher : launchers) {
        TempDir bin;
        writeFile(bin / "xdg-open", std::string("#!/bin/sh\n"
                                                "printf '%s' \"$1\" > \"$(dirname \"$0\")/asked\"\n") +
                                        launcher.application);
        ::chmod((bin / "xdg-open").c_str(), 0755);
        ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");

        EXPECT_TRUE(Workspace::open("/some/file with blanks.pdf")) << launcher.why;

        pid_t application = 0;
        EXPECT_TRUE(test::eventually([&] {
            std::ifstream(bin / "application") >> application;
            return application > 0;
        })) << launcher.why;
        std::ifstream asked(bin / "asked");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(asked), {}), "/some/file with blanks.pdf") << launcher.why;
        EXPECT_EQ(::kill(application, 0), 0) << launcher.why << ": the application was left running";
        if (application > 0) ::kill(application, SIGKILL);
    }
}

// What the launcher does after it started is its own business: only a launcher that cannot start
// is a failure.
TEST(Workspace, OpenFailsOnlyWithoutALauncher) {
    TempDir bin;
    {
        ScopedEnv path("PATH", bin.str());
        EXPECT_FALSE(Workspace::open("/some/file"));
    }
    writeFile(bin / "xdg-open", "#!/bin/sh\nexit 4\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
    EXPECT_TRUE(Workspace::open("/some/file"));
}

// One request shows every item; without a file manager service each folder is opened once.
TEST(Workspace, RevealShowsAllItemsInOneRequestElseOpensTheirFolders) {
    const std::vector<std::string> paths = {"/a/one, two.txt", "/a/three.txt", "/b/caf\xe9", "/x"};
    const struct {
        const char* dbusSend;
        std::string shown;
        std::multiset<std::string> opened;  // the openers run side by side, in no fixed order
    } cases[] = {
        {"printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/shown\"",
         "--session\n--print-reply\n--dest=org.freedesktop.FileManager1\n--type=method_call\n"
         "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
         "array:string:file:///a/one%2C%20two.txt,file:///a/three.txt,file:///b/caf%E9,file:///x\nstring:\n",
         {}},
        {"exit 1", "", {"/a", "/b", "/"}},
    };
    for (const auto& c : cases) {
        TempDir bin;
        writeFile(bin / "dbus-send", std::string("#!/bin/sh\n") + c.dbusSend + "\n");
        writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
        ::chmod((bin / "dbus-send").c_str(), 0755);
        ::chmod((bin / "xdg-open").c_str(), 0755);
        ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
        EXPECT_TRUE(Workspace::reveal(paths));
        std::ifstream shown(bin / "shown", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(shown), {}), c.shown);
        std::multiset<std::string> opened;
        test::eventually([&] {
            opened.clear();
            std::ifstream in(bin / "opened", std::ios::binary);
            for (std::string line; std::getline(in, line);) opened.insert(line);
            return opened.size() >= c.opened.size();
        });
        EXPECT_EQ(opened, c.opened);
    }
    EXPECT_FALSE(Workspace::reveal({}));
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
        {"cat > \"$(dirname \"$0\")/got\"", "echo wrong > \"$(dirname \"$0\")/got\"", "/a b/c\xe9.txt", true,
         "/a b/c\xe9.txt"},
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
