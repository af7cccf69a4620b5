/*
 * Opens the onboarding window at page 2, takes a picture of it, and checks that the picture is not
 * null and the page is still 2.
 */
#include <gtest/gtest.h>

#include "support/WindowTest.h"
#include "ui/settings/OnboardingController.h"

namespace zarvo {
namespace {

// Onboarding's shortcut page on a real X server, with the default shortcut.
class OnboardingScreenshot : public ::testing::Test, protected test::WindowModel {
protected:
    void SetUp() override {
        // DISPLAY alone is not enough: Qt may still run on another platform plugin, such as
        // offscreen.
        if (!std::getenv("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server (xvfb-run is missing): no screenshot";
    }
};

TEST_F(OnboardingScreenshot, TheShortcutPage) {
    OnboardingController onboarding(
        {model, center, [] { return OnboardingController::Installed{std::string()}; }, {}, {}}, 2);
    EXPECT_FALSE(test::screenshot(onboarding.window(), QStringLiteral("onboarding-shortcut")).isNull());
    EXPECT_EQ(onboarding.page(), 2);
}

}  // namespace
}  // namespace zarvo
