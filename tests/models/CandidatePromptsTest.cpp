/*
 * Pins the prompt texts sent to a model, the parsing of its replies and the seeded shuffle.
 * Prompts are compared as whole strings, so a changed space or line break fails. Prompt and parser
 * belong together: one asks for a closing yes or no or for a number, the other reads just that.
 * Times depend on the pinned zone, so the pin comes first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/CandidatePrompts.h"
#include "models/SeededShuffle.h"
#include "platform/Calendar.h"

namespace zarvo {
namespace {

// The hour is read in the zone pinned at the moment of the call. A date that yields no value
// becomes 0, which then shows as a wrong day.
double local(int y, int m, int d, int h = 0) { return Calendar::date(y, m, d, h).value_or(0); }

TEST(CandidatePrompts, TheInstructionsAreWordedExactly) {
    EXPECT_EQ(AISearch::judgeInstructions.size(), 747u);
    EXPECT_NE(AISearch::judgeInstructions.find("the figures given for this computer show"), std::string_view::npos);
    EXPECT_TRUE(AISearch::judgeInstructions.ends_with("Answer with one word: yes or no."));
    EXPECT_EQ(AISearch::finalPickInstructions.size(), 221u);
    EXPECT_TRUE(AISearch::finalPickInstructions.ends_with("Answer with its number only."));
}

TEST(CandidatePrompts, TheJudgingHeaderLeadsIntoTheCandidateLine) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    const double now = local(2025, 3, 5, 23);
    // The header stops after "File: " without a line break, so the candidate's line can follow
    // directly. The figures bring their own line break; when they are empty no extra blank line
    // appears.
    EXPECT_EQ(AISearch::judgingHeader("the lease", "pdf: 12 of 40 files named lease\n", now),
              "Description: the lease\nToday: 5 Mar 2025\npdf: 12 of 40 files named lease\n\nFile: ");
    EXPECT_EQ(AISearch::judgingHeader("the lease", "", now), "Description: the lease\nToday: 5 Mar 2025\n\nFile: ");
    Calendar::ScopedPin german("Europe/Berlin", "de_DE");
    EXPECT_EQ(AISearch::judgingHeader("", "", now),
              "Description: \nToday: " + Calendar::format(now, "d MMM yyyy") + "\n\nFile: ");
    // The instant stays the same: 23:00 in Berlin is 22:00 UTC and 07:00 the next morning in
    // Tokyo.
    Calendar::ScopedPin tokyo("Asia/Tokyo", "en_GB");
    EXPECT_EQ(AISearch::judgingHeader("x", "", now), "Description: x\nToday: 6 Mar 2025\n\nFile: ")
        << "today is the user's day, in the user's zone";
}

TEST(CandidatePrompts, TheFinalPickShowsTheLinesInTheGivenOrder) {
    Calendar::ScopedPin pin("UTC", "en_GB");
    const double now = local(2025, 3, 5, 12);
    const std::vector<std::string> lines{"a.pdf", "b.docx", "c.txt"};
    // The order holds indices into the lines, while the printed numbers count places in that
    // order. Index 2 comes first, so c.txt becomes number 1. Hints carry no line break of their
    // own here.
    EXPECT_EQ(AISearch::finalPickPrompt("the lease", lines, {2, 0, 1}, {"hint one", "hint two"}, now),
              "Description: the lease\nToday: 5 Mar 2025\nhint one\nhint two\n\nFiles:\n1. c.txt\n2. a.pdf\n3. b.docx");
    EXPECT_EQ(AISearch::finalPickPrompt("the lease", lines, {1}, {}, now),
              "Description: the lease\nToday: 5 Mar 2025\n\nFiles:\n1. b.docx");
}

TEST(CandidatePrompts, TheVerdictIsTheLastWord) {
    struct Case {
        const char* reply;
        bool yes;
    };
    // Digits and punctuation after the word are passed over, so "yes!!! 42" counts. "Yes, it is"
    // ends in "is" and fails, and "yesno" is a single word.
    const Case cases[] = {
        {"Yes.", true},     {"YES", true},    {"I think yes", true}, {"yes\n", true},      {"yes!!! 42", true},
        {"Oui? Yes", true}, {"No", false},    {"Yes, it is", false}, {"yes or no", false}, {"", false},
        {"42", false},      {"yesno", false}, {"yes\xff", true},     {"Yés", false},       {"\xc3\x9f yes", true},
    };
    for (const Case& c : cases) EXPECT_EQ(AISearch::saysYes(c.reply), c.yes) << c.reply;
}

TEST(CandidatePrompts, TheFinalPickReadsTheFirstPlainNumber) {
    // Reversed, so that a number and its result differ: reply 2 takes the second entry, which is
    // 6.
    const std::vector<size_t> eight{7, 6, 5, 4, 3, 2, 1, 0};
    struct Case {
        const char* reply;
        std::optional<int64_t> number;
        std::optional<size_t> position;  // among eight lines
    };
    // Reading and range are separate: 0 and 9 are read as numbers but have no place among eight. A
    // minus sign is ignored, and a number too large for int64_t is skipped in favour of the next
    // one.
    const Case cases[] = {
        {"2", 2, 6},
        {"File 2.", 2, 6},
        {"2 (the PDF)", 2, 6},
        {"2 or 3", 2, 6},
        {"I'd pick number 2", 2, 6},
        {"0", 0, std::nullopt},
        {"9", 9, std::nullopt},
        {"12", 12, std::nullopt},
        {"none", std::nullopt, std::nullopt},
        {"two", std::nullopt, std::nullopt},
        {"-3", 3, 5},
        {"007", 7, 1},
        {"\xc2\xbd then 4", 4, 4},
        {"2\xc2\xb2 then 5", 5, 3},
        {"\xd9\xa3 then 8", 8, 0},
        {"99999999999999999999 then 1", 1, 7},
        {"9223372036854775807", INT64_MAX, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(AISearch::firstNumber(c.reply), c.number);
        EXPECT_EQ(AISearch::pickedPosition(c.reply, eight), c.position);
    }
    EXPECT_EQ(AISearch::pickedPosition("1", {}), std::nullopt);
}

TEST(SeededShuffle, DrawsAndOrdersAreFixedByTheSeed) {
    struct Case {
        uint64_t seed;
        std::vector<uint64_t> draws;
        std::vector<int> eight, three;
    };
    // Seed 42 can be followed by hand for three items: the first draw is tiny and keeps 0 in
    // front, the second lies in the upper half and swaps the last two, giving 0, 2, 1.
    const Case cases[] = {
        {0, {15860402102123842989ull, 7273575876580499574ull}, {6, 3, 4, 1, 2, 0, 7, 5}, {2, 1, 0}},
        {0x9E3779B97F4A7C15ull, {15860402102123842989ull, 7273575876580499574ull}, {6, 3, 4, 1, 2, 0, 7, 5}, {2, 1, 0}},
        {42, {45454805674ull, 11532217803599905471ull}, {0, 5, 1, 3, 2, 6, 7, 4}, {0, 2, 1}},
        {1ull << 63, {9295429630892703744ull, 9223934986808197120ull}, {4, 0, 6, 5, 2, 7, 3, 1}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        AISearch::SeededRandom random(c.seed);
        for (uint64_t draw : c.draws) EXPECT_EQ(random.next(), draw);
        std::vector<int> eight{0, 1, 2, 3, 4, 5, 6, 7}, three{0, 1, 2};
        AISearch::shuffle(eight, c.seed);
        AISearch::shuffle(three, c.seed);
        EXPECT_EQ(eight, c.eight);
        EXPECT_EQ(three, c.three);
    }
}

TEST(SeededShuffle, LargeBoundsRejectTheBiasedDraws) {
    // Below 2^63 + 1 almost half of all draws would be biased; the first two draws here are taken again.
    AISearch::SeededRandom random(42);
    const uint64_t n = (1ull << 63) + 1;
    EXPECT_EQ(random.below(n), 5010708470763660477ull);
    EXPECT_EQ(random.below(n), 5312130706041852057ull);
    EXPECT_EQ(random.below(n), 5963249023156155768ull);
    // A new generator starts again at the first draw. Scaled to the range below 3, 45454805674
    // gives 0, where a remainder would give 1.
    AISearch::SeededRandom small(42);
    for (const uint64_t expected : std::initializer_list<uint64_t>{0, 1, 1, 0, 0, 1})
        EXPECT_EQ(small.below(3), expected);
    EXPECT_EQ(AISearch::SeededRandom(7).below(1), 0u);
}

TEST(SeededShuffle, TheSameTextGivesTheSameOrderAndShortListsStay) {
    std::vector<int> first{0, 1, 2, 3, 4, 5, 6, 7}, second = first;
    AISearch::shuffle(first, "the lease from last spring");
    AISearch::shuffle(second, "the lease from last spring");
    EXPECT_EQ(first, second);
    std::vector<int> one{9}, none;
    AISearch::shuffle(one, "x");
    AISearch::shuffle(none, "x");
    EXPECT_EQ(one, std::vector<int>{9});
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace zarvo
