// Best guesses: the pool and its order, the candidate lines, the judging of each candidate through
// the model runner, the order of the yes answers and the final pick.

#include <atomic>
#include <chrono>
#include <numeric>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/AppModel.h"
#include "models/BestGuesses.h"
#include "models/Judging.h"
#include "models/SeededShuffle.h"
#include "plansearch/HomeFixture.h"
#include "platform/Calendar.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/IndexBuilder.h"
#include "support/SharedRunner.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using nlohmann::json;
using test::ScopedEnv;
using Ids = std::vector<int32_t>;

// Limits in seconds, short enough that a reply delayed by 20 s is sure to miss them and the tests
// still end quickly.
AISearch::ModelLimits shortLimits() {
    AISearch::ModelLimits limits;
    limits.timePhrase = limits.alternatives = limits.slowWait = limits.judging = 1.5;
    limits.finalPick = 1;
    return limits;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A base ahead of the model, so that the switches are cleared before its threads start and set back
// after they stop.
struct ModelSwitchesCleared {
    // Both are unset, whatever the environment of the test run holds: the first would keep the
    // model from being asked, the second would print lines where a test expects no output.
    ScopedEnv noModel{"TOVRICK_AI_NO_MODEL", std::nullopt};
    ScopedEnv debug{"TOVRICK_DEBUG", std::nullopt};
};

// Bases are built in the order listed here and destroyed in reverse, so ModelSwitchesCleared has
// to stay in front of HomeFixture.
class BestGuessesTest : public ::testing::Test, private ModelSwitchesCleared, protected test::HomeFixture {
protected:
    // Dates in the candidate lines depend on time zone and locale, so both are fixed.
    Calendar::ScopedPin pin{"UTC", "en_US", "US"};

    // Set again for every test, because one of them turns the setting off.
    BestGuessesTest() { Settings::d().setBool(SettingsKey::aiSearch, true); }

    Ids idsOf(const std::vector<std::string>& paths) const {
        Ids found;
        for (const auto& path : paths) found.push_back(id(path));
        return found;
    }
    Ids sorted(Ids unsorted) const {
        std::sort(unsorted.begin(), unsorted.end());
        return unsorted;
    }
    // A file more in the model's index.
    int32_t addFile(const std::string& name, int32_t parent) {
        // The index alone is not enough: the model's reader sees the new file only after the index
        // is installed again.
        const int32_t added = files.add({.name = name, .in = parent, .size = 10, .mtime = 1'700'000'000});
        files.installIn(model);
        return added;
    }
};

TEST_F(BestGuessesTest, ThePoolTakesFourExtrasAndEightRankedOneANameInAFixedShuffle) {
    // Twenty ranked ids: the first eight only.
    Ids ranked;
    // The entry with the empty path is skipped. The slices further down reach up to the sixteenth
    // id, so the home fixture must offer at least that many paths.
    for (const auto& [path, known] : ids)
        if (!path.empty() && ranked.size() < 20) ranked.push_back(known);
    // The pool comes back shuffled, so its members are compared sorted. The second call is
    // compared unsorted, which shows that the same input gives the same order each time.
    const Ids pool = AISearch::candidatePool("the plumber invoice", ranked, {}, model.reader());
    EXPECT_EQ(sorted(pool), sorted(Ids(ranked.begin(), ranked.begin() + 8)));
    EXPECT_EQ(AISearch::candidatePool("the plumber invoice", ranked, {}, model.reader()), pool)
        << "the same order again";
    // A shuffle under another seed may only move the ids, never lose or repeat one.
    Ids unshuffled = pool;
    AISearch::shuffle(unshuffled, std::string_view("x"));
    EXPECT_EQ(sorted(unshuffled), sorted(pool));

    // Extras among the first eight do not count towards the four; a fifth one outside is left out.
    const Ids head(ranked.begin(), ranked.begin() + 3);
    const Ids outside(ranked.begin() + 10, ranked.begin() + 16);
    // Two extras repeat ranked ids and six are new. The pool is then the three ranked ids and the
    // first four new ones, seven in all, with nothing listed twice.
    Ids extras = {ranked[0], ranked[1]};
    extras.insert(extras.end(), outside.begin(), outside.end());
    const Ids mixed = AISearch::candidatePool("d", head, extras, model.reader());
    Ids expected = head;
    expected.insert(expected.end(), outside.begin(), outside.begin() + 4);
    EXPECT_EQ(sorted(mixed), sorted(expected));
}

TEST_F(BestGuessesTest, NamesEqualWhenLowerCasedOrCanonicallyEquivalentAreOneCandidate) {
    const int32_t folder = id("Documents");
    const int32_t upper = addFile("Budget.PDF", folder), lower = addFile("budget.pdf", folder);
    // The same visible name spelled in two ways, with one code point for the accented letter or
    // with a plain "e" and a combining accent. The two count as one name, while "cafe.txt" without
    // the accent remains a candidate of its own.
    const int32_t composed = addFile("caf\u00E9.txt", folder), decomposed = addFile("cafe\u0301.txt", folder);
    const int32_t plain = addFile("cafe.txt", folder);
    // Of two equal names the one ranked first stays in the pool.
    EXPECT_EQ(AISearch::candidatePool("d", {upper, lower}, {}, model.reader()), (Ids{upper}));
    EXPECT_EQ(sorted(AISearch::candidatePool("d", {composed, decomposed, plain}, {}, model.reader())),
              sorted({composed, plain}));
    // Ids beyond the end of the index and negative ones have to be dropped before they are used to
    // look anything up.
    EXPECT_EQ(AISearch::candidatePool("d", {upper, 99'999, -1}, {}, model.reader()), (Ids{upper}))
        << "ids the index no longer holds are left out";

    // A pool of one is no choice: no best guesses, and no model is asked.
    EXPECT_FALSE(AISearch::pick("budget", {}, {upper, lower}, {}, model.reader(), {}).has_value());
}

TEST_F(BestGuessesTest, CandidateLinesTellTypeFolderDateAndOpening) {
    test::TempDir disk;
    // This file really exists on disk because its opening is read from there. The run of blanks
    // and the line break each become one blank in the candidate line.
    test::writeFile(disk / "a/b/Work/Q3 report.txt", "Quarterly   report\nfor the third quarter");
    test::StandaloneModel standalone;
    test::IndexBuilder disks;
    // The index gets the same folder path as the temporary directory, so that the path built from
    // it leads to the real file.
    const int32_t at = disks.folderAt((disk.path() / "a/b").string());
    const int32_t work = disks.add({.name = "Work", .in = at, .folder = true, .mtime = 1'700'000'000});
    // This time is exactly midnight UTC on 12 Sep 2024; in a zone west of it the line would say 11
    // Sep, which is why the fixture pins the zone.
    const int32_t report = disks.add({.name = "Q3 report.txt", .in = work, .size = 40, .mtime = 1'726'099'200});
    // In the index but never written to disk, so there is no opening to show and the line ends
    // with the date.
    const int32_t gone = disks.add({.name = "minutes.docx", .in = work, .size = 40, .mtime = 1'726'099'200});
    const int32_t top = disks.add({.name = "setup", .size = 1, .mtime = 1'700'000'000});
    disks.installIn(standalone.model);

    // At most the last three folders of a path are shown. For the report these are a/b/Work; for
    // the folder Work, one level higher, the name of the temporary directory comes into view and
    // has to be taken from the disk.
    const std::string test = disk.path().filename().string();
    EXPECT_EQ(AISearch::candidateLines({report, gone, work, top}, standalone.model.reader()),
              (std::vector<std::string>{
                  "Q3 report.txt: plain text file, in a/b/Work, changed 12 Sep 2024. Starts: \u201CQuarterly report "
                  "for the third quarter\u201D",
                  "minutes.docx: Word document, in a/b/Work, changed 12 Sep 2024",
                  "Work: folder, in " + test + "/a/b, changed 14 Nov 2023", "setup: file, in /, changed 14 Nov 2023"}))
        << "a file that cannot be read ends with its date";
    EXPECT_EQ(AISearch::candidateLines({id("Documents")}, model.reader())[0],
              "Documents: folder, in //home/ann, changed 1 Jan 1970");
}

// Files lead unless the description has the word "folder" or "folders", in any case; "folderol"
// does not count. Within files the ranked place decides: for "invoices", file comes before other,
// and extra, which is not ranked at all, comes last although it was judged first.
TEST_F(BestGuessesTest, YesAnswersAreOrderedFilesFirstUnlessFoldersAreAskedFor) {
    const int32_t folder = id("Documents/Invoices"), file = id("Documents/invoice-march.pdf");
    const int32_t extra = id("Downloads/bill-electric.pdf"), other = id("Documents/report-2023.pdf");
    const Ids ranked = {folder, id("Pictures"), id("Downloads"), id("Projects"), file, other};
    const struct {
        const char* description;
        Ids yes;
        Ids expected;
    } cases[] = {
        {"the march invoices", {folder, file}, {file, folder}},
        {"the folder with the tax papers", {file, folder}, {folder, file}},
        {"folderol invoices", {folder, file}, {file, folder}},
        {"Folders of invoices", {file, folder}, {folder, file}},
        {"invoices", {extra, other, file}, {file, other, extra}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AISearch::orderedGuesses(c.description, c.yes, ranked, model.reader()), c.expected) << c.description;
}

// Extras outside the ranked ids have no place to order them by: they come in one order however
// they were judged, also when one of them has just come back under a new id.
TEST_F(BestGuessesTest, YesAnswersOutsideTheRankedIdsComeInOneOrder) {
    const int32_t file = id("Documents/invoice-march.pdf");
    const Ids ranked = {file, id("Documents/report-2023.pdf")};
    const Ids extras = idsOf({"Downloads/bill-electric.pdf", "Downloads/ann rivers cv.pdf", "Documents/painter quote.pdf",
                              "Documents/tax return 2022.pdf"});
    Ids judged = extras;
    judged.push_back(file);
    const Ids first = AISearch::orderedGuesses("invoices", judged, ranked, model.reader());
    ASSERT_EQ(first.front(), file);
    // Each turn moves the first answer to the end, so the extras arrive in a different sequence
    // while the result has to stay the same.
    for (int turn = 0; turn < 3; ++turn) {
        std::rotate(judged.begin(), judged.begin() + 1, judged.end());
        EXPECT_EQ(AISearch::orderedGuesses("invoices", judged, ranked, model.reader()), first) << turn;
    }

    // Moved away and back, as a live update sees it: a new id for the same path.
    FileIndex& index = files.index();
    // Name and parent are read before the removal, since the entry that comes back is built from
    // them.
    const std::string name(index.name(extras.front()));
    const int32_t parent = index.parent[static_cast<size_t>(extras.front())];
    index.remove(extras.front());
    const int32_t back = test::add(index, {.name = name, .in = parent, .size = 1000, .mtime = 1'700'000'000});
    files.installIn(model);
    // The expected order is the former one with only the id exchanged, so the place of an extra
    // may not depend on its id number. The answers are reversed as well, to rule out their
    // sequence.
    Ids moved = first;
    std::replace(moved.begin(), moved.end(), extras.front(), back);
    std::reverse(judged.begin(), judged.end());
    std::replace(judged.begin(), judged.end(), extras.front(), back);
    EXPECT_EQ(AISearch::orderedGuesses("invoices", judged, ranked, model.reader()), moved);
}

TEST_F(BestGuessesTest, WithoutAISearchOrWithNoModelSwitchNothingIsAsked) {
    test::SharedRunner runner;
    runner.script(json::object());
    // Two files with different names, because a pool of one gives no guesses anyway and the test
    // would then prove nothing about the switches.
    const Ids ranked = idsOf({"Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf"});
    {
        // Lives only to the end of the block, so that the second half tests the setting alone,
        // with the model allowed again.
        ScopedEnv off("TOVRICK_AI_NO_MODEL", "1");
        EXPECT_FALSE(AISearch::pick("invoice", {}, ranked, {}, model.reader(), {}, shortLimits()));
        EXPECT_TRUE(AISearch::bestGuesses("invoice", {}, ranked, model.reader(), {}, shortLimits()).empty());
    }
    Settings::d().setBool(SettingsKey::aiSearch, false);
    EXPECT_FALSE(AISearch::pick("invoice", {}, ranked, {}, model.reader(), {}, shortLimits()));
    EXPECT_TRUE(runner.completions().empty());
}

class JudgingTest : public BestGuessesTest {
protected:
    test::SharedRunner runner;
    // Runs parallel to pool: the line at an index describes the id at the same index, so both need
    // the same length and order.
    std::vector<std::string> lines = {"one.pdf: a",  "two.pdf: b",  "three.pdf: c",
                                      "four.pdf: d", "five.pdf: e", "six.pdf: f"};
    Ids pool = {11, 12, 13, 14, 15, 16};

    // A scripted answer for the prompts that contain the text in "when", held back by delayMs
    // milliseconds.
    static json reply(const std::string& when, const std::string& content, int delayMs = 0) {
        return {{"when", when}, {"content", content}, {"delayMs", delayMs}};
    }
};

TEST_F(JudgingTest, EachCandidateIsAskedInPoolOrderAndTheLastWordDecides) {
    runner.script({{"replies",
                    {reply("one.pdf", "Yes."),
                     reply("two.pdf", "Yes, it is"),
                     reply("three.pdf", "I think yes\n"),
                     reply("four.pdf", "yes or no"),
                     {{"when", "five.pdf"}, {"replyBody", "{}"}},
                     reply("six.pdf", "YES")}}});
    testing::internal::CaptureStdout();
    const Ids yes = AISearch::judgeEach("the invoice", pool, lines, "Files named with x\n", {}, shortLimits());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing printed without TOVRICK_DEBUG";
    EXPECT_EQ(yes, (Ids{11, 13, 16})) << "a failed fifth question is a no, and the sixth is still asked";

    // One prompt a question: the description and today's date first, then the hints, and the
    // candidate's line at the very end.
    const std::vector<std::string> prompts = runner.prompts();
    ASSERT_EQ(prompts.size(), 6u);
    EXPECT_TRUE(prompts[0].starts_with("Description: the invoice\nToday: ")) << prompts[0];
    EXPECT_TRUE(prompts[0].ends_with("\nFiles named with x\n\nFile: one.pdf: a")) << prompts[0];
    EXPECT_TRUE(prompts[5].ends_with("File: six.pdf: f"));
}

TEST_F(JudgingTest, QuestionsStopWhenTheSearchIsNoLongerCurrent) {
    runner.script({{"content", "yes"}});
    EXPECT_TRUE(AISearch::judgeEach("d", pool, lines, "", StopToken([] { return true; }), shortLimits()).empty());
    EXPECT_TRUE(runner.completions().empty());

    // The token is consulted once before each question. Calls one to three let it pass and the
    // fourth stops, so three questions go out. A further check while waiting for an answer would
    // use up the count sooner and change this result.
    std::atomic<int> asked = 0;
    const Ids yes = AISearch::judgeEach("d", pool, lines, "", StopToken([&] { return ++asked > 3; }), shortLimits());
    EXPECT_EQ(yes, (Ids{11, 12, 13})) << "the third answer, in flight when the search went stale, still counts";
    EXPECT_EQ(runner.completions().size(), 3u);
}

TEST_F(JudgingTest, TheJudgingLimitKeepsTheYesAnswersSoFar) {
    // Anything not listed is answered "no" at once. The fifth reply takes 20 s against a limit of
    // 1.5 s for all questions together, so judging ends there with the first and third as yes.
    runner.script(
        {{"content", "no"},
         {"replies", {reply("one.pdf", "yes"), reply("three.pdf", "yes"), reply("five.pdf", "yes", 20'000)}}});
    ScopedEnv debugging("TOVRICK_DEBUG", "1");
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    const Ids yes = AISearch::judgeEach("d", pool, lines, "", {}, shortLimits());
    const double took = since(start);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(yes, (Ids{11, 13}));
    EXPECT_LT(took, shortLimits().judging + 1);
    // Only the lines before the fourth candidate are compared, since what is printed around the
    // time limit is not fixed by the test.
    EXPECT_EQ(printed.substr(0, printed.find("   [no ] four")),
              "   [yes] one.pdf: a  reply: yes\n   [no ] two.pdf: b  reply: no\n   [yes] three.pdf: c  reply: yes\n");
}

TEST_F(JudgingTest, TheFinalPickChoosesByTheNumberShown) {
    const std::vector<std::string> three = {"a.pdf: x", "b.pdf: y", "c.pdf: z"};
    // Repeats the shuffle that finalPick makes, whose seed is the description with "final" joined
    // on without a blank. order[0] is then the index of the line shown as number 1.
    std::vector<size_t> order = {0, 1, 2};
    AISearch::shuffle(order, std::string_view("the invoicefinal"));
    runner.script({{"content", "File 2."}});
    // The model answers with a number as shown, and the result is an index into the lines as
    // passed in: "File 2." stands for the second line shown, which is order[1].
    EXPECT_EQ(AISearch::finalPick("the invoice", three, {"hint line"}, shortLimits()), order[1]);
    const std::string prompt = runner.prompts().at(0);
    EXPECT_TRUE(prompt.ends_with("\nhint line\n\nFiles:\n1. " + three[order[0]] + "\n2. " + three[order[1]] + "\n3. " +
                                 three[order[2]]))
        << prompt;

    // A reply without a number chooses nothing.
    runner.script({{"content", "none"}});
    EXPECT_FALSE(AISearch::finalPick("the invoice", three, {}, shortLimits()));

    // The reply comes long after the limit of 1 s. That gives no choice either, and the debug line
    // reports the missing answer as nil.
    runner.script({{"content", "1"}, {"replyDelayMs", 20'000}});
    ScopedEnv debugging("TOVRICK_DEBUG", "1");
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(AISearch::finalPick("the invoice", three, {}, shortLimits()));
    EXPECT_LT(since(start), shortLimits().finalPick + 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "   [final pick] reply: nil (no answer within 1 s)\n");
}

TEST_F(JudgingTest, PickJudgesOrdersAndLetsTheFinalPickLead) {
    const Ids ranked =
        idsOf({"Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf", "Documents/invoicing-2023.pdf",
               "Documents/Invoices/march.pdf", "Documents/Invoices/april.pdf", "Documents/einvoices.txt"});
    // Five yes answers, judged in pool order, ordered by their ranked place; the final pick answers 3.
    runner.script({{"replies", {reply("Files:", "3"), reply("einvoices", "no")}}, {"content", "yes"}});
    const std::string description = "the invoice from march";
    const auto guesses = AISearch::pick(description, {}, ranked, {}, model.reader(), {}, shortLimits());
    // The final pick sees five lines, so the shuffle is repeated over five indices; its answer "3"
    // means the third line shown, order[2].
    std::vector<size_t> order(5);
    std::iota(order.begin(), order.end(), size_t{0});
    AISearch::shuffle(order, description + "final");
    ASSERT_TRUE(guesses);
    const size_t chosen = order[2];
    // The chosen file leads and the others follow in ranked order until there are three. If index
    // 3 were chosen, the result would be ranked 3, 0 and 1.
    Ids expected = {ranked[chosen]};
    for (size_t i = 0; i < 5 && expected.size() < 3; ++i)
        if (i != chosen) expected.push_back(ranked[i]);
    EXPECT_EQ(*guesses, expected);
    EXPECT_EQ(runner.completions().size(), 7u) << "six questions and one final pick";

    // One yes answer: the final pick is not asked.
    runner.script({{"replies", {reply("File: invoicing-2023.pdf", "yes")}}, {"content", "no"}});
    EXPECT_EQ(AISearch::pick(description, {}, ranked, {}, model.reader(), {}, shortLimits()), (Ids{ranked[2]}));
    EXPECT_EQ(runner.completions().size(), 6u);

    // bestGuesses: the plan's results that the plain pipeline does not find are extras.
    runner.script({{"content", "no"}});
    EXPECT_TRUE(AISearch::bestGuesses(description, {}, ranked, model.reader(), {}, shortLimits()).empty());
}

}  // namespace
}  // namespace zarvo
