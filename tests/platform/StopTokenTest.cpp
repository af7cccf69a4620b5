/*
 * Checks that a stop token reports a stop once its counter has moved past its ticket or its owner
 * is gone, and that a default token never does.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/StopToken.h"

namespace zarvo {
namespace {

TEST(StopToken, StopsOnceItsTicketIsOvertakenOrItsOwnerIsGone) {
    EXPECT_FALSE(StopToken().stopRequested()) << "a token of nobody's never stops";

    AtomicCounter mainWindow;
    // The counter's new value is the ticket, so the next increment overtakes this search.
    const StopToken search = StopToken::onceOvertaken(mainWindow, mainWindow.increment());
    EXPECT_FALSE(search.stopRequested());
    EXPECT_FALSE(search.stopRequested()) << "asking has no side effect";
    mainWindow.increment();
    EXPECT_TRUE(search.stopRequested());

    struct QuickBar {
        AtomicCounter generation;
    };
    auto bar = std::make_shared<QuickBar>();
    // The counter lives inside the bar. The weak pointer tells the token that the bar is gone
    // without keeping it alive.
    const StopToken barSearch =
        StopToken::onceOvertaken(std::weak_ptr<const void>(bar), bar->generation, bar->generation.increment());
    EXPECT_FALSE(barSearch.stopRequested());
    bar.reset();
    EXPECT_TRUE(barSearch.stopRequested()) << "a closed quick bar never asks for results";
}

}  // namespace
}  // namespace zarvo
