/*
 * Exercises install, which puts a symbolic link named zarvo, pointing at the program, into one of
 * several candidate folders. Each test builds a temporary tree with LinkFixture, adjusts the
 * InstallEnvironment made from it and passes that to install, so the home, PATH, candidates and
 * shell are the test's own. The outcome is a message for the user or an error. Tests compare that
 * text and, where it matters, look at what now stands on disk.
 */
#include "cli/CommandLink.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zarvo::CLI {
namespace {

namespace fs = std::filesystem;

struct LinkFixture {
    // Must stay ahead of the paths below: members are initialised in the order they are declared,
    // and the paths are built from root.
    test::TempDir root;
    std::string home = (root / "home").string();
    std::string brew = (root / "brew").string();
    std::string local = (root / "local").string();

    // Neither app/Zarvo nor the bin folders below home are created. The links made in these tests
    // therefore dangle, and a test that ends up in .local/bin also shows that install creates it.
    LinkFixture() {
        fs::create_directories(home);
        fs::create_directories(brew);
        fs::create_directories(local);
    }
    // The order of the candidates matters, as brew comes before local when both would do. The
    // caller chooses only the PATH folders; tests change the other fields afterwards.
    InstallEnvironment environment(std::vector<std::string> path) const {
        return {(root / "app/Zarvo").string(),
                home,
                std::move(path),
                {brew, local, home + "/.local/bin", home + "/bin"},
                "/usr/bin/zsh"};
    }
    // Returns the destination as stored in the link, without resolving it, so it works on dangling
    // links. It throws if there is no link, which fails the test.
    std::string linkTarget(const std::string& link) const { return fs::read_symlink(link).string(); }
};

TEST(CommandLink, ChoosesTheFirstWritableFolderOnPath) {
    LinkFixture f;
    // brew is writable and comes first among the candidates, but only local is on PATH, so local
    // is chosen.
    const auto result = install(f.environment({f.local}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "Installed zarvo at " + f.local + "/zarvo.");
    EXPECT_EQ(f.linkTarget(f.local + "/zarvo"), (f.root / "app/Zarvo").string());
    // symlink_status looks at the link itself; a plain exists would follow a dangling link and
    // report nothing there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.brew + "/zarvo")));
}

TEST(CommandLink, NoFolderOnPathGivesAdvice) {
    LinkFixture f;
    const auto result = install(f.environment({f.local + "/"}));  // a trailing slash is another spelling
    ASSERT_TRUE(result) << result.error();
    // "local/" does not count as the candidate local, so no candidate is on PATH. The first
    // writable one, brew, is used and the advice is added.
    EXPECT_EQ(*result, "Installed zarvo at " + f.brew +
                           "/zarvo. That folder isn't on your PATH yet: add  "
                           "export PATH=\"" +
                           f.brew + ":$PATH\"  to ~/.zshrc.");
}

// The advice names the startup file of the user's own shell, which reads the PATH line.
TEST(CommandLink, TheAdviceNamesTheShellsStartupFile) {
    // The last part of the shell's path has to match as a whole: "bash-static" is not taken for
    // bash. An unknown or empty shell gets the general wording.
    const struct {
        std::string shell;
        std::string file;
    } shells[] = {
        {"/bin/bash", "~/.bashrc"},
        {"/usr/bin/zsh", "~/.zshrc"},
        {"/usr/local/bin/fish", "~/.config/fish/config.fish"},
        {"/bin/dash", "your shell's startup file"},
        {"", "your shell's startup file"},
        {"/usr/bin/bash-static", "your shell's startup file"},
    };
    for (const auto& c : shells) {
        // A new tree for each shell, since a second install in the same one would answer that
        // zarvo is already installed.
        LinkFixture f;
        // With an empty PATH the advice appears in each case.
        auto env = f.environment({});
        env.shell = c.shell;
        const auto result = install(env);
        ASSERT_TRUE(result) << c.shell << ": " << result.error();
        EXPECT_TRUE(result->ends_with(":$PATH\"  to " + c.file + ".")) << c.shell << ": " << *result;
    }
}

TEST(CommandLink, NothingWritableFallsBackToLocalBin) {
    LinkFixture f;
    auto env = f.environment({});
    env.candidates = {(f.root / "missing-a").string(), (f.root / "missing-b").string()};  // not writable
    const auto result = install(env);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(fs::is_symlink(f.home + "/.local/bin/zarvo"));
    EXPECT_NE(result->find("add  export PATH=\"" + f.home + "/.local/bin:$PATH\""), std::string::npos);
}

TEST(CommandLink, AlreadyInstalledForeignFileAndOldCopies) {
    LinkFixture f;
    const auto env = f.environment({f.brew});
    ASSERT_TRUE(install(env));
    const auto again = install(env);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, "zarvo is already installed at " + f.brew + "/zarvo.");

    // A dangling link to another copy of the program is replaced.
    fs::remove(f.brew + "/zarvo");
    // A link counts as another copy by the last part of its destination, "Zarvo", even though
    // nothing exists there.
    fs::create_symlink("/gone/old/Zarvo", f.brew + "/zarvo");
    EXPECT_TRUE(install(env));
    EXPECT_EQ(f.linkTarget(f.brew + "/zarvo"), env.target);

    // A link to another copy whose destination is a real folder is replaced, not followed into it.
    fs::remove(f.brew + "/zarvo");
    fs::create_directories(f.root / "other/Zarvo");
    fs::create_symlink(f.root / "other/Zarvo", f.brew + "/zarvo");
    EXPECT_TRUE(install(env));
    EXPECT_EQ(f.linkTarget(f.brew + "/zarvo"), env.target);
    // Had the link been followed, the new one could have ended up inside this folder.
    EXPECT_TRUE(fs::is_empty(f.root / "other/Zarvo"));

    // A link to anything else, or a file or folder, is left alone.
    enum class Stands { link, file, folder };
    // The last part must be exactly "Zarvo": "NotZarvo" does not match, and neither does a path
    // with Zarvo further up, such as "/opt/Zarvo/helper".
    const struct {
        Stands stands;
        std::string destination;
    } foreign[] = {
        {Stands::link, "/usr/bin/other-tool"},
        {Stands::link, "/opt/NotZarvo"},
        {Stands::link, "/opt/Zarvo/helper"},
        {Stands::file, ""},
        {Stands::folder, ""},
    };
    for (const auto& c : foreign) {
        // Clears what the previous case left, whether link, file or folder; remove_all deletes a
        // link without touching its destination.
        fs::remove_all(f.brew + "/zarvo");
        if (c.stands == Stands::file) test::writeFile(f.brew + "/zarvo", "#!/bin/sh\n");
        else if (c.stands == Stands::folder) fs::create_directory(f.brew + "/zarvo");
        else fs::create_symlink(c.destination, f.brew + "/zarvo");
        const auto refused = install(env);
        ASSERT_FALSE(refused) << c.destination;
        EXPECT_EQ(refused.error(), f.brew + "/zarvo already exists and isn't Zarvo's, so it was left alone.");
        // Together with the checks below, this shows that a refusal leaves the entry as the same
        // kind of thing, with its destination or empty folder unchanged.
        EXPECT_EQ(fs::is_symlink(f.brew + "/zarvo"), c.stands == Stands::link);
        if (c.stands == Stands::link) {
            EXPECT_EQ(f.linkTarget(f.brew + "/zarvo"), c.destination);
        }
        if (c.stands == Stands::folder) {
            EXPECT_TRUE(fs::is_empty(f.brew + "/zarvo"));
        }
    }
}

TEST(CommandLink, AFolderOnPathThatIsNotWritableIsPassedOver) {
    LinkFixture f;
    auto env = f.environment({(f.root / "missing").string()});
    // The missing folder is both on PATH and first in line, yet local wins because it can be
    // written to. As local is not on PATH, the advice follows.
    env.candidates = {(f.root / "missing").string(), f.local};
    const auto result = install(env);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "Installed zarvo at " + f.local +
                           "/zarvo. That folder isn't on your PATH yet: add  "
                           "export PATH=\"" +
                           f.local + ":$PATH\"  to ~/.zshrc.");
    // A missing candidate is not created, unlike .local/bin below home.
    EXPECT_FALSE(fs::exists(f.root / "missing"));
}

TEST(CommandLink, ReportsWhenTheLinkCannotBeMade) {
    LinkFixture f;
    auto env = f.environment({});
    test::writeFile(f.root / "file", "x");
    // With no candidates, the folder below home is the one place left to try.
    env.candidates = {};
    env.home = (f.root / "file").string();  // home/.local/bin cannot be created below a file
    const auto result = install(env);
    ASSERT_FALSE(result);
    // Only the start is compared, so the reason after the colon may differ between systems.
    EXPECT_EQ(result.error().rfind("Couldn't create " + env.home + "/.local/bin/zarvo: ", 0), 0u);
}

}  // namespace
}  // namespace zarvo::CLI
