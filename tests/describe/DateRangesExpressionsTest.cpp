/*
 * Exercises the parser that reads one date expression from a list of words, beginning at a given
 * index. A successful parse returns a Raw record of what was said, not yet turned into instants,
 * together with the index of the next unread word. show() flattens that record into a string, so
 * one comparison covers the fields it prints. The main table runs once for region GB and once for
 * US, because numeric dates swap day and month between them. Smaller tests cover the single-word
 * readers and the choice of day or month order.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "describe/DateRanges.h"
#include "platform/Calendar.h"

namespace zarvo {
namespace {

using DateRanges::Raw;

// Splits on whitespace, so an empty text becomes an empty list and the "" row tests parsing with
// no words at all.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Prints the fields that are set, in a fixed order and with a space after each, which is why the
// expected records end in a space.
std::string show(const Raw& raw) {
    std::ostringstream out;
    auto field = [&](const char* name, const auto& value) {
        // Tests whether the field is present, not whether it is non-zero: "this year" has to show
        // as yearRel=0.
        if (value) out << name << "=" << *value << " ";
    };
    field("day", raw.day);
    field("month", raw.month);
    field("year", raw.year);
    field("yearRel", raw.yearRel);
    field("part", raw.part);
    field("special", raw.special);
    if (raw.bareDay) out << "bareDay ";
    if (raw.numeric) out << "numeric ";
    return out.str();
}

struct Expect {
    const char* record;  // as show() writes it; nullptr: no date
    // Index of the first word left unread. Rows with a null record leave it at 0, and the loop
    // skips them before comparing it.
    size_t next = 0;
};

struct ParseCase {
    const char* text;
    // Whether a bare "may" may count as a month. "may or june" gives month 5 when true and nothing
    // when false, while "may 2023" is read even when false because a year follows.
    bool allowMay;
    Expect outsideUs;
    Expect inUs;
};

TEST(DateExpressions, ParsesOneExpressionFromTheStart) {
    // Rows pin down where reading stops as well as what is read: "christmas of 2022 photos" ends
    // at index 3 and leaves "photos". "last march" takes in "last" but records no year, and "last
    // quarter" means q4. A season needs a year, and "week of" needs a day, so "week of may" fails
    // even with allowMay. "05 03 2024" is 5 March outside the US and 3 May inside it; "13 03 2024"
    // has no US reading because 13 is not a month.
    const ParseCase cases[] = {
        {"the 5th of may", false, {"day=5 month=5 ", 4}, {"day=5 month=5 ", 4}},
        {"may the 5th", true, {"day=5 month=5 ", 3}, {"day=5 month=5 ", 3}},
        {"may the 5th", false, {nullptr}, {nullptr}},
        {"may 5", false, {"day=5 month=5 ", 2}, {"day=5 month=5 ", 2}},
        {"may 2023", false, {"month=5 year=2023 ", 2}, {"month=5 year=2023 ", 2}},
        {"may or june", false, {nullptr}, {nullptr}},
        {"may or june", true, {"month=5 ", 1}, {"month=5 ", 1}},
        {"last march", false, {"month=3 ", 2}, {"month=3 ", 2}},
        {"end of march 2023", false, {"month=3 year=2023 part=end ", 4}, {"month=3 year=2023 part=end ", 4}},
        {"end of the year", false, {nullptr}, {nullptr}},
        {"early last year", false, {"yearRel=-1 part=early ", 3}, {"yearRel=-1 part=early ", 3}},
        {"the middle of this year", false, {"yearRel=0 part=middle ", 5}, {"yearRel=0 part=middle ", 5}},
        {"summer 2023", false, {"year=2023 special=season:summer ", 2}, {"year=2023 special=season:summer ", 2}},
        {"fall of 2021", false, {"year=2021 special=season:autumn ", 3}, {"year=2021 special=season:autumn ", 3}},
        {"summer holidays last year",
         false,
         {"yearRel=-1 special=season:summer ", 4},
         {"yearRel=-1 special=season:summer ", 4}},
        {"summer", false, {nullptr}, {nullptr}},
        {"summer photos", false, {nullptr}, {nullptr}},
        {"early summer 2023", false, {nullptr}, {nullptr}},
        {"christmas", false, {"special=christmas ", 1}, {"special=christmas ", 1}},
        {"xmas eve last year", false, {"yearRel=-1 special=christmas ", 4}, {"yearRel=-1 special=christmas ", 4}},
        {"christmas of 2022 photos", false, {"year=2022 special=christmas ", 3}, {"year=2022 special=christmas ", 3}},
        {"late christmas", false, {nullptr}, {nullptr}},
        {"q3", false, {"special=q3 ", 1}, {"special=q3 ", 1}},
        {"q3 2024", false, {"year=2024 special=q3 ", 2}, {"year=2024 special=q3 ", 2}},
        {"q5", false, {nullptr}, {nullptr}},
        {"q0", false, {nullptr}, {nullptr}},
        {"last quarter", false, {"special=q4 ", 2}, {"special=q4 ", 2}},
        {"third quarter of the 2021", false, {"year=2021 special=q3 ", 5}, {"year=2021 special=q3 ", 5}},
        {"second half of 2022", false, {"year=2022 special=h2 ", 4}, {"year=2022 special=h2 ", 4}},
        {"first half", false, {"special=h1 ", 2}, {"special=h1 ", 2}},
        {"week of may 5", false, {"day=5 month=5 special=week ", 4}, {"day=5 month=5 special=week ", 4}},
        {"weekend of the 4th of june",
         false,
         {"day=4 month=6 special=weekend ", 6},
         {"day=4 month=6 special=weekend ", 6}},
        {"week of may", false, {nullptr}, {nullptr}},
        {"week of may", true, {nullptr}, {nullptr}},
        {"week of 2023", false, {nullptr}, {nullptr}},
        {"week", false, {nullptr}, {nullptr}},
        {"05 03 2024", false, {"day=5 month=3 year=2024 numeric ", 3}, {"day=3 month=5 year=2024 numeric ", 3}},
        {"13 03 2024", false, {"day=13 month=3 year=2024 numeric ", 3}, {nullptr}},
        {"13 13 2024", false, {nullptr}, {nullptr}},
        {"5 3 24", false, {nullptr}, {nullptr}},
        {"year before last", false, {"yearRel=-2 ", 3}, {"yearRel=-2 ", 3}},
        {"early year before last", false, {nullptr}, {nullptr}},
        {"2023", false, {"year=2023 ", 1}, {"year=2023 ", 1}},
        {"early 1969", false, {nullptr}, {nullptr}},
        {"", false, {nullptr}, {nullptr}},
        {"the the", false, {nullptr}, {nullptr}},
    };
    for (const char* region : {"GB", "US"}) {
        // The locale stays en_GB in both passes, so differences between them come from the region
        // argument alone.
        Calendar::ScopedPin pin("UTC", "en_GB", region);
        const bool us = std::string(region) == "US";
        for (const ParseCase& c : cases) {
            const Expect& expected = us ? c.inUs : c.outsideUs;
            const auto parsed = DateRanges::parse(words(c.text), 0, c.allowMay);
            const std::string context =
                std::string(region) + " \"" + c.text + "\" allowMay=" + (c.allowMay ? "1" : "0");
            // Has to be an ASSERT, since the lines below dereference parsed. It also ends the test
            // at the first row where the two sides disagree about there being a date.
            ASSERT_EQ(parsed.has_value(), expected.record != nullptr)
                << context << (parsed ? " gave " + show(parsed->first) : "");
            if (!parsed) continue;
            EXPECT_EQ(show(parsed->first), expected.record) << context;
            EXPECT_EQ(parsed->second, expected.next) << context;
        }
    }
}

TEST(DateExpressions, ReadsFromAnyPositionAndNeverPastTheEnd) {
    Calendar::ScopedPin pin("UTC", "en_GB");
    const auto text = words("photos from the 3rd of june 2024");
    // Reading starts at "the", index 2 of 7 words. The returned index counts from the start of the
    // list, so it is 7 and not the 5 words consumed.
    const auto parsed = DateRanges::parse(text, 2, true);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(show(parsed->first), "day=3 month=6 year=2024 ");
    EXPECT_EQ(parsed->second, text.size());
    // A start at the end, or beyond it, gives no date instead of reading outside the vector.
    EXPECT_FALSE(DateRanges::parse(text, text.size(), true));
    EXPECT_FALSE(DateRanges::parse(text, text.size() + 5, true));
    EXPECT_FALSE(DateRanges::parse(words("end of"), 0, true)) << "a part with nothing after it";
}

TEST(DateExpressions, WordTests) {
    // Each word goes through all three readers, and an empty optional means that reader must
    // refuse it. Months take a full name or a listed short form but no other prefix: "sept"
    // passes, "septemb" does not. Years run from 1970 to 2099. Days run from 1 to 31, with a
    // leading zero or an ordinal ending allowed. Signs and digits of another script are refused.
    struct Case {
        const char* word;
        std::optional<int> month, year, day;
    } cases[] = {
        {"may", 5, {}, {}},     {"sep", 9, {}, {}},
        {"sept", 9, {}, {}},    {"september", 9, {}, {}},
        {"se", {}, {}, {}},     {"septemb", {}, {}, {}},
        {"jun", 6, {}, {}},     {"mai", {}, {}, {}},
        {"1970", {}, 1970, {}}, {"2099", {}, 2099, {}},
        {"1969", {}, {}, {}},   {"2100", {}, {}, {}},
        {"99", {}, {}, {}},     {"+999", {}, {}, {}},
        {"1st", {}, {}, 1},     {"22nd", {}, {}, 22},
        {"3rd", {}, {}, 3},     {"31", {}, {}, 31},
        {"05", {}, {}, 5},      {"32", {}, {}, {}},
        {"0", {}, {}, {}},      {"123", {}, {}, {}},
        {"th", {}, {}, {}},     {"-1", {}, {}, {}},
        {"\u0663", {}, {}, {}}, {"\u0661\u0669\u0667\u0660", {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateRanges::month(c.word), c.month) << c.word;
        EXPECT_EQ(DateRanges::year(c.word), c.year) << c.word;
        EXPECT_EQ(DateRanges::dayNumber(c.word), c.day) << c.word;
    }
}

TEST(DateExpressions, MonthFirstFollowsTheRegion) {
    {
        // With no region argument, the region comes from the locale name. The blocks end the life
        // of one pin before the next is made.
        Calendar::ScopedPin pin("UTC", "en_US");
        EXPECT_TRUE(DateRanges::monthFirst());
    }
    {
        // An explicit region wins over the one in the locale.
        Calendar::ScopedPin pin("UTC", "en_US", "GB");
        EXPECT_FALSE(DateRanges::monthFirst());
    }
    {
        Calendar::ScopedPin pin("UTC", "en_GB", "us");
        EXPECT_FALSE(DateRanges::monthFirst()) << "exactly US";
    }
    {
        // A locale without a region falls back to day first.
        Calendar::ScopedPin pin("UTC", "en");
        EXPECT_FALSE(DateRanges::monthFirst()) << "no region";
    }
}

}  // namespace
}  // namespace zarvo
