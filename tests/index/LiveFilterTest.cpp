#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "index/LiveFilter.h"
#include "platform/Clock.h"
#include "support/FakeIndexSettings.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

// The watch rules judge by the settings handed in, and read them again once told they changed or
// a second later, as the settings window writes a setting before it tells the model.
TEST(LiveFilter, WatchesByTheSettingsHandedInAndReadsThemAgain) {
    test::TempDir tree;
    test::writeFile(tree / "personal/diary.txt", "");
    test::writeFile(tree / "project/node_modules/pkg/index.js", "");
    const std::string personal = (tree / "personal").string(), modules = (tree / "project/node_modules").string();
    test::FakeIndexSettings settings;
    settings.setExcludedFolders({personal});
    ManualClock clock;
    LiveFilter rules(tree.str(), clock, settings);
    EXPECT_FALSE(rules.watches(personal));
    EXPECT_FALSE(rules.watches(modules)) << "lean: a noisy folder's contents stay out";
    EXPECT_TRUE(rules.watches((tree / "project").string()));

    settings.setExcludedFolders({});
    settings.setIndexSystem(true);
    EXPECT_FALSE(rules.watches(personal)) << "the verdicts stand until the places are read again";
    rules.forget();
    EXPECT_TRUE(rules.watches(personal));
    EXPECT_TRUE(rules.watches(modules));

    settings.setExcludedFolders({personal});
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(rules.watches(personal));
}

}  // namespace
}  // namespace zarvo
