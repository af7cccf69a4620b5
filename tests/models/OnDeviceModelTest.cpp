/*
 * Checks how AppleModel reports availability, answers questions and suggests alternatives, mostly
 * with a fake model installed in place of the system's own. Each test fixes the
 * TOVRICK_NO_APPLE_AI switch, because the switch overrides what the model reports, then calls
 * AppleModel directly or through languageModel. Results are compared as text or as the kind of
 * AISearchError thrown. The fake records its requests, so a test can also show that a refused call
 * stopped before reaching the model.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "models/AISearchError.h"
#include "models/AppleModel.h"
#include "models/LanguageModel.h"
#include "support/FakeOnDeviceModel.h"
#include "support/Outcome.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using Availability = OnDeviceModel::Availability;
using test::FakeOnDeviceModel;
using test::ScopedEnv;
using test::ScopedOnDeviceModel;

const char turnedOff[] = "The on-device model is turned off. Turn it on, or pick another model.";

// The reason thrown by a call, or nothing when it did not throw one.
template <class Call>
std::optional<std::string> unavailableThrown(Call call) {
    try {
        call();
    } catch (const AISearchError& error) {
        // Another kind of AISearchError turns into a text that no case expects, so it fails the
        // comparison instead of passing for a call that threw nothing. Exceptions of other types
        // are not caught here.
        if (error.kind() == AISearchError::Case::unavailable) return error.errorDescription();
        return "bad reply";
    }
    return std::nullopt;
}

TEST(OnDeviceModel, EachUnavailabilityHasItsSentenceAndStopsEveryCall) {
    struct Case {
        Availability availability;
        bool switchedOff;  // TOVRICK_NO_APPLE_AI
        // Absent when the model can be used; otherwise the exact sentence that availability()
        // reports and that both calls throw.
        std::optional<std::string> reason;
    };
    // The switch wins over the reported state: systemLacksModel gives the Linux sentence with the
    // switch off, but the turned-off sentence with it on.
    const Case cases[] = {
        {Availability::available, false, std::nullopt},
        {Availability::available, true, turnedOff},
        {Availability::systemLacksModel, false, "The on-device model isn't available on Linux."},
        {Availability::systemLacksModel, true, turnedOff},
        {Availability::deviceNotEligible, false, "This computer can't run the on-device model."},
        {Availability::turnedOff, false, turnedOff},
        {Availability::notReady, false, "The on-device model is still downloading. Try again soon."},
        {Availability::otherReason, false, "The on-device model isn't available on this computer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.availability) << (c.switchedOff ? " switched off" : ""));
        // The answer is a JSON object so that, in the available case, alternatives() can read it;
        // ask() needs no particular form.
        FakeOnDeviceModel fake(c.availability, "{\"car\": [\"auto\"]}");
        ScopedOnDeviceModel installed(&fake);
        ScopedEnv off("TOVRICK_NO_APPLE_AI", c.switchedOff ? std::optional<std::string>("") : std::nullopt);
        Cancellation cancellation;
        EXPECT_EQ(outcomeOf(AppleModel::availability()), c.reason.value_or(done));
        EXPECT_EQ(unavailableThrown([&] { AppleModel::ask("i", "p", cancellation); }), c.reason);
        EXPECT_EQ(unavailableThrown([&] { AppleModel::alternatives({"car"}, "d", cancellation); }), c.reason);
        // One request from ask() and one from alternatives() make two. With a reason, both must
        // throw before anything is sent.
        EXPECT_EQ(fake.requests().size(), c.reason ? 0u : 2u) << "an unavailable model is never asked";
    }
}

TEST(OnDeviceModel, TheLinuxSystemHasNone) {
    // No fake is installed in this test, so the answer comes from what the platform itself
    // provides.
    ScopedEnv off("TOVRICK_NO_APPLE_AI", std::nullopt);
    EXPECT_EQ(outcomeOf(AppleModel::availability()), "The on-device model isn't available on Linux.");
    Cancellation cancellation;
    EXPECT_EQ(unavailableThrown([&] { languageModel(AIModelChoice::Apple{})->ask("i", "p", cancellation); }),
              "The on-device model isn't available on Linux.");
}

TEST(OnDeviceModel, AskReturnsTheAnswerUnchangedAndPassesModelErrorsOn) {
    ScopedEnv off("TOVRICK_NO_APPLE_AI", std::nullopt);
    FakeOnDeviceModel fake(Availability::available, "  Yes.\n");
    ScopedOnDeviceModel installed(&fake);
    Cancellation cancellation;
    // The spaces in front and the line break behind must survive, so ask() may not trim.
    EXPECT_EQ(languageModel(AIModelChoice::Apple{})->ask("system text", "user text", cancellation), "  Yes.\n");
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].instructions, "system text");
    EXPECT_EQ(fake.requests()[0].prompt, "user text");
    // From here on the fake fails instead of answering. EXPECT_THROW also accepts classes derived
    // from std::runtime_error.
    fake.failWith("context exceeded");
    EXPECT_THROW(AppleModel::ask("i", "p", cancellation), std::runtime_error);
}

TEST(OnDeviceModel, AlternativesAreAskedInTheSharedWordsAndReadLeniently) {
    ScopedEnv off("TOVRICK_NO_APPLE_AI", std::nullopt);
    Cancellation cancellation;
    {
        // Prose and a code fence surround the object, and its key is capitalised; the result still
        // has the lower-case "invoice". The word "car" has no key in the answer and so gets no
        // entry.
        FakeOnDeviceModel fake(Availability::available, "Sure:\n```json\n{\"Invoice\": [\"bill\", \"receipt\"]}\n```");
        ScopedOnDeviceModel installed(&fake);
        EXPECT_EQ(AppleModel::alternatives({"invoice", "car"}, "the car invoice", cancellation),
                  (Alternatives{{"invoice", {"bill", "receipt"}}}));
        ASSERT_EQ(fake.requests().size(), 1u);
        EXPECT_EQ(fake.requests()[0].instructions, AIPrompt::alternativesInstructions);
        EXPECT_EQ(fake.requests()[0].prompt, "Description: the car invoice\nWords: invoice, car");
    }
    {
        FakeOnDeviceModel fake(Availability::available, "I cannot help with that.");
        ScopedOnDeviceModel installed(&fake);
        try {
            AppleModel::alternatives({"car"}, "d", cancellation);
            // Without this line a call that returned normally would skip the catch block and the
            // test would pass.
            ADD_FAILURE() << "no JSON object, yet no error";
        } catch (const AISearchError& error) {
            EXPECT_EQ(error.kind(), AISearchError::Case::badReply);
        }
    }
}

}  // namespace
}  // namespace zarvo
