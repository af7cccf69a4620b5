// Whole descriptions through the parse: names, kinds, places and sizes read beside the time
// phrase, and the time window, core and label the phrase gives, under every table zone.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TimePhrasesDescriptions.h"
#include "TimePhrasesTimes.h"
#include "describe/DescriptionParser.h"
#include "platform/Calendar.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

// A null pointer in a row stands for a field the plan must leave unset. An empty string would
// still be a set value, so the two are not interchangeable in the table.
std::optional<std::string> optionalOf(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// One space goes between words and an empty list gives an empty string, so a row expects no names
// or no kinds by writing "".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

TEST(TimePhrases, descriptionsGiveTheirWholePlan) {
    test::TempHome home;
    for (const char* zone : test::tableZones) {
        // The parse receives only the text and a number, so zone, locale and region reach it
        // through this pin, which ends with the loop pass.
        Calendar::ScopedPin pin(zone, "en_GB", std::string("GB"));
        const test::Moments at = test::momentsAt(zone, "2025-05-14 12:00");
        const auto shown = [&](std::optional<double> time) { return test::shown(time, zone); };
        for (const test::DescriptionCase& row : test::descriptions()) {
            SCOPED_TRACE(std::string("\"") + row.description + "\" in " + zone);
            const SearchPlan plan = DescriptionParser::parse(row.description, at.now);
            std::vector<std::string> heads;
            // Names come in groups. Just the first word of a group is compared, in order, and an
            // empty group is skipped because it has no front.
            for (const auto& group : plan.names)
                if (!group.empty()) heads.push_back(group.front());
            EXPECT_EQ(joined(heads), row.names);
            EXPECT_EQ(joined(plan.kinds), row.kinds);
            EXPECT_EQ(plan.place, optionalOf(row.place));
            EXPECT_EQ(plan.size, optionalOf(row.size));
            EXPECT_EQ(plan.recency, optionalOf(row.recency));
            // The flag is expected to be true or unset; a plan that sets it to false fails the
            // row.
            EXPECT_EQ(plan.mine, row.mine ? std::optional<bool>(true) : std::nullopt);
            EXPECT_EQ(shown(plan.after), shown(test::timeOf(row.after, at))) << "after";
            EXPECT_EQ(shown(plan.before), shown(test::timeOf(row.before, at))) << "before";
            EXPECT_EQ(shown(plan.coreAfter), shown(test::timeOf(row.coreAfter, at))) << "coreAfter";
            EXPECT_EQ(shown(plan.coreBefore), shown(test::timeOf(row.coreBefore, at))) << "coreBefore";
            EXPECT_EQ(plan.timeLabel, optionalOf(row.label));
            if (row.firstDateWord) {
                // The list must exist before its first word is read. A missing one ends the whole
                // test, so the rows and zones after it do not run.
                ASSERT_TRUE(plan.dateWords.has_value());
                EXPECT_EQ(plan.dateWords->front(), row.firstDateWord);
            } else {
                EXPECT_EQ(plan.dateWords, std::nullopt);
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
