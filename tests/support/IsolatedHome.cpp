// Every test program runs with HOME, XDG_DATA_HOME and XDG_CONFIG_HOME inside one temporary folder,
// so that code reading the support folder, the languages folder or the settings (the description
// reader reaches the language store) never reads or changes the real home folder. Tests that need
// their own folders still set them.
//
// The variables are set before the first test starts a thread and never set back: the shared
// single instances' threads outlive the tests and may read them until the process exits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/TestSupport.h"

namespace {

class IsolatedHome final : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<zarvo::test::TempDir>();
        setenv("HOME", home_->str().c_str(), 1);
        setenv("XDG_DATA_HOME", (*home_ / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (*home_ / ".config").c_str(), 1);
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<zarvo::test::TempDir> home_;
};

[[maybe_unused]] ::testing::Environment* const installed = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace
