#include "platform/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo {
namespace {

// A library that is not there gives no table and says why, so that a role missing a part of the
// program goes on without it rather than crashing.
TEST(LoadedLibrary, AMissingLibraryGivesNothingAndSaysWhy) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadedLibrary::table("libzarvo_not_built.so", "zarvoTable", "the part cannot be used"), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("zarvo: the part cannot be used: ", 0), 0u) << said;
    EXPECT_NE(said.find("libzarvo_not_built.so"), std::string::npos) << said;
}

}  // namespace
}  // namespace zarvo
