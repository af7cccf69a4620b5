#include "platform/DeveloperSwitches.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zarvo {
namespace {

// Set empty, a text switch holds the empty text and a flag is on; unset, neither is there.
TEST(DeveloperSwitches, EmptyValuesCountAsSet) {
    {
        test::ScopedEnv plan{"TOVRICK_AI_PLAN", ""}, noModel{"TOVRICK_AI_NO_MODEL", ""};
        EXPECT_EQ(DeveloperSwitches::current().aiPlan, std::optional<std::string>(""));
        EXPECT_TRUE(DeveloperSwitches::current().aiNoModel);
    }
    test::ScopedEnv plan{"TOVRICK_AI_PLAN", std::nullopt}, noModel{"TOVRICK_AI_NO_MODEL", std::nullopt};
    EXPECT_FALSE(DeveloperSwitches::current().aiPlan);
    EXPECT_FALSE(DeveloperSwitches::current().aiNoModel);
}

// The program reads its switches once: one set afterwards is seen only when they are read again,
// and an earlier reading stays as it was for whoever still holds it.
TEST(DeveloperSwitches, AreReadOnceUntilReadAgain) {
    test::ScopedEnv cleared{"TOVRICK_REGION", std::nullopt};
    const DeveloperSwitches& before = DeveloperSwitches::current();
    ::setenv("TOVRICK_REGION", "US", 1);
    EXPECT_FALSE(DeveloperSwitches::current().region);
    DeveloperSwitches::reloadForTests();
    EXPECT_EQ(DeveloperSwitches::current().region, std::optional<std::string>("US"));
    EXPECT_FALSE(before.region);
    ::unsetenv("TOVRICK_REGION");
    DeveloperSwitches::reloadForTests();
}

}  // namespace
}  // namespace zarvo
