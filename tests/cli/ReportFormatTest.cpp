/*
 * Checks a printf-like formatter, whose %@ takes text, against a table of exact outputs. One test
 * walks the rows, hands each format and its arguments to Report::format and compares the whole
 * result, padding and line breaks included. The rows share no state, so a new report line needs
 * only a new row.
 */
#include "cli/ReportFormat.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

struct Case {
    const char* format;
    // Only a view: the braces in the table create the values, which live as long as the table. A
    // Case copied out of it must not outlive it.
    std::initializer_list<Report::Argument> arguments;
    const char* expected;
};

// Every format the developer modes print, and what the formatter does with odd input.
TEST(ReportFormat, FormatsEveryReportLine) {
    // Exact ties round to the even digit: 2.25 at one decimal gives 2.2, and 2.5 at none gives 2.
    // A width alone never cuts, so the 34-character label overruns its 28 columns; a precision
    // does, as %-4.4@ keeps four of six characters. The unknown %x is printed as it stands and
    // uses up no argument, so "left" still reaches the %@ after it.
    const Case cases[] = {
        {"%-28@ %8.3f s", {"scan /", 12.3456}, "scan /                         12.346 s"},
        {"%-28@ %8.3f s",
         {"search \"invoice\" with a long label", 0.0004},
         "search \"invoice\" with a long label    0.000 s"},
        {"start           %6.0f MB", {-1.0}, "start               -1 MB"},
        {"index loaded    %6.0f MB  (%.2f s)", {123.6, 0.456}, "index loaded       124 MB  (0.46 s)"},
        {"vocabulary      %6.0f MB  (%.2f s)", {7.2, 1.0}, "vocabulary           7 MB  (1.00 s)"},
        {"search %@ %6.0f MB  (%.3f s, %d results)",
         {"\"a\"                   ", 88.0, 0.0125, size_t{42}},
         "search \"a\"                        88 MB  (0.013 s, 42 results)"},
        {"  variants %@ %.3f s %@", {"anna", 0.001, "ann,annie"}, "  variants anna 0.001 s ann,annie"},
        {"  wordStartCount %@ %.3f s (%d)", {"my", 0.02, 4000}, "  wordStartCount my 0.020 s (4000)"},
        {"rulesPlan       %.3f s", {0.0016}, "rulesPlan       0.002 s"},
        {"description     %6.0f MB  (%.3f s)", {64.0, 0.25}, "description         64 MB  (0.250 s)"},
        {"\n== %@  (%d results, %.3f s)", {"ext:pdf", 3, 0.01}, "\n== ext:pdf  (3 results, 0.010 s)"},
        {"\n== %@  (model %.2f s, %d results, %.2f s total)",
         {"the pdf", 0.5, 8, 1.25},
         "\n== the pdf  (model 0.50 s, 8 results, 1.25 s total)"},
        {"   model added nothing (%.1f s); Standard %d results",
         {0.04, 0},
         "   model added nothing (0.0 s); Standard 0 results"},
        {"(%.1f s) ", {2.25}, "(2.2 s) "},
        {"\n%@  %.0f s  %@", {"WRONG", 2.5, "my tax form"}, "\nWRONG  2 s  my tax form"},
        {"\n%d of %d right, %.0f s in all", {1, 3, 9.6}, "\n1 of 3 right, 10 s in all"},
        {"   AI took %.0f s", {0.4}, "   AI took 0 s"},
        {"\nFirst place: Standard %d of %d, AI %d.   In the top 5: Standard %d, AI %d.   AI time %.0f s in all.",
         {1, 4, 2, 3, 4, 7.0},
         "\nFirst place: Standard 1 of 4, AI 2.   In the top 5: Standard 3, AI 4.   AI time 7 s in all."},
        // Widths and cuts count characters, not bytes.
        {"%-6@|", {"résumé"}, "résumé|"},
        {"%-8@|", {"né"}, "né      |"},
        {"%8@|", {"né"}, "      né|"},
        {"%-4.4@|", {"\"日本語の\""}, "\"日本語|"},
        {"%-22.22@", {"\"a\""}, "\"a\"                   "},
        // Odd formats: a literal percent, a conversion without its argument, an unknown one, a
        // number where text is asked for and the other way round.
        {"100%% done", {}, "100% done"},
        {"%d and %d", {7}, "7 and "},
        {"%x %@", {"left"}, "%x left"},
        {"%@ / %@", {5, 0.5}, "5 / 0.500000"},
        {"%d", {"text"}, "0"},
        {"trailing %", {}, "trailing %"},
    };
    // The rows share this one line, so the format is printed to tell which failed; EXPECT_EQ lets
    // the remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(Report::format(c.format, c.arguments), c.expected) << c.format;
}

}  // namespace
}  // namespace zarvo
