/*
 * Pins down how command-line words become a search request and how one result becomes a line of
 * JSON. parseArguments returns a variant holding either an EarlyExit, with a status and the text
 * for both output streams, or the Options of a search, and a table of cases covers each side. The
 * usage text is checked for its wording. Lines from jsonLine are parsed back so that fields
 * compare as values, while the raw text is searched for what parsing hides.
 */
#include "cli/CommandLineTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace zarvo::CLI {
namespace {

// Puts a program path in front, as argv does, so that a case lists just what the user typed;
// tool({}) is the program run with no arguments.
std::vector<std::string> tool(std::initializer_list<std::string> words) {
    std::vector<std::string> args{"/usr/local/bin/zarvo"};
    args.insert(args.end(), words);
    return args;
}

TEST(ToolArguments, EarlyExits) {
    // Status 2 goes with a bad limit or with no words to search for, and 0 with a request for
    // help. Words made up of white space alone count as no words. In "-n x -h" the bad number wins
    // over the later request for help.
    const struct {
        std::vector<std::string> args;
        int status;
        bool usageOnStdout;
        std::string err;
    } cases[] = {
        {tool({}), 2, true, ""},
        {{"/opt/Zarvo", "--cli"}, 2, true, ""},
        {tool({"  ", "\t"}), 2, true, ""},
        {tool({"\u3000"}), 2, true, ""},  // ideographic space is white space too
        {tool({"\u00a0", "\u2003"}), 2, true, ""},
        {tool({"invoice", "--help"}), 0, true, ""},
        {tool({"-n", "x", "-h"}), 2, false, "zarvo: --limit needs a whole number of 0 or more\n"},
        {tool({"a", "-n", "-1"}), 2, false, "zarvo: --limit needs a whole number of 0 or more\n"},
        {tool({"a", "--limit"}), 2, false, "zarvo: --limit needs a whole number of 0 or more\n"},
        {tool({"a", "-n", ""}), 2, false, "zarvo: --limit needs a whole number of 0 or more\n"},
        {tool({"a", "-n", "+-1"}), 2, false, "zarvo: --limit needs a whole number of 0 or more\n"},
        {tool({"a", "-n", "99999999999999999999"}), 2, false, "zarvo: --limit needs a whole number of 0 or more\n"},
        {tool({"a", "-n", "-h"}), 2, false,
         "zarvo: --limit needs a whole number of 0 or more\n"},  // the next argument is the value
        {tool({"a", "-n", " 5"}), 2, false, "zarvo: --limit needs a whole number of 0 or more\n"},
        {tool({"a", "-n", "5x"}), 2, false, "zarvo: --limit needs a whole number of 0 or more\n"},
        {tool({"--"}), 2, true, ""},
        {tool({"-q", "--json", "-n", "3"}), 2, true, ""},  // options but no words
    };
    for (const auto& c : cases) {
        const auto parsed = parseArguments(c.args);
        // get_if gives null when the variant holds Options, so the assertion has to stop the test
        // before early is read.
        const auto* early = std::get_if<EarlyExit>(&parsed);
        ASSERT_NE(early, nullptr) << ::testing::PrintToString(c.args);
        EXPECT_EQ(early->status, c.status);
        // Usage goes to standard output with a line break added; when a limit is refused, standard
        // output stays empty and the message is in err alone.
        EXPECT_EQ(early->out, c.usageOnStdout ? usageText() + "\n" : "");
        EXPECT_EQ(early->err, c.err);
    }
}

TEST(ToolArguments, OptionsWordsAndRewrite) {
    const struct {
        std::vector<std::string> args;
        // The words joined by single blanks. A word that holds both a blank and a colon gets
        // quotes around what follows its first colon, so "name:x y:z" becomes name:"x y:z"; one
        // that is quoted already stays as it is. After "--", and for an unknown option such as
        // "-unknown", the argument is kept as a word. "--cli" is dropped as the first argument but
        // is a word after "x".
        std::string text;
        // 20 when no limit is given. A sign is accepted where the value is not negative, so "+5"
        // is 5 and "-0" is 0, and the last of several limits wins.
        int64_t limit;
        bool describe;
    } cases[] = {
        {tool({"invoice", "2025"}), "invoice 2025", 20, false},
        {tool({"-n", "0", "x"}), "x", 0, false},
        {tool({"x", "--limit", "+5"}), "x", 5, false},
        {tool({"--", "-d", "--json"}), "-d --json", 20, false},
        {tool({"-d", "the", "pdf"}), "the pdf", 20, true},
        {tool({"--ai", "x"}), "x", 20, true},
        {tool({"in:My Folder", "tax"}), "in:\"My Folder\" tax", 20, false},
        {tool({"in:\"My Folder\""}), "in:\"My Folder\"", 20, false},
        {tool({"My Folder"}), "My Folder", 20, false},
        {tool({"-unknown"}), "-unknown", 20, false},
        {tool({" padded "}), " padded ", 20, false},
        {tool({"\n"}), "\n", 20, false},  // a line break is no blank: the search says what it makes of it
        {tool({"a b:"}), "a b:\"\"", 20, false},
        {tool({"name:x y:z"}), "name:\"x y:z\"", 20, false},
        {tool({"a b", "c:d"}), "a b c:d", 20, false},  // the blank and the colon must be in one word
        {tool({"--cli", "x"}), "x", 20, false},
        {tool({"x", "--cli"}), "x --cli", 20, false},
        {tool({"-d", "--", "-d", "-h"}), "-d -h", 20, true},
        {tool({"-n", "-0", "x"}), "x", 0, false},
        {tool({"-n", "3", "--limit", "9223372036854775807", "x"}), "x", INT64_MAX, false},
    };
    for (const auto& c : cases) {
        const auto parsed = parseArguments(c.args);
        const auto* options = std::get_if<Options>(&parsed);
        ASSERT_NE(options, nullptr) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options->text, c.text);
        EXPECT_EQ(options->limit, c.limit);
        EXPECT_EQ(options->describe, c.describe);
    }
    // Here "-0" is an option of its own, unlike in "-n -0", where it is the value. std::get throws
    // if parsing ended early, which fails the test.
    const auto flags = std::get<Options>(parseArguments(tool({"--json", "-0", "--count", "-q", "-l", "w"})));
    EXPECT_TRUE(flags.json && flags.nulSeparated && flags.count && flags.quiet && flags.list);
}

