#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "describe/DescriptionParser.h"

namespace zarvo::DescriptionParser {
namespace {

using ::testing::ElementsAreArray;

TEST(Variants, SingularOrPluralFormThenRegionalSpellings) {
    struct Case {
        const char* word;
        std::vector<std::string> group;
    };
    const Case cases[] = {
        {"pdf", {"pdf", "pdfs"}},
        {"class", {"class", "classes"}},
        {"toys", {"toys", "toy"}},
        {"city", {"city", "cities"}},
        {"batteries", {"batteries", "battery"}},
        {"invoices", {"invoices", "invoice"}},
        {"copy", {"copy", "copies"}},
        {"key", {"key", "keys"}},
        {"day", {"day", "days"}},
        {"box", {"box", "boxes"}},
        {"bus", {"bus", "buses"}},
        {"church", {"church", "churches"}},
        {"movies", {"movies", "movy"}},
        {"news", {"news", "new"}},
        {"ties", {"ties", "tie"}},
        {"2024", {"2024"}},
        {"tv", {"tv"}},
        {"a", {"a"}},
        {"colour", {"colour", "colours", "color", "colors"}},
        {"colours", {"colours", "colour", "colors", "color"}},
    };
    for (const Case& c : cases) EXPECT_THAT(variants(c.word), ElementsAreArray(c.group)) << c.word;
}

TEST(Variants, CountCharactersNotBytes) {
    // Five bytes but three characters: too short to lose its "s", so it gains "es".
    EXPECT_THAT(variants("éés"), ElementsAreArray({"éés", "ééses"}));
    // Three characters ending in s: no singular form by the length rule, the plural rule instead.
    EXPECT_THAT(variants("日本s"), ElementsAreArray({"日本s", "日本ses"}));
}

}  // namespace
}  // namespace zarvo::DescriptionParser
