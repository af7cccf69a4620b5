// Runs the developer modes of the built executable as a developer would, over a fixture home that
// the modes index in place of the disk ($TOVRICK_INDEX_ROOT) or over a saved index.

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "index/FileIndex.h"
#include "index/IndexKeeper.h"
#include "plansearch/RulesPlan.h"
#include "platform/Calendar.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/FakeRunner.h"
#include "support/IndexBuilder.h"
#include "support/ProgramRun.h"
#include "support/SharedRunner.h"
#include "support/StandaloneModel.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// Seconds vary from run to run: "0.013 s" and "2 s" both read "N s".
std::string withoutSeconds(const std::string& text) {
    // The minus sign and the decimals are optional, and the word boundary after the "s" keeps the
    // pattern from biting into longer words: "2 s in all" becomes "N s in all", while "2 searches"
    // or "2 results" stays as it is, so counts can still be compared exactly.
    return std::regex_replace(text, std::regex(R"(-?[0-9]+(\.[0-9]+)? s\b)"), "N s");
}

// std::getline drops the newline, so a final newline adds no empty last element, but a leading one
// gives an empty first element. Reports that open with a blank line therefore have their first
// heading at index 1.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Every pattern matches one line, in order, each further down than the one before.
void expectLinesInOrder(const std::string& out, const std::vector<std::string>& patterns) {
    // The position only moves forward and lines that match nothing are skipped, so this check
    // alone tolerates extra lines. Callers that want the report complete also compare the number
    // of lines with the number of patterns.
    const auto lines = linesOf(out);
    size_t at = 0;
    for (const std::string& pattern : patterns) {
        // regex_match must cover the whole line, so a pattern has to spell out indentation and
        // trailing text or end in ".*".
        const std::regex wanted(pattern);
        while (at < lines.size() && !std::regex_match(lines[at], wanted)) ++at;
        // ASSERT leaves this helper, not the test that called it, so the calling test goes on
        // after a failure here.
        ASSERT_LT(at, lines.size()) << "no line matching " << pattern << " in order in\n" << out;
        // Stepping past the matched line keeps two equal patterns in a row from being satisfied by
        // the same line.
        ++at;
    }
}

// Each test gets a fresh home, a small tree to index and a scratch folder for its own files, with
// the environment set through members that live as long as the test. Members are built in
// declaration order, so `tree` must stay above `root`, which takes its path. A test overrides one
// of these variables with a local ScopedEnv, which has to exist before run() is called.
class DevModes : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir tree;
    test::TempDir scratch;
    test::NoDeveloperSwitches noSwitches;
    test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
    // The indexed tree stands for the disk, its top for "/": the home folder is its top too.
    test::ScopedEnv homeSwitch{"TOVRICK_HOME", ""};
    // Zone, locale and region are pinned so that the expected text does not depend on the machine;
    // the describe test replaces all three to plan under other settings.
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv region{"TOVRICK_REGION", "US"};

    void SetUp() override {
        // Seven files in five folders. Together with the top of the tree that makes the 13 entries
        // the bench test expects, so a file added here changes that number and possibly the match
        // counts and rankings in other tests.
        test::writeFile(tree / "Downloads/Invoice-2024-03.pdf", "invoice for march");
        test::writeFile(tree / "Downloads/setup.sh", "#!/bin/sh");
        test::writeFile(tree / "Documents/Reports/annual report.docx", "x");
        test::writeFile(tree / "Documents/draft.pdf", "x");
        test::writeFile(tree / "Pictures/IMG_2041.jpg", "x");
        test::writeFile(tree / "Pictures/anna.png", "x");
        test::writeFile(tree / "Pictures/Holiday/beach.jpg", "x");
    }

    test::ProgramRun run(const std::vector<std::string>& words) {
        return test::runProgram("Zarvo", words, scratch.path());
    }

    // Gives the path to put in TOVRICK_TESTS. A line holds a description, a tab and a regular
    // expression for the name of the file meant. The path is the same for each call, so a second
    // call in one test overwrites the first list.
    std::string testFile(const std::string& text) {
        const fs::path path = scratch / "tests.tsv";
        test::writeFile(path, text);
        return path.string();
    }
};

