// Every test program runs with HOME, XDG_DATA_HOME and XDG_CONFIG_HOME inside one temporary folder,
// so that code reading the support folder, the languages folder or the settings (the description
// reader reaches the language store) never reads or changes the real home folder. Tests that need
// their own folders still set them.

#include <gtest/gtest.h>

#include <memory>

#include "support/TestSupport.h"

namespace {

class IsolatedHome final : public ::testing::Environment {
public:
    void SetUp() override { home_ = std::make_unique<zarvo::test::TempHome>(); }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<zarvo::test::TempHome> home_;
};

[[maybe_unused]] ::testing::Environment* const installed = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace
