/*
 * Follows a description's time from free text to search windows: whether it speaks of time at all,
 * what the model is told, how its JSON answer is checked, and how the resulting period changes a
 * SearchPlan. Expected dates are worked out with the same Calendar the code uses, so a test pins
 * zone and locale before it computes one. The ReadTimeTest fixture at the end runs the whole path
 * through readTime with a fake on-device model or a fixed answer from the environment.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "describe/DateRanges.h"
#include "models/AIPrompt.h"
#include "platform/Calendar.h"
#include "support/FakeOnDeviceModel.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using test::ScopedEnv;
constexpr double day = Calendar::secondsPerDay;

// Reads the date in the zone in force at the call, so a pin has to be made first. A date that does
// not exist fails the test but still returns 0, which lets the remaining checks run.
double local(int y, int m, int d, int h = 0) {
    const std::optional<double> date = Calendar::date(y, m, d, h);
    EXPECT_TRUE(date);
    return date.value_or(0);
}

// The arguments go into the JSON as they are. A caller passes null or a bare number directly and
// wraps a date in quoted(), which is how the malformed answers below are built.
std::string answer(const std::string& from, const std::string& to, const std::string& words = "[]") {
    return "{\"from\": " + from + ", \"to\": " + to + ", \"words\": " + words + "}";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

TEST(TimeReading, DescriptionsThatSpeakOfTime) {
    struct Case {
        const char* description;
        bool mentions;
    };
    // A year counts from 1970 to 2099 and only when it stands alone: the hyphens in
    // photo-2019-crop are fine, but a further digit (20190) or letter (1984x) spoils it. Month and
    // season words match in either case.
    const Case cases[] = {
        {"photos from 2019", true},  {"invoice march", true},
        {"my cat photos", false},    {"a year or so ago", true},
        {"over the Holidays", true}, {"invoice from MARCH", true},
        {"taxes 1969", false},       {"taxes 1970", true},
        {"report 2099", true},       {"report 2100", false},
        {"the 20190 file", false},   {"receipt may", true},
        {"eofy figures", true},      {"", false},
        {"photo-2019-crop", true},   {"bank statement", false},
        {"when we moved", true},     {"model 1984x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AIPrompt::mentionsTime(c.description), c.mentions) << c.description;
}

TEST(TimeReading, TheInstructionsNameTodayTheYearsAndTheCountry) {
    Calendar::ScopedPin pin("Australia/Sydney", "en_AU", "AU");
    const double now = local(2025, 3, 5, 10);
    const std::string text = AIPrompt::timeInstructions(now);
    const std::string head = "Today is " + Calendar::fullDate(now) + ". This year is 2025; last year is 2024.";
    ASSERT_TRUE(text.starts_with(head)) << text;
    // The head was built with fullDate itself, so this separate check makes sure that the date
    // really names the month and the year.
    EXPECT_NE(Calendar::fullDate(now).find("March 2025"), std::string::npos) << Calendar::fullDate(now);

    const std::string middle =
        " \"Last year's\" holidays or seasons are the most recent ones that have finished, "
        "which can run into this year. The person lives in ";
    // Starts one character early, at the full stop that closes the head, hence the extra 1 in the
    // length and the "." put before the expected text.
    EXPECT_EQ(text.substr(head.size() - 1, middle.size() + 1), "." + middle);
    EXPECT_EQ(middle.size() + 1, 131u);
    const std::string rest = text.substr(head.size() + middle.size());
    ASSERT_TRUE(rest.starts_with("Australia, so seasons")) << rest;
    // The country's name is taken off first, so the number covers only the fixed wording. Together
    // with the checked start and end it catches text added or lost in between; a deliberate
    // rewording has to update it.
    EXPECT_EQ(rest.size() - std::string("Australia").size(), 773u);
    EXPECT_TRUE(
        rest.ends_with("Reply with JSON only: {\"from\": \"YYYY-MM-DD\" or null, \"to\": \"YYYY-MM-DD\" or "
                       "null, \"words\": [ ... ]}"))
        << rest;
}

TEST(TimeReading, TheCountryIsTheRegionsNameInTheUsersLanguage) {
    struct Case {
        const char* locale;
        // Without a value the locale's own region counts: en_US gives the United States, while
        // plain en has none and ends as unknown. An empty code, or one without a name such as XY,
        // does not fall back to the locale.
        std::optional<std::string> region;
        const char* country;
    };
    const Case cases[] = {
        {"en_GB", "AU", "Australia"}, {"de_DE", "AU", "Australien"}, {"en_US", std::nullopt, "United States"},
        {"en_GB", "", "unknown"},     {"en_GB", "XY", "unknown"},    {"en", std::nullopt, "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " " << c.region.value_or("(locale's)"));
        Calendar::ScopedPin pin("UTC", c.locale, c.region);
        const std::string text = AIPrompt::timeInstructions(local(2025, 3, 5));
        EXPECT_NE(text.find(std::string("The person lives in ") + c.country + ", so seasons"), std::string::npos)
            << text;
    }
}

TEST(TimeReading, AnswersAreCheckedBeforeTheyBecomeAPeriod) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    // Noon lies between the start of today and the start of tomorrow, so a period from today is
    // accepted and one from tomorrow is not.
    const double now = local(2025, 6, 15, 12);
    // Ten years after this day it is winter again, with the same clock offset, so adding whole
    // multiples of a day lands on local midnight, as a parsed date does.
    const double winter = local(2010, 1, 4);
    const auto dayText = [](double date) { return quoted(Calendar::format(date, "yyyy-MM-dd")); };
    struct Case {
        const char* name;
        std::string answer;
        // Empty when the answer must be rejected. The second value is the start of the last day,
        // not its end, unless the day lies ahead: then the period is cut at now, as for 31 July
        // when now is 15 June.
        std::optional<std::pair<double, double>> period;
    };
    // The cases sit on both sides of each bound. A distance of 3659 days between the two dates
    // passes and 3660 does not. Midnight of 1 January 1970 in Berlin is an hour before the epoch,
    // a negative time, and is refused, while 2 January passes. Prose or a list around one object
    // is tolerated, but two objects in a row are not.
    const Case cases[] = {
        {"null", answer("null", "null"), std::nullopt},
        {"missing to", "{\"from\": \"2025-06-01\"}", std::nullopt},
        {"a number", answer("20250601", quoted("2025-06-02")), std::nullopt},
        {"from after to", answer(quoted("2025-06-03"), quoted("2025-06-02")), std::nullopt},
        {"one day", answer(quoted("2025-06-02"), quoted("2025-06-02")),
         std::pair(local(2025, 6, 2), local(2025, 6, 2))},
        {"from tomorrow", answer(quoted("2025-06-16"), quoted("2025-06-16")), std::nullopt},
        {"from today", answer(quoted("2025-06-15"), quoted("2025-06-15")),
         std::pair(local(2025, 6, 15), local(2025, 6, 15))},
        {"ending in the future", answer(quoted("2025-06-01"), quoted("2025-07-31")), std::pair(local(2025, 6, 1), now)},
        {"ten years", answer(quoted("2015-06-15"), quoted("2025-06-14")),
         std::pair(local(2015, 6, 15), local(2025, 6, 14))},
        {"fifteen years", answer(quoted("2009-01-01"), quoted("2024-01-01")), std::nullopt},
        {"3659 days", answer(dayText(winter), dayText(winter + 3659 * day)), std::pair(winter, winter + 3659 * day)},
        {"3660 days", answer(dayText(winter), dayText(winter + 3660 * day)), std::nullopt},
        {"the first of 1970 here", answer(quoted("1970-01-01"), quoted("1970-01-02")), std::nullopt},
        {"the second of 1970", answer(quoted("1970-01-02"), quoted("1970-01-03")),
         std::pair(local(1970, 1, 2), local(1970, 1, 3))},
        {"another pattern", answer(quoted("2025/06/01"), quoted("2025/06/02")), std::nullopt},
        {"with a time", answer(quoted("2025-06-01T00:00"), quoted("2025-06-02")), std::nullopt},
        {"no such day", answer(quoted("2025-02-30"), quoted("2025-03-02")), std::nullopt},
        {"wrapped in prose", "Sure!\n```json\n" + answer(quoted("2025-06-01"), quoted("2025-06-02")) + "\n```",
         std::pair(local(2025, 6, 1), local(2025, 6, 2))},
        {"a list", "[" + answer(quoted("2025-06-01"), quoted("2025-06-02")) + "]",
         std::pair(local(2025, 6, 1), local(2025, 6, 2))},
        {"two objects", answer(quoted("2025-06-01"), quoted("2025-06-02")) + answer("null", "null"), std::nullopt},
        {"no braces", "from 2025-06-01 to 2025-06-02", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AIPrompt::Period> period = AIPrompt::readTimeAnswer(c.answer, now);
        // Must be an assertion that stops the test: past it both sides are set or both are empty,
        // so the values can be read after the check below.
        ASSERT_EQ(period.has_value(), c.period.has_value()) << c.answer;
        if (!period) continue;
        EXPECT_EQ(period->from, c.period->first);
        EXPECT_EQ(period->to, c.period->second);
    }
}

TEST(TimeReading, TheTimeWordsAreNormalisedAndSplit) {
    Calendar::ScopedPin pin("UTC", "en_GB");
    const double now = local(2025, 6, 15, 12);
    const auto words = [&](const std::string& list) {
        // An answer that is rejected makes value() throw, which fails the test instead of passing
        // as an empty list.
        return AIPrompt::readTimeAnswer(answer(quoted("2025-06-01"), quoted("2025-06-02"), list), now).value().words;
    };
    // Words are lowercased and split at blanks, so the first entry gives two. The number, the null
    // and the empty string are left out without spoiling the rest.
    EXPECT_EQ(words("[\"Last  Summer\", 3, null, \"holidays\", \"\"]"),
              (std::vector<std::string>{"last", "summer", "holidays"}));
    // A bare string in place of the list gives no words, yet the period itself is still accepted.
    EXPECT_EQ(words("\"last summer\""), std::vector<std::string>{});
    EXPECT_EQ(AIPrompt::readTimeAnswer("{\"from\": \"2025-06-01\", \"to\": \"2025-06-02\"}", now).value().words,
              std::vector<std::string>{});
}

// The plan's windows after applying a period of whole days from `first` to `last`.
struct Windows {
    // The core pair is the period itself in whole days; the outer pair adds the margin on both
    // sides.
    double after, before, coreAfter, coreBefore;
};

Windows applied(double first, double last) {
    // Starts from an empty plan, so reading the four windows relies on apply having set them all.
    SearchPlan plan;
    AIPrompt::apply({first, last, {}}, plan);
    EXPECT_EQ(plan.timeLabel, "from " + DateRanges::describe(*plan.coreAfter, *plan.coreBefore));
    return {*plan.after, *plan.before, *plan.coreAfter, *plan.coreBefore};
}

TEST(TimeReading, APeriodBecomesWholeDaysWithAMarginThatGrowsWithItsSpan) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    struct Case {
        const char* name;
        double first, last;  // the first and the last day
        double end;  // the start of the day after the last
        double margin;
    };
    // The margin depends on the elapsed time up to the end of the last day: one day up to 72
    // hours, seven days up to 45 days, and 31 days beyond. Hours decide, not calendar days: three
    // dates across the autumn change last 73 hours and already get the week, while across the
    // spring change they last 71 and keep the single day. In the final case the period stops at
    // 15:00, but its end is still the following midnight.
    const Case cases[] = {
        {"one day", local(2025, 6, 10), local(2025, 6, 10), local(2025, 6, 11), day},
        {"one day of 23 hours", local(2025, 3, 30), local(2025, 3, 30), local(2025, 3, 31), day},
        {"one day of 25 hours", local(2025, 10, 26), local(2025, 10, 26), local(2025, 10, 27), day},
        {"three days", local(2025, 6, 10), local(2025, 6, 12), local(2025, 6, 13), day},
        {"four days", local(2025, 6, 10), local(2025, 6, 13), local(2025, 6, 14), 7 * day},
        {"45 days", local(2025, 6, 1), local(2025, 7, 15), local(2025, 7, 16), 7 * day},
        {"46 days", local(2025, 6, 1), local(2025, 7, 16), local(2025, 7, 17), 31 * day},
        {"1 June to 31 August", local(2025, 6, 1), local(2025, 8, 31), local(2025, 9, 1), 31 * day},
        {"three days over the autumn change (73 hours)", local(2025, 10, 25), local(2025, 10, 27), local(2025, 10, 28),
         7 * day},
        {"three days over the spring change (71 hours)", local(2025, 3, 29), local(2025, 3, 31), local(2025, 4, 1),
         day},
        {"a last day cut at the moment of reading", local(2025, 6, 1), local(2025, 6, 3, 15), local(2025, 6, 4), day},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Windows w = applied(c.first, c.last);
        EXPECT_EQ(w.coreAfter, c.first);
        EXPECT_EQ(w.coreBefore, c.end);
        // For the single day of 10 June the core runs from the 10th to the 11th at midnight, and
        // the outer window from the 9th to the 12th.
        EXPECT_EQ(w.after, c.first - c.margin);
        EXPECT_EQ(w.before, c.end + c.margin);
    }
}

TEST(TimeReading, GroupsThatOnlySpeakOfTheTimeAreDropped) {
    Calendar::ScopedPin pin("UTC", "en_GB");
    const std::vector<std::string> lastSummer{"last", "summer"};
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> names;
        // An index into the groups, so it has to move when an earlier group is dropped, and is
        // cleared when its own group goes.
        std::optional<int64_t> head;
        // Runs parallel to the groups but may be shorter, as in the last case, where dropping the
        // second of three groups leaves the single count as it was.
        std::optional<std::vector<int64_t>> own;
        std::vector<std::vector<std::string>> keptNames;
        std::optional<int64_t> keptHead;
        std::optional<std::vector<int64_t>> keptOwn;
    };
    // The first word of a group decides. In the first case summer is a time word, so that group
    // goes, the head moves from 1 to 0 and the counts {1, 2} become {2}. A group led by summers
    // stays, because only its variant is in the list. When every group would go, all of them stay,
    // so the plan is not left without names.
    const Case cases[] = {
        {"the time group goes",
         {{"summer", "summers"}, {"photo", "photos"}},
         1,
         {{1, 2}},
         {{"photo", "photos"}},
         0,
         {{2}}},
        {"the head was the time group",
         {{"summer", "summers"}, {"photo", "photos"}},
         0,
         std::nullopt,
         {{"photo", "photos"}},
         std::nullopt,
         std::nullopt},
        {"only a variant speaks of time",
         {{"summers", "summer"}, {"photo"}},
         std::nullopt,
         std::nullopt,
         {{"summers", "summer"}, {"photo"}},
         std::nullopt,
         std::nullopt},
        {"every group speaks of time", {{"summer"}, {"last"}}, 1, {{1, 1}}, {{"summer"}, {"last"}}, 1, {{1, 1}}},
        {"no group speaks of time", {{"photo"}, {"beach"}}, 1, {{1, 1}}, {{"photo"}, {"beach"}}, 1, {{1, 1}}},
        {"a short own list", {{"photo"}, {"summer"}, {"beach"}}, 2, {{3}}, {{"photo"}, {"beach"}}, 1, {{3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchPlan plan;
        plan.names = c.names;
        plan.head = c.head;
        plan.own = c.own;
        // These two fields are filled in only to show that apply leaves them as they were.
        plan.dateWords = std::vector<std::string>{"summer"};
        plan.recency = "recent";
        AIPrompt::apply({local(2024, 12, 1), local(2025, 2, 28), lastSummer}, plan);
        EXPECT_EQ(plan.names, c.keptNames);
        EXPECT_EQ(plan.head, c.keptHead);
        EXPECT_EQ(plan.own, c.keptOwn);
        EXPECT_EQ(plan.dateWords, std::vector<std::string>{"summer"});
        EXPECT_EQ(plan.recency, "recent");
    }
}

// Members are initialised in the order they are declared, so the pin has to stand above the dates
// worked out in its zone. Both variables are cleared first, so that the settings of the machine
// running the tests cannot steer them.
class ReadTimeTest : public ::testing::Test {
protected:
    ScopedEnv fixed_{"TOVRICK_AI_TIME", std::nullopt};
    ScopedEnv noAppleAI_{"TOVRICK_NO_APPLE_AI", std::nullopt};
    Calendar::ScopedPin pin_{"Europe/Berlin", "en_GB"};
    // The real clock, because readTime is given no moment to reckon from. A fixed date would in
    // time fall outside what the checks accept.
    const double now_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Cut to midnight, since an answer holds only a day and the period read from it is compared
    // for equality with this value.
    const double from_ = Calendar::startOfDay(now_ - 10 * day);
    const std::string valid_ = answer(quoted(Calendar::format(from_, "yyyy-MM-dd")),
                                      quoted(Calendar::format(now_ - 9 * day, "yyyy-MM-dd")), "[\"last\", \"week\"]");
};

TEST_F(ReadTimeTest, TheFixedAnswerIsReadWithoutAskingAnyModel) {
    // The fake would answer with no period and the model file does not exist, so a period can only
    // have come from the variable.
    test::FakeOnDeviceModel model(OnDeviceModel::Availability::available, "{\"from\": null, \"to\": null}");
    test::ScopedOnDeviceModel installed(&model);
    // Overrides the cleared variable of the fixture for the rest of this test.
    ScopedEnv fixed("TOVRICK_AI_TIME", valid_);
    for (const AIModelChoice::Kind& kind :
         {AIModelChoice::Kind(AIModelChoice::Apple{}), AIModelChoice::Kind(AIModelChoice::File{"/nowhere/m.gguf"})}) {
        const std::optional<AIPrompt::Period> period = AIPrompt::readTime("photos from last week", kind);
        ASSERT_TRUE(period);
        EXPECT_EQ(period->from, from_);
        EXPECT_EQ(period->words, (std::vector<std::string>{"last", "week"}));
    }
    EXPECT_TRUE(model.requests().empty());
}

TEST_F(ReadTimeTest, TheModelIsToldTodayAndTheDescription) {
    test::FakeOnDeviceModel model(OnDeviceModel::Availability::available, valid_);
    test::ScopedOnDeviceModel installed(&model);
    const std::optional<AIPrompt::Period> period = AIPrompt::readTime("photos from last week", AIModelChoice::Apple{});
    ASSERT_TRUE(period);
    EXPECT_EQ(period->from, from_);
    // Stops the test when nothing was asked, before the first request is read below.
    ASSERT_EQ(model.requests().size(), 1u);
    EXPECT_TRUE(model.requests()[0].instructions.starts_with("Today is ")) << model.requests()[0].instructions;
    EXPECT_EQ(model.requests()[0].prompt, "Description: photos from last week");
}

TEST_F(ReadTimeTest, AModelThatCannotAnswerGivesNoPeriod) {
    // Both fakes hold a good answer, so an empty result can only come from the availability of the
    // one and the failure of the other.
    test::FakeOnDeviceModel unavailable(OnDeviceModel::Availability::notReady, valid_);
    test::FakeOnDeviceModel failing(OnDeviceModel::Availability::available, valid_);
    failing.failWith("refused");
    for (test::FakeOnDeviceModel* model : {&unavailable, &failing}) {
        test::ScopedOnDeviceModel installed(model);
        EXPECT_EQ(AIPrompt::readTime("photos from last week", AIModelChoice::Apple{}), std::nullopt);
    }
}

}  // namespace
}  // namespace zarvo