TEST_F(DevModes, GuessesReportEverySearchAndTheSummaryAndNameBadPatterns) {
    // Five lines of which two count: a comment that does contain a tab, a good search, a line
    // without a tab, a pattern that does not compile, and a search with a leading tab, which is
    // dropped from its description. Hence "0 of 2" below.
    test::ScopedEnv file{"TOVRICK_TESTS", testFile("# my searches\tnot one\n"
                                                   "the invoice from march\tinvoice.*\\.pdf\n"
                                                   "only a description, no tab\n"
                                                   "broken\t(unclosed\n"
                                                   "\tbeach photo\tbeach\n")};
    // The report's heading shows only the last part of this path. No guess comes back, and a
    // search without a guess counts as wrong, yet the run still ends with status 0.
    test::ScopedEnv modelFile{"TOVRICK_MODEL_FILE", "/models/tiny-chat.gguf"};
    const auto result = run({"--guesses"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(withoutSeconds(result.out),
              "Model: tiny-chat.gguf\n"
              "\nWRONG  N s  the invoice from march\n   (no best guess)\n"
              "\nWRONG  N s  beach photo\n   (no best guess)\n"
              "\n0 of 2 right, N s in all\n");
    EXPECT_NE(result.err.find(":4: not a regular expression, line skipped: (unclosed"), std::string::npos)
        << result.err;
}

TEST_F(DevModes, SideBySidePlacesTheFileMeantInEachList) {
    // The "holiday" search wants the beach photo, whose own name lacks the word. Standard lists
    // only the Holiday folder, so the photo is "not in top 50 of 1"; the AI list has the folder
    // first and the photo second, "#2 of 2".
    test::ScopedEnv file{"TOVRICK_TESTS", testFile("anna\t^anna\\.png$\nholiday\tbeach\nannual report\treport\n")};
    test::ScopedEnv modelFile{"TOVRICK_MODEL_FILE", "/models/tiny-chat.gguf"};
    // This switch wins over the chosen model file: the heading names no model even though
    // TOVRICK_MODEL_FILE is set.
    test::ScopedEnv rulesOnly{"TOVRICK_AI_NO_MODEL", ""};
    const auto result = run({"--sidebyside"});
    EXPECT_EQ(result.status, 0);
    // The last line sums up the three ranks. Standard has #1, none and #1, so 2 in first place and
    // 2 in the top 5; AI has #1, #2 and #1, so 2 in first place but 3 in the top 5.
    EXPECT_EQ(
        withoutSeconds(result.out),
        "Model: none (fixed rules only)\n"
        "\n== anna  (searching…)\n   AI took N s\n   Standard: #1 of 1    AI: #1 of 1\n   AI hint: Searching names\n"
        "   Standard top: anna.png\n   AI top:       anna.png\n"
        "\n== holiday  (searching…)\n   AI took N s\n   Standard: not in top 50 of 1    AI: #2 of 2\n"
        "   AI hint: Searching names\n   Standard top: Holiday\n   AI top:       Holiday | beach.jpg\n"
        "\n== annual report  (searching…)\n   AI took N s\n   Standard: #1 of 2    AI: #1 of 2\n"
        "   AI hint: Searching names\n   Standard top: annual report.docx | Reports\n"
        "   AI top:       annual report.docx | Reports\n"
        "\nFirst place: Standard 2 of 3, AI 2.   In the top 5: Standard 2, AI 3.   AI time N s in all.\n")
        << "Standard is the pipeline, AI the plan's run: the plan finds the beach photo in the holiday folder";
}

TEST_F(DevModes, EvaluationFilesAreFoundAndTheirAbsenceEndsTheRun) {
    // Without TOVRICK_TESTS the lists are read from this folder below the home: set1.tsv or
    // set2.tsv for the side by side mode, guesses.tsv for the guesses. Only set2.tsv and an empty
    // guesses.tsv exist at first.
    const fs::path folder = fs::path(home.str()) / "Downloads/zarvo-test-searches";
    test::writeFile(folder / "set2.tsv", "anna\tanna\n");
    test::writeFile(folder / "guesses.tsv", "");
    test::ScopedEnv homeFolder{"TOVRICK_HOME", home.str()};

    // The number picks the set and may stand before the mode, as here, or after it, as in the last
    // run of this test.
    const auto second = run({"2", "--sidebyside"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(linesOf(second.out).front(), "Model: On-device model (not available on Linux)");
    EXPECT_NE(second.out.find("\n== anna  (searching…)\n"), std::string::npos) << second.out;

    // With no number the first set is meant, and it was never written. The run ends with status 1
    // and one line naming the path it looked for, with no model heading before it.
    const auto first = run({"--sidebyside"});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, "No test searches at " + (folder / "set1.tsv").string() + "\n");

    // An empty list differs from a missing one: the file can be read, so the heading and a summary
    // of no searches are printed and the status is 0.
    const auto empty = run({"--guesses"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(withoutSeconds(empty.out),
              "Model: On-device model (not available on Linux)\n\n0 of 0 right, N s in all\n");

    test::writeFile(folder / "guesses.tsv", "r\xE9sum\xE9\tcv\n");  // Latin-1, not UTF-8
    // A list that is not valid UTF-8 gets the same message and status as one that does not exist,
    // although the file is there.
    const auto latin1 = run({"--guesses"});
    EXPECT_EQ(latin1.status, 1);
    EXPECT_EQ(latin1.out, "No test searches at " + (folder / "guesses.tsv").string() + "\n");

    // TOVRICK_TESTS takes precedence over the numbered sets: "2" is given and set2.tsv exists, but
    // the missing replacement is what gets reported.
    test::ScopedEnv replaced{"TOVRICK_TESTS", (scratch / "nowhere.tsv").string()};
    const auto missing = run({"--sidebyside", "2"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "No test searches at " + (scratch / "nowhere.tsv").string() + "\n");
}

TEST_F(DevModes, ModesThatSearchNeedAnIndex) {
    // With the variable removed the modes turn to the saved index, and this fresh home holds none.
    test::ScopedEnv noRoot{"TOVRICK_INDEX_ROOT", std::nullopt};
    // The list of searches is missing too. The two modes that read it must still report the index,
    // which shows that the index is checked before the list.
    test::ScopedEnv file{"TOVRICK_TESTS", (scratch / "nowhere.tsv").string()};
    const std::vector<std::vector<std::string>> commands = {
        {"--query", "x"}, {"--describe", "x"}, {"--compare", "x"}, {"--guesses"}, {"--sidebyside"},
    };
    for (const auto& command : commands) {
        const auto result = run(command);
        EXPECT_EQ(result.status, 1) << command[0];
        EXPECT_EQ(result.out, "no saved index\n") << command[0];
    }
    // The memory report prints its starting figure before it tries to load an index, so it has one
    // line more than the other modes when there is none.
    const auto memory = run({"--memory"});
    EXPECT_EQ(memory.status, 1);
    expectLinesInOrder(memory.out, {R"(start +[0-9]+ MB)", "no saved index"});
    EXPECT_EQ(linesOf(memory.out).size(), 2u);
}

TEST_F(DevModes, QueryProbePrintsCountsHintsAndPaths) {
    // Words after the mode are searched for as they stand, even one that looks like another mode:
    // "--compare" gets its own heading with 0 results and starts no comparison.
    const auto result = run({"--query", "pdf", "--compare", "zzzz"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(withoutSeconds(result.out),
              "\n== pdf  (2 results, N s)\n   /Documents/draft.pdf\n   /Downloads/Invoice-2024-03.pdf\n"
              "\n== --compare  (0 results, N s)\n"
              "\n== zzzz  (0 results, N s)\n");
}

// A name can carry escape sequences: a terminal gets the report with them made harmless, a pipe
// gets the bytes.
TEST_F(DevModes, ReportsOnATerminalShowNamesMadeSafe) {
    // The name holds an escape sequence that would turn a terminal's text red and U+202E, which
    // reverses the direction of the text after it.
    test::writeFile(tree / "Downloads/evil\x1b[31mred\u202Etxt.exe", "x");
    const auto piped = run({"--query", "evil"});
    EXPECT_NE(piped.out.find("   /Downloads/evil\x1b[31mred\u202Etxt.exe\n"), std::string::npos) << piped.out;

    // The query carries a sequence that sets a window title, because the heading repeats the query
    // and has to be cleaned just as the names are. The escape, the bell and the direction mark
    // each become one "?"; the printable rest, such as "[31m", stays.
    const auto shown = test::runProgramInTerminal("Zarvo", {"--query", "evil", "\x1b]0;title\x07"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << ::testing::PrintToString(shown.out);
    EXPECT_EQ(withoutSeconds(shown.out),
              "\n== evil  (1 results, N s)\n   /Downloads/evil?[31mred?txt.exe\n"
              "\n== ?]0;title?  (0 results, N s)\n");
}

TEST_F(DevModes, QueryProbeListsTwelvePathsOfMore) {
    // Fifteen matches against a limit of twelve, so the heading must give the full count while the
    // list stops early.
    for (int i = 0; i < 15; ++i) test::writeFile(tree / "Music" / ("track " + std::to_string(i) + ".mp3"), "x");
    const auto result = run({"--query", "track"});
    EXPECT_EQ(result.status, 0);
    const auto lines = linesOf(result.out);
    // Fatal, because the next check reads lines[1]; lines[0] is the blank line the report opens
    // with.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(withoutSeconds(lines[1]), "== track  (15 results, N s)");
    // The blank line and the heading, then twelve paths, with no further line for the three left
    // out.
    EXPECT_EQ(lines.size(), 2u + 12u);
}

TEST_F(DevModes, DescribeProbeGivesThePlanOfTheParseInProcess) {
    // These three values reach the program through its environment, and the pin further down
    // repeats them for the planning done in this process. Change both together, or the two sides
    // plan under different calendars and their encoded plans may differ.
    test::ScopedEnv berlin{"TZ", "Europe/Berlin"};
    test::ScopedEnv british{"TOVRICK_REGION", "GB"};
    test::ScopedEnv english{"LC_ALL", "en_GB.UTF-8"};
    const std::string descriptions[] = {"annual report from march 2021", "photos from the summer of 2019"};
    const auto result = run({"--describe", descriptions[0], descriptions[1]});
    EXPECT_EQ(result.status, 0);

    const Calendar::ScopedPin pin("Europe/Berlin", "en_GB.UTF-8", "GB");
    test::StandaloneModel inProcess;
    // The same TOVRICK_INDEX_ROOT is still set, so this process loads the fixture tree as the
    // program did. Fatal, since the plans below read that index.
    ASSERT_TRUE(inProcess.model.keeper().loadForTesting());
    const auto lines = linesOf(result.out);
    for (const std::string& description : descriptions) {
        // The program planned a moment earlier by its own clock. Both descriptions name their year
        // outright instead of a span counted back from now, so the small difference between the
        // two readings should not reach the plan.
        const std::string expected = "   plan: " + AISearch::rulesPlan(description, inProcess.model.reader(),
                                                                       static_cast<double>(std::time(nullptr)))
                                                       .encode()
                                                       .dump();
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\nin\n" << result.out;
    }
    // The search above accepts a plan line anywhere in the output. This check adds the order: for
    // each description its heading, then its plan, then its hint.
    expectLinesInOrder(result.out,
                       {
                           R"(== annual report from march 2021  \(model [0-9.]+ s, [0-9]+ results, [0-9.]+ s total\))",
                           R"(   plan: \{.*"names".*\})",
                           R"(   hint: .*)",
                           R"(== photos from the summer of 2019  \(model [0-9.]+ s, [0-9]+ results, [0-9.]+ s total\))",
                           R"(   plan: \{.*\})",
                           R"(   hint: .*)",
                       });
}

TEST_F(DevModes, CompareAndAskProbesAnswerWithoutAModel) {
    // "Standard 2 results" counts the file annual report.docx and the folder Reports. A
    // description that finds nothing takes the same path and ends with status 0 as well.
    const auto compare = run({"--compare", "annual report", "nothing like it"});
    EXPECT_EQ(compare.status, 0);
    EXPECT_EQ(withoutSeconds(compare.out),
              "\n== annual report\n   model added nothing (N s); Standard 2 results\n"
              "\n== nothing like it\n   model added nothing (N s); Standard 0 results\n");

    // The on-device model, which Linux lacks, and a model file with no runner to serve it.
    for (const std::optional<std::string>& modelFile :
         {std::optional<std::string>(), std::optional<std::string>("/models/tiny-chat.gguf")}) {
        test::ScopedEnv model{"TOVRICK_MODEL_FILE", modelFile};
        // An empty prompt is accepted too, and prints "nil" like the other.
        for (const std::string prompt : {"say hello", ""}) {
            const auto ask = run({"--ask", "answer briefly", prompt});
            EXPECT_EQ(ask.status, 0);
            EXPECT_EQ(withoutSeconds(ask.out), "(N s) nil\n");
        }
    }
}

TEST_F(DevModes, TheAskProbeAsksTheRunnerAndLeavesNoneBehindEvenOneThatIgnoresSigterm) {
    const fs::path runner = test::installFakeRunner(scratch / "bin/llama-server");
    // The script makes the runner ignore the polite request to stop, so the program has to end it
    // by a stronger means before it exits itself.
    const fs::path modelFile =
        test::writeScript(scratch / "tiny.gguf", {{"ignoreTerm", true}, {"content", "hello there"}});
    // PATH holds the fake's folder alone, so a llama-server installed on the machine cannot be
    // picked up instead.
    test::ScopedEnv path{"PATH", runner.parent_path().string()};
    test::ScopedEnv model{"TOVRICK_MODEL_FILE", modelFile.string()};
    const auto ask = run({"--ask", "answer briefly", "say hello"});
    EXPECT_EQ(ask.status, 0);
    EXPECT_EQ(withoutSeconds(ask.out), "(N s) hello there\n");
    // Exactly one start must be on record. Without this, the empty process list below would also
    // pass if no runner had ever been launched.
    ASSERT_EQ(test::runnerLog(modelFile, "start").size(), 1u);
    const std::vector<pid_t> left = test::processesRunning(runner);
    EXPECT_TRUE(left.empty()) << "the runner outlived the program";
    // Reached with entries only when the check above has failed: a leftover runner ignores
    // SIGTERM, so it is killed outright and does not linger after the test.
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
}

// The fake runner as the only llama-server on PATH, serving a script as the chosen model file.
TEST_F(DevModes, AskProbeGetsItsReplyThroughTheRunnerWhichEndsWithTheProcess) {
    const fs::path runner = test::installFakeRunner(scratch / "bin/llama-server");
    test::ScopedEnv path{"PATH", (scratch / "bin").string()};
    // An empty reply is still a reply and prints nothing after the time, whereas a failure prints
    // "nil". The case with status 500 and usable content shows that the status decides, not the
    // text. The null script stands for a model file that the runner cannot read as a script.
    const struct {
        const char* name;
        nlohmann::json script;
        const char* out;
    } cases[] = {
        {"a reply", {{"content", "Hello from the model."}}, "(N s) Hello from the model.\n"},
        {"an empty reply", {{"content", ""}}, "(N s) \n"},
        {"a failing runner",
         {{"status", 500}, {"replyBody", R"({"error":{"code":500,"message":"boom"}})"}},
         "(N s) nil\n"},
        {"a failing runner whose reply looks like an answer", {{"status", 500}, {"content", "Hello"}}, "(N s) nil\n"},
        {"a file that is no model", nullptr, "(N s) nil\n"},
    };
    for (const auto& c : cases) {
        // A model file per case keeps the runner's logs apart, which is why the log of "a reply"
        // can be read alone after the loop.
        const fs::path model = scratch / (std::string(c.name) + ".gguf");
        if (c.script.is_null()) test::writeFile(model, "GGUF but not a script");
        else test::writeScript(model, c.script);
        test::ScopedEnv chosen{"TOVRICK_MODEL_FILE", model.string()};
        const auto ask = run({"--ask", "answer briefly", "say hello"});
        EXPECT_EQ(ask.status, 0) << c.name;
        EXPECT_EQ(withoutSeconds(ask.out), c.out) << c.name;
        EXPECT_TRUE(test::nothingLeftOf(runner)) << c.name << ": the runner outlived the probe";
    }
    const auto asked = test::runnerLog(scratch / "a reply.gguf", "completion");
    ASSERT_EQ(asked.size(), 1u);
    // The request is searched as dumped text, so the test checks that instructions and prompt both
    // arrived without depending on which fields carry them.
    const std::string request = asked.front().dump();
    EXPECT_NE(request.find("answer briefly"), std::string::npos) << request;
    EXPECT_NE(request.find("say hello"), std::string::npos) << request;
}

TEST_F(DevModes, LanguagesProbeListsThePacksTheirFilesAndTheProblems) {
    const fs::path folder = scratch / "Languages";
    test::ScopedEnv languagesFolder{"TOVRICK_LANGUAGES", folder.string()};
    test::ScopedEnv myWords{"TOVRICK_MY_WORDS", ""};
    // The folder exists but is empty for the first run, which must list the built-in languages and
    // nothing about files or problems.
    fs::create_directories(folder);

    const auto builtIn = run({"--languages"});
    EXPECT_EQ(builtIn.status, 0);
    EXPECT_EQ(builtIn.out, "languages: es fr pt it de\n");

    // One good file and one without a "code". The good one is appended after the built-in
    // languages and named on a line of its own; the broken one becomes a "problem" line and
    // neither hides the good one nor changes the exit status.
    test::writeFile(folder / "dutch.json", R"({"code": "nl", "functionWords": ["de", "het", "een", "van", "mijn"]})");
    test::writeFile(folder / "broken.json", R"({"functionWords": ["de"]})");
    const auto withFiles = run({"--languages"});
    EXPECT_EQ(withFiles.status, 0);
    EXPECT_EQ(withFiles.out,
              "languages: es fr pt it de nl\nfrom file: nl dutch.json\n"
              "problem: broken.json can\u2019t be read: it needs \u201ccode\u201d.\n");
}

TEST_F(DevModes, BenchPrintsEveryStageInOrder) {
    const auto result = run({"--bench"});
    EXPECT_EQ(result.status, 0);
    // The timings are matched by a pattern here instead of being replaced by withoutSeconds,
    // because the column width and the three decimals are part of what is checked.
    const std::string timing = R"( +[0-9]+\.[0-9]{3} s)";
    const auto label = [&](const std::string& text) {
        // Puts a backslash before each character special to a regular expression; "$&" stands for
        // the matched character. The query "*.pdf" thus becomes "\*\.pdf" and matches itself only.
        std::string escaped = std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        // The padding goes by the length of the unescaped text, since that is what the report
        // prints: "serialise" has 9 characters and gets 19 spaces. Longer labels get none here,
        // and the timing pattern still asks for at least one.
        return escaped + std::string(text.size() < 28 ? 28 - text.size() : 0, ' ') + timing;
    };
    std::vector<std::string> lines = {label("scan /"),       R"(entries: 13, names: 0 MB)", label("serialise"),
                                      R"(index file: 0 MB)", label("deserialise"),          label("compact")};
    // The match count is the full one, but at most three paths are listed. The query "a" matches
    // six names (anna.png, annual report.docx, Holiday, beach.jpg, draft.pdf and Downloads) and
    // shows the best three, so the order of the paths pins the ranking too.
    const struct {
        const char* query;
        int matches;
        std::vector<std::string> paths;
    } queries[] = {
        {"invoice", 1, {"/Downloads/Invoice-2024-03.pdf"}},
        {"invoice 2024", 1, {"/Downloads/Invoice-2024-03.pdf"}},
        {"*.pdf", 2, {"/Documents/draft.pdf", "/Downloads/Invoice-2024-03.pdf"}},
        {"ext:jpg;png", 3, {"/Pictures/anna.png", "/Pictures/Holiday/beach.jpg", "/Pictures/IMG_2041.jpg"}},
        {"a", 6, {"/Pictures/anna.png", "/Documents/Reports/annual report.docx", "/Pictures/Holiday"}},
        {"!draft pdf", 1, {"/Downloads/Invoice-2024-03.pdf"}},
        {"regex:^img_\\d+", 1, {"/Pictures/IMG_2041.jpg"}},
        {"anna|invoice", 2, {"/Pictures/anna.png", "/Downloads/Invoice-2024-03.pdf"}},
        {"in:Documents report", 2, {"/Documents/Reports", "/Documents/Reports/annual report.docx"}},
        {"downloads/ setup", 1, {"/Downloads/setup.sh"}},
    };
    // A query adds a timed search line, a timed rank line with the count, and its paths indented
    // by four spaces.
    for (const auto& query : queries) {
        lines.push_back(label(std::string("search \"") + query.query + "\""));
        lines.push_back(label("  rank " + std::to_string(query.matches)));
        for (const std::string& path : query.paths) lines.push_back("    " + path);
    }
    lines.push_back(label("spotlight content: invoice"));
    // The number of content hits and the first of them are left open; only the shape of the line
    // is fixed.
    lines.push_back(R"(    [0-9]+ hits, first: .*)");
    lines.push_back(R"(lookup /Downloads: [0-9]+)");
    expectLinesInOrder(result.out, lines);
    // As many lines as patterns, and each pattern used up a line of its own: together this means
    // that no line is left unexplained.
    EXPECT_EQ(linesOf(result.out).size(), lines.size()) << result.out;
}

TEST_F(DevModes, BenchOfAnEmptyRootFindsNothing) {
    test::TempDir empty;
    test::ScopedEnv emptyRoot{"TOVRICK_INDEX_ROOT", empty.str()};
    const auto result = run({"--bench"});
    EXPECT_EQ(result.status, 0);
    // The one entry is the top of the tree itself.
    EXPECT_NE(result.out.find("\nentries: 1, names: 0 MB\n"), std::string::npos) << result.out;
    for (const std::string& line : linesOf(result.out)) {
        // rfind with position 0 tests for a prefix. A line with four spaces and a slash is a
        // listed path, and there must be none.
        EXPECT_NE(line.rfind("    /", 0), 0u) << "a path from an empty index: " << line;
        if (line.rfind("  rank ", 0) == 0) {
            EXPECT_EQ(line.rfind("  rank 0 ", 0), 0u) << line;
        }
    }
    // The two closing lines have forms of their own for finding nothing: a dash in place of the
    // first hit, and "missing" in place of a number for the folder.
    EXPECT_NE(result.out.find("\n    0 hits, first: -\nlookup /Downloads: missing\n"), std::string::npos) << result.out;
}

// index.bin with `files` entries below /home/dev/Documents, their names `nameLength` bytes long.
void saveIndex(const fs::path& supportFolder, int files, size_t nameLength) {
    FileIndex index;
    // Parents go in before their children, because adding an entry takes the number of the folder
    // it lies in. The loop below leaves `parent` at Documents, the folder that receives the files.
    int32_t parent = test::addRoot(index);
    for (const char* folder : {"home", "dev", "Documents"})
        parent = test::add(index, {.name = folder, .in = parent, .folder = true});
    for (int i = 0; i < files; ++i) {
        std::string name = "report " + std::to_string(i);
        // Pads with "x" up to the wanted length but never cuts: "report 7" grows from 8 to 20
        // bytes, while a name already longer would keep its number. The number keeps the names
        // distinct.
        name.resize(std::max(name.size(), nameLength), 'x');
        test::add(index, {.name = name, .in = parent, .size = 1000, .mtime = 1700000000});
    }
    fs::create_directories(supportFolder);
    // The stream is a temporary, closed at the end of this statement, so the index is completely
    // on disk before a test starts the program.
    std::ofstream(supportFolder / "index.bin", std::ios::binary) << index.serialize(1);
}

TEST_F(DevModes, MemoryReportPrintsEveryStageAndGrowsWithTheIndex) {
    // Without a root the program loads index.bin from the support folder in the home, the file
    // that saveIndex writes.
    test::ScopedEnv noRoot{"TOVRICK_INDEX_ROOT", std::nullopt};
    test::writeFile(fs::path(home.str()) / ".config/Zarvo/settings.json", R"({"indexSystem": true})");
    const fs::path support = fs::path(home.str()) / ".local/share/Zarvo";
    const std::string figure = R"( +-?[0-9]+ MB)";
    // The whole report line by line. After the four searches, each distinct word of the two longer
    // queries is timed twice; the counts of 0 hold because the saved names begin with none of
    // these words.
    const std::vector<std::string> lines = {
        "start          " + figure,
        "index loaded   " + figure + R"(  \([0-9]+\.[0-9]{2} s\))",
        R"(own files [0-9]+ \([0-9]+ MB of names\), system and app files 0 \(0 MB of names\))",
        "vocabulary     " + figure + R"(  \([0-9]+\.[0-9]{2} s\))",
        R"(search "invoice"              )" + figure + R"(  \([0-9.]+ s, 0 results\))",
        R"(search "a"                    )" + figure + R"(  \([0-9.]+ s, [0-9]+ results\))",
        R"(search "anna budget"          )" + figure + R"(  \([0-9.]+ s, 0 results\))",
        R"(search "my smith invoice"     )" + figure + R"(  \([0-9.]+ s, 0 results\))",
        R"(vocabulary words: [0-9]+)",
        R"(  variants anna [0-9.]+ s .*)",
        R"(  wordStartCount anna [0-9.]+ s \(0\))",
        R"(  variants budget [0-9.]+ s .*)",
        R"(  wordStartCount budget [0-9.]+ s \(0\))",
        R"(  variants smith [0-9.]+ s .*)",
        R"(  wordStartCount smith [0-9.]+ s \(0\))",
        R"(  variants invoice [0-9.]+ s .*)",
        R"(  wordStartCount invoice [0-9.]+ s \(0\))",
        R"(  variants my [0-9.]+ s .*)",
        R"(  wordStartCount my [0-9.]+ s \(0\))",
        R"(rulesPlan       [0-9]+\.[0-9]{3} s)",
        "description    " + figure + R"(  \([0-9]+\.[0-9]{3} s\))",
    };
    // Reads the figure for the loaded index. The check is an EXPECT since a fatal assertion cannot
    // be used in a function that returns a value; when the line is missing the result is 0 and the
    // test goes on.
    const auto loadedMB = [&](const std::string& out) {
        std::smatch found;
        EXPECT_TRUE(std::regex_search(out, found, std::regex(R"(index loaded +([0-9]+) MB)"))) << out;
        return found.empty() ? 0 : std::stoi(found[1]);
    };

    saveIndex(support, 100, 20);
    const auto small = run({"--memory"});
    EXPECT_EQ(small.status, 0);
    expectLinesInOrder(small.out, lines);
    EXPECT_EQ(linesOf(small.out).size(), lines.size()) << small.out;
    // 100 files and the three folders above them make 103. Their names come to about 2,000 bytes,
    // which shows as 0 MB.
    EXPECT_NE(small.out.find("own files 103 (0 MB of names)"), std::string::npos) << small.out;

    // Overwrites the small index in the same place, so the two runs differ only in the index they
    // load.
    saveIndex(support, 250000, 120);
    const auto large = run({"--memory"});
    EXPECT_EQ(large.status, 0);
    expectLinesInOrder(large.out, lines);
    // 250,000 names of 120 bytes, stored and lower-cased, with their arrays: some 65 MiB.
    EXPECT_NE(large.out.find("own files 250003 (28 MB of names)"), std::string::npos) << large.out;
    // Comparing the two runs cancels what the program uses without an index. The margin of 50 lies
    // below the expected 65 to leave room for variation between runs.
    EXPECT_GT(loadedMB(large.out), loadedMB(small.out) + 50) << small.out << large.out;
}

// The fake runner serving the chosen model file, with AI search on, and more invoices for the model
// to tell apart: it judges each candidate by its name. The names differ in length, which ranks them
// whatever order the walk found them in.
class DevModesWithAModel : public DevModes {
protected:
    test::SharedRunner runner;

    void SetUp() override {
        // The base builds the common tree first, and the files below add to it. By length the
        // invoices rank garage (18 bytes), Invoice-2024-03 (19), plumbing (20), and the bills
        // water (14), electricity (25); the expected lists rest on that order.
        DevModes::SetUp();
        test::writeFile(tree / "Documents/invoice plumbing.pdf", "x");
        test::writeFile(tree / "Documents/invoice garage.pdf", "x");
        test::writeFile(tree / "Documents/bill electricity 2024.pdf", "x");
        test::writeFile(tree / "Documents/bill water.pdf", "x");
        // Saved before the program starts, because it reads the setting from its own process. A
        // test may change it again before a run.
        Settings::d().setBool(SettingsKey::aiSearch, true);
    }

    // One scripted answer: `content` is what the fake model says to the question that `when` picks
    // out.
    static nlohmann::json reply(const std::string& when, const std::string& content) {
        return {{"when", when}, {"content", content}};
    }
    // Every question answered no but the judging of `file`; alternatives only for "receipt", which
    // the rules alone find nowhere.
    static nlohmann::json onlyYesTo(const std::string& file) {
        // The two elements are objects, so nlohmann reads the inner braces as an array, and
        // withYesTo can append to it.
        return {{"content", "no"}, {"replies", {receiptIsABill(), reply("File: " + file, "yes")}}};
    }
    static nlohmann::json receiptIsABill() { return reply("Words: receipt", R"({"receipt": ["bill"]})"); }
    // Takes the script by value and returns the changed copy, so calls can be nested to approve
    // several files while the script passed in stays as it was.
    static nlohmann::json withYesTo(nlohmann::json script, const std::string& file) {
        script["replies"].push_back(reply("File: " + file, "yes"));
        return script;
    }
};

TEST_F(DevModesWithAModel, GuessesAreRightWhenTheFirstGuessPassesItsTest) {
    test::ScopedEnv file{"TOVRICK_TESTS",
                         testFile("invoice\t^invoice-2024\ninvoices\tplumbing\nanna\tanna\nreceipt\telectricity\n")};
    // Two files get a yes. "invoice" and "invoices" both lead to Invoice-2024-03.pdf, which fits
    // the first pattern, whatever the case of its letters, but not "plumbing". "anna" gets only no
    // and so has no guess. "receipt" reaches the electricity bill through the word "bill". That
    // makes 2 of 4.
    runner.script(withYesTo(onlyYesTo("Invoice-2024-03.pdf"), "bill electricity 2024.pdf"));
    const auto result = run({"--guesses"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(withoutSeconds(result.out),
              "Model: model1.gguf\n"
              "\nRIGHT  N s  invoice\n   Invoice-2024-03.pdf\n"
              "\nWRONG  N s  invoices\n   Invoice-2024-03.pdf\n"
              "\nWRONG  N s  anna\n   (no best guess)\n"
              "\nRIGHT  N s  receipt\n   bill electricity 2024.pdf\n"
              "\n2 of 4 right, N s in all\n")
        << "the refined plan finds the bills; the rules plan alone finds no receipt";
}

TEST_F(DevModesWithAModel, SideBySideLeadsTheAIListWithTheBestGuessesUnlessTheModelIsSwitchedOff) {
    test::ScopedEnv file{"TOVRICK_TESTS", testFile("invoice\t^invoice-2024\ninvoice\tgarage\nreceipt\twater\n")};
    // Two yes answers for an invoice, and a final pick that names no number: the guesses keep their
    // ranked order.
    nlohmann::json script =
        withYesTo(withYesTo(onlyYesTo("invoice plumbing.pdf"), "Invoice-2024-03.pdf"), "bill electricity 2024.pdf");
    script["replies"].insert(script["replies"].begin(), reply("Files:", "none of them"));
    runner.script(script);
    const auto result = run({"--sidebyside"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Shared by the first two searches: they have the same words and differ only in the file
    // meant, so their lists agree and only the ranks change.
    const std::string standardTop =
        "   Standard top: invoice garage.pdf | Invoice-2024-03.pdf | invoice plumbing.pdf\n";
    // Starred names are the model's guesses and go before the rest. That lifts Invoice-2024-03.pdf
    // from #2 to #1 in the first search, and pushes invoice garage.pdf from #1 to #3 in the
    // second. Each side therefore has one first place, while the top 5 counts 2 for Standard and 3
    // for AI.
    EXPECT_EQ(withoutSeconds(result.out),
              "Model: model1.gguf\n"
              "\n== invoice  (searching…)\n   AI took N s\n   Standard: #2 of 3    AI: #1 of 3\n"
              "   AI hint: Searching names\n" +
                  standardTop +
                  "   AI top:       * Invoice-2024-03.pdf | * invoice plumbing.pdf | invoice garage.pdf\n"
                  "\n== invoice  (searching…)\n   AI took N s\n   Standard: #1 of 3    AI: #3 of 3\n"
                  "   AI hint: Searching names\n" +
                  standardTop +
                  "   AI top:       * Invoice-2024-03.pdf | * invoice plumbing.pdf | invoice garage.pdf\n"
                  "\n== receipt  (searching…)\n   AI took N s\n   Standard: not in top 50 of 0    AI: #2 of 2\n"
                  "   AI hint: Searching names and similar words\n   Standard top: \n"
                  "   AI top:       * bill electricity 2024.pdf | bill water.pdf\n"
                  "\nFirst place: Standard 1 of 3, AI 1.   In the top 5: Standard 2, AI 3.   AI time N s in all.\n");

    // Scripting the runner again starts a new record, so the check for no completions speaks of
    // the coming run and not of the one above, in which the model was asked.
    runner.script(script);
    test::ScopedEnv rulesOnly{"TOVRICK_AI_NO_MODEL", ""};
    const auto rules = run({"--sidebyside"});
    EXPECT_EQ(rules.status, 0) << rules.err;
    EXPECT_EQ(linesOf(rules.out).front(), "Model: none (fixed rules only)");
    EXPECT_NE(rules.out.find("   AI top:       invoice garage.pdf | Invoice-2024-03.pdf | invoice plumbing.pdf\n"),
              std::string::npos)
        << rules.out;
    EXPECT_TRUE(runner.completions().empty()) << "the model was asked although switched off";
}

TEST_F(DevModesWithAModel, CompareShowsTheModelsWordsWhatOnlyItFindsAndItsPick) {
    runner.script(
        {{"content", "no"},
         {"replies",
          {reply("Words: invoice", R"({"invoice": ["bill"]})"), reply("File: bill electricity 2024.pdf", "yes")}}});
    // A plus marks a file that only the AI list has. The files Standard finds as well come first,
    // so the bills start at position 4.
    const std::string aiList =
        "    invoice garage.pdf\n    Invoice-2024-03.pdf\n    invoice plumbing.pdf\n  + bill water.pdf\n"
        "  + bill electricity 2024.pdf\n";
    const std::string unrefined = "\n== zzzz\n   model added nothing (N s); Standard 0 results\n";
    // The wanted file is given by its full path: the electricity bill is found at position 5,
    // whereas "/Documents/bill", a mere beginning of two paths, is not found. With AI search off
    // the words still come from the model, but no pick is made.
    const struct {
        const char* name;
        bool aiSearch;
        const char* wanted;
        std::string out;
    } cases[] = {
        {"AI search on", true, "/Documents/bill electricity 2024.pdf",
         "\n== invoice\n   model N s, words: bill\n   Standard 3 results, AI 5, only in AI: 2, first at position 4\n"
         "   wanted file at position 5\n   model picked (N s): bill electricity 2024.pdf\n" +
             aiList + unrefined},
        // Refinement does not ask for AI search; the pick does.
        {"AI search off", false, "/Documents/bill",
         "\n== invoice\n   model N s, words: bill\n   Standard 3 results, AI 5, only in AI: 2, first at position 4\n"
         "   wanted file at position not found\n   model picked nothing\n" +
             aiList + unrefined},
    };
    for (const auto& c : cases) {
        // Set anew for each case, since the fixture switched it on and the program reads the saved
        // value when it starts.
        Settings::d().setBool(SettingsKey::aiSearch, c.aiSearch);
        test::ScopedEnv wanted{"TOVRICK_FIND", c.wanted};
        const auto result = run({"--compare", "invoice", "zzzz"});
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(withoutSeconds(result.out), c.out) << c.name;
    }
}

TEST_F(DevModesWithAModel, TheWantedFileIsSoughtInTheWholeAIListNotOnlyInTheLinesShown) {
    // Bills only the model's word finds, their names longer one by one (the two bills of the
    // fixture are 14 and 25 bytes long): the list ranks them in that order.
    std::vector<std::string> bills;
    // The lengths are those of whole names: "bill " and ".pdf" take 9 bytes, so 10 leaves a single
    // "x". 14 is left out because bill water.pdf already has that length and a tie would leave the
    // order open.
    for (const size_t length : std::initializer_list<size_t>{10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22}) {
        bills.push_back("bill " + std::string(length - 9, 'x') + ".pdf");
        test::writeFile(tree / "Documents" / bills.back(), "x");
    }
    runner.script({{"content", "no"}, {"replies", {receiptIsABill()}}});
    // bills[8] is 19 bytes long. Eight of the new bills and bill water.pdf are shorter, which puts
    // it at position 10 of 14.
    test::ScopedEnv wanted{"TOVRICK_FIND", "/Documents/" + bills[8]};
    const auto result = run({"--compare", "receipt"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The eight lines the report shows, with bill water.pdf in its place between the names of 13
    // and 15 bytes. The wanted file lies two places beyond them.
    std::string shown;
    for (const std::string& name :
         {bills[0], bills[1], bills[2], bills[3], std::string("bill water.pdf"), bills[4], bills[5], bills[6]})
        shown += "  + " + name + "\n";
    EXPECT_EQ(withoutSeconds(result.out),
              "\n== receipt\n   model N s, words: bill\n"
              "   Standard 0 results, AI 14, only in AI: 14, first at position 1\n"
              "   wanted file at position 10\n   model picked nothing\n" +
                  shown);
}

TEST_F(DevModesWithAModel, DescribeShowsThePlanTheModelRefinedOrWhyThereIsNone) {
    const nlohmann::json refining = {{"content", "no"},
                                     {"replies", {reply("Words: invoice", R"({"invoice": ["bill"]})")}}};
    // What the rules give by themselves: the word and its plural, and three invoices. A model that
    // fails must leave exactly this result, with no error shown.
    const std::string rulesPlanFound =
        "\n== invoice  (model N s, 3 results, N s total)\n"
        "   plan: {\"names\":[[\"invoice\",\"invoices\"]],\"kinds\":[],\"names_proper\":[],\"own\":[2]}\n"
        "   hint: Searching names\n"
        "   /Documents/invoice garage.pdf\n   /Downloads/Invoice-2024-03.pdf\n   /Documents/invoice plumbing.pdf\n";
    const std::string unreadable = "   error: The model's answer couldn't be read. Try describing it another way.\n";
    // `fixedPlan` is the value of TOVRICK_AI_PLAN, unset when empty of a value, and `asked` tells
    // whether the model must have received a question. A fixed plan, readable or not, replaces the
    // planning, so the model is not asked in those cases.
    const struct {
        const char* name;
        nlohmann::json script;
        std::optional<std::string> fixedPlan;
        std::vector<std::string> descriptions;
        std::string out;
        bool asked;
    } cases[] = {
        {"refined",
         refining,
         std::nullopt,
         {"invoice"},
         "\n== invoice  (model N s, 5 results, N s total)\n"
         "   plan: {\"names\":[[\"invoice\",\"invoices\",\"bill\",\"bills\"]],\"kinds\":[],\"names_proper\":[],"
         "\"own\":[2]}\n"
         "   hint: Searching names and similar words\n"
         "   /Documents/invoice garage.pdf\n   /Downloads/Invoice-2024-03.pdf\n   /Documents/invoice plumbing.pdf\n"
         "   /Documents/bill water.pdf\n   /Documents/bill electricity 2024.pdf\n",
         true},
        {"a failing model",
         {{"status", 500}, {"content", R"({"invoice": ["bill"]})"}},
         std::nullopt,
         {"invoice"},
         rulesPlanFound,
         true},
        {"a fixed plan",
         refining,
         R"({"names": [["bill"]], "kinds": [], "names_proper": []})",
         {"invoice"},
         "\n== invoice  (model N s, 2 results, N s total)\n"
         "   plan: {\"names\":[[\"bill\"]],\"kinds\":[],\"names_proper\":[]}\n   hint: Searching names\n"
         "   /Documents/bill water.pdf\n   /Documents/bill electricity 2024.pdf\n",
         false},
        // The error is printed for each description, and the next one is still planned.
        {"an unreadable fixed plan",
         refining,
         "{\"names\": [[",
         {"invoice", "zzzz"},
         "\n== invoice\n" + unreadable + "\n== zzzz\n" + unreadable,
         false},
    };
    for (const auto& c : cases) {
        // A new script for each case also keeps the completions apart, so the last check of the
        // loop counts only the questions of its own case.
        runner.script(c.script);
        test::ScopedEnv fixedPlan{"TOVRICK_AI_PLAN", c.fixedPlan};
        std::vector<std::string> words{"--describe"};
        words.insert(words.end(), c.descriptions.begin(), c.descriptions.end());
        const auto result = run(words);
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(withoutSeconds(result.out), c.out) << c.name;
        // Compares in both directions: a model that should be asked but was not fails here, and so
        // does one that was asked in spite of a fixed plan.
        EXPECT_EQ(!runner.completions().empty(), c.asked) << c.name;
    }
}

}  // namespace
}  // namespace zarvo
