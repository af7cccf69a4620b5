// Descriptions that name a kind of file find the Linux files of that kind beside the others.

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "plansearch/PlanDispatch.h"
#include "plansearch/RulesPlan.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"

namespace zarvo {
namespace {

using Names = std::set<std::string>;

// Each description is turned into a plan by the rules and run against one small index, and the
// names that come back are compared as a set. The order of results therefore plays no part, while
// a missing or an extra file fails the test.
class FileKindsTest : public ::testing::Test, protected test::StandaloneModel {
protected:
    test::FakeTextSearch noTextSearch;
    // Keeps a pointer to the fake declared above it; members are destroyed in reverse order, so
    // the fake outlives this one.
    test::ScopedTextSearch installed{&noTextSearch};
    test::IndexBuilder files;

    // All files share one folder, size and time, so only their names can tell them apart. The
    // names are distinct, so a set of them loses no entry.
    void SetUp() override {
        const int32_t folder = files.add({.name = "files", .folder = true});
        for (const char* name : {"zarvo_1.0_amd64.deb",
                                 "tool-2.1.x86_64.rpm",
                                 "Editor-3.2.AppImage",
                                 "org.example.Paint.flatpak",
                                 "org.example.Paint.flatpakref",
                                 "hello_1.0.snap",
                                 "setup.exe",
                                 "Player.dmg",
                                 "backup.tar.xz",
                                 "logs.txz",
                                 "dump.tar.zst",
                                 "single.zst",
                                 "vmlinux.xz",
                                 "old.tbz2",
                                 "sources.tar.bz2",
                                 "photos.zip",
                                 "org.example.Paint.desktop",
                                 "Calc.app",
                                 "notes.txt",
                                 "summary.pdf"})
            files.add({.name = name, .in = folder, .size = 100, .mtime = 1'700'000'000});
        files.installIn(model);
    }

    // Ids in the result are looked up in the builder's own index, so the builder must stay
    // unchanged once SetUp has installed it in the model.
    Names found(const std::string& description) {
        const SearchPlan plan = AISearch::rulesPlan(description, model.reader(), 1'747'216'800);
        const auto result = AISearch::run(plan, model.reader(), StopToken{});
        // ASSERT_TRUE can't be used in a function that returns a value, so a failed run is
        // recorded here and yields an empty set.
        EXPECT_TRUE(result) << description;
        Names names;
        if (result)
            for (const int32_t id : result->first) names.insert(std::string(files.index().name(id)));
        return names;
    }
};

TEST_F(FileKindsTest, LinuxPackagesArchivesAndAppsAreFound) {
    const Names installers = {
        "zarvo_1.0_amd64.deb",          "tool-2.1.x86_64.rpm", "Editor-3.2.AppImage", "org.example.Paint.flatpak",
        "org.example.Paint.flatpakref", "hello_1.0.snap",      "setup.exe",           "Player.dmg"};
    // Naming one format selects its whole kind: "the appimage" expects all eight installers. Kinds
    // overlap, as Player.dmg is also an archive and Editor-3.2.AppImage also an app. notes.txt and
    // summary.pdf belong to no case and would expose a match that is too wide.
    const struct {
        const char* description;
        Names names;
    } cases[] = {
        {"installers", installers},
        {"the appimage", installers},
        {"flatpaks", installers},
        {"archives",
         {"backup.tar.xz", "logs.txz", "dump.tar.zst", "single.zst", "vmlinux.xz", "old.tbz2", "sources.tar.bz2",
          "photos.zip", "Player.dmg"}},
        {"apps", {"Editor-3.2.AppImage", "org.example.Paint.desktop", "Calc.app"}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.description), c.names) << c.description;
}

}  // namespace
}  // namespace zarvo