TEST(ToolArguments, UsageNamesWhatALinuxUserHas) {
    const std::string& usage = usageText();
    // rfind from position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(usage.rfind("Usage: zarvo [options] <words…>\n", 0), 0u);
    EXPECT_NE(usage.find("  --reveal         show the first result in the file manager\n"), std::string::npos);
    EXPECT_NE(usage.find("r to show in the file manager, c to copy the path, Esc or q to quit.\n"), std::string::npos);
    EXPECT_TRUE(
        usage.ends_with("\n\nInstall or update the command with:  Zarvo --install-cli\nMore at https://zarvo.app"));
    for (const char* macOnly : {"Finder", "Zarvo.app/", "curl", "install.sh"}) {
        EXPECT_EQ(usage.find(macOnly), std::string::npos) << macOnly;
    }
}

TEST(ToolOutput, JsonLineTellsWhatTheIndexHoldsOfTheEntry) {
    // The facts are, in order, whether the entry is a folder, its size and its modification time
    // in seconds since 1970.
    const auto line = jsonLine("/home/ann/report.txt", EntryFacts{false, 5, 1741944413});
    ASSERT_TRUE(line);
    const auto object = nlohmann::json::parse(*line);
    EXPECT_EQ(object["name"], "report.txt");
    EXPECT_EQ(object["folder"], "/home/ann");
    EXPECT_EQ(object["isFolder"], false);
    EXPECT_EQ(object["size"], 5);
    EXPECT_EQ(object["modified"], "2025-03-14T09:26:53Z");
    // Parsing turns an escaped slash back into a plain one, so only the raw line can show this.
    EXPECT_EQ(line->find("\\/"), std::string::npos);  // slashes unescaped
    // The parsed object sorts its keys itself, so their written order has to be read from the raw
    // line too.
    EXPECT_LT(line->find("\"folder\""), line->find("\"path\""));  // keys sorted

    // The time is written in UTC whatever the zone.
    test::ScopedEnv zone{"TZ", "Asia/Kolkata"};
    ::tzset();
    // Kolkata is five and a half hours ahead of UTC, so a conversion to local time would give
    // 14:56:53 for the first case. Zero is a real time here, not a missing one. The largest value
    // needs more than a signed 32-bit integer: read as one it would be -1, the last second of
    // 1969.
    const struct {
        uint32_t seconds;
        std::string modified;
    } times[] = {
        {1741944413, "2025-03-14T09:26:53Z"},
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {UINT32_MAX, "2106-02-07T06:28:15Z"},
    };
    for (const auto& t : times) {
        EXPECT_EQ(nlohmann::json::parse(*jsonLine("/a", EntryFacts{false, 0, t.seconds}))["modified"], t.modified);
    }

    const auto folder = nlohmann::json::parse(*jsonLine("/home/ann", EntryFacts{true, 0, 1741944413}));
    EXPECT_EQ(folder["isFolder"], true);
    // For a folder the key is left out, not written as 0.
    EXPECT_FALSE(folder.contains("size"));

    // An answer without the facts (an application from before they were sent).
    const auto unknown = nlohmann::json::parse(*jsonLine("/no/such/f\xff.txt", std::nullopt));
    // Without facts the entry is reported as not a folder, while size and time are left out.
    EXPECT_EQ(unknown["isFolder"], false);
    EXPECT_FALSE(unknown.contains("size"));
    EXPECT_FALSE(unknown.contains("modified"));
    // The byte 0xff cannot occur in UTF-8, which JSON text requires, so U+FFFD takes its place in
    // the name.
    EXPECT_EQ(unknown["name"], "f\uFFFD.txt");
}

}  // namespace
}  // namespace zarvo::CLI
