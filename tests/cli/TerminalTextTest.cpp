#include "cli/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo::CLI {
namespace {

TEST(TerminalText, NamesAreMadeSafe) {
    EXPECT_EQ(terminalSafe("plain name.txt"), "plain name.txt");
    EXPECT_EQ(terminalSafe("evil\x1b]52;c;aGk=\x07.txt"), "evil?]52;c;aGk=?.txt");
    EXPECT_EQ(terminalSafe("a\rb\nc\x7f"), "a?b?c?");
    EXPECT_EQ(terminalSafe("csi\xc2\x9b"
                           "2J"),
              "csi?2J");
    EXPECT_EQ(terminalSafe("caf\xc3\xa9 \xc2\xa0"), "café \u00a0");
    EXPECT_EQ(terminalSafe("bad\x9b"
                           "2J"),
              "bad\uFFFD2J");
    // Bidirectional controls and other invisible format characters would make a shown name read
    // otherwise than its bytes.
    const struct {
        std::string name;
        std::string shown;
    } invisible[] = {
        {"invoice\u202Efdp.exe", "invoice?fdp.exe"},
        {"\u202A\u202B\u202C\u202D", "????"},
        {"a\u2066b\u2067c\u2068d\u2069", "a?b?c?d?"},
        {"edge\u2029\u2065\u206A\u2065", "edge?\u2065\u206A\u2065"},  // neighbours are kept
        {"\u2028 \u2030 \u200B", "? \u2030 ?"},
        {"marks\u200E\u200F\u061C.txt", "marks???.txt"},
        {"pay\u200Bpal\u2060\uFEFF", "pay?pal??"},
        {"tag\U000E0001\U000E0041\U000E007F", "tag???"},
        {"\U000E0080 \uFEFE \u200A", "\U000E0080 \uFEFE \u200A"},  // neighbours are kept
        {"\u0915\u094D\u200D\u0937 \u0645\u200C\u06CC \U0001F469\u200D\U0001F4BB",
         "\u0915\u094D\u200D\u0937 \u0645\u200C\u06CC \U0001F469\u200D\U0001F4BB"},  // joiners stay
        {"cut\xE2\x80", "cut\uFFFD"},
    };
    for (const auto& c : invisible) EXPECT_EQ(terminalSafe(c.name), c.shown) << c.name;
}

// A terminal gives wide characters two columns and combining marks none: a list cut and padded
// by characters would wrap or leave gaps.
TEST(TerminalText, ColumnsAreMeasuredAsATerminalDrawsThem) {
    const struct {
        std::string text;
        size_t columns;
    } cases[] = {
        {"", 0},
        {"report.pdf", 10},
        {"caf\u00e9", 4},  // precomposed
        {"cafe\u0301", 4},  // e and a combining acute accent
        {"\u8acb\u6c42\u66f8", 6},  // Chinese
        {"\u3042\u30a2\uff21", 6},  // hiragana, katakana, a full-width A
        {"\uff71", 1},  // a half-width katakana
        {"\ud55c\uae00", 4},  // Hangul syllables
        {"\u1112\u1161\u11ab", 2},  // the same syllable in its jamo
        {"\U0001F600!", 3},  // an emoji
        {"\U0001F1E9\U0001F1EA", 2},  // a flag: two regional indicators
        {"a\u200Bb\u200Dc", 3},  // zero-width space and joiner
        {"\u2026\u00b7\u2191", 3},  // the picker's own signs
        {"\uFFFD", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(terminalColumns(c.text), c.columns) << c.text;
}

TEST(TerminalText, LeadingColumnsNeverSplitACharacter) {
    const struct {
        std::string text;
        size_t columns;
        std::string kept;
    } cases[] = {
        {"report.pdf", 6, "report"},
        {"report.pdf", 40, "report.pdf"},
        {"\u8acb\u6c42\u66f8.pdf", 4, "\u8acb\u6c42"},
        {"\u8acb\u6c42\u66f8.pdf", 5, "\u8acb\u6c42"},  // half a wide character does not fit
        {"a\u8acb", 2, "a"},
        {"cafe\u0301s", 4, "cafe\u0301"},  // the mark stays with its letter
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 3, "\U0001F1E9\U0001F1EA"},
        {"\u8acb", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(leadingColumns(c.text, c.columns), c.kept) << c.text << " in " << c.columns;
}

}  // namespace
}  // namespace zarvo::CLI
