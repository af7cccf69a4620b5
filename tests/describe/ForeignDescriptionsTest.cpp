// Descriptions in the languages of the built-in packs read as their English counterparts: the same
// kinds, place, size, recency, ownership and time window, with the language's own words as names.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ForeignDescriptions.h"
#include "describe/DescriptionParser.h"
#include "platform/Calendar.h"
#include "support/FakeLanguageRecognizer.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

std::vector<std::string> firstWords(const SearchPlan& plan) {
    std::vector<std::string> words;
    for (const auto& group : plan.names) words.push_back(group.empty() ? "" : group.front());
    return words;
}

TEST(ForeignDescriptions, ReadAsTheirEnglishCounterparts) {
    test::TempHome home;
    // Equally good packs would fall to the preferred languages.
    test::ScopedPreferredLanguages preferred;
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB", std::string("GB"));
    for (const test::Counterpart& c : test::foreignDescriptions()) {
        SCOPED_TRACE(c.description);
        const SearchPlan plan = DescriptionParser::parse(c.description, test::foreignNow);
        const SearchPlan english = DescriptionParser::parse(c.english, test::foreignNow);
        EXPECT_EQ(firstWords(plan), c.names);
        EXPECT_EQ(plan.head, c.head);
        EXPECT_EQ(plan.kinds, english.kinds);
        EXPECT_EQ(plan.place, english.place);
        EXPECT_EQ(plan.size, english.size);
        EXPECT_EQ(plan.recency, english.recency);
        EXPECT_EQ(plan.mine, english.mine);
        EXPECT_EQ(english.after.has_value(), c.timed);
        EXPECT_EQ(plan.after, english.after);
        EXPECT_EQ(plan.before, english.before);
        EXPECT_EQ(plan.coreAfter, english.coreAfter);
        EXPECT_EQ(plan.coreBefore, english.coreBefore);
        EXPECT_EQ(plan.timeLabel, english.timeLabel);
    }
}

}  // namespace
}  // namespace zarvo
