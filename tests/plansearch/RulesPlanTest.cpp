/*
 * Checks how a typed description becomes a plan: one group of file-name words for each main word,
 * with a parallel count in own of how many words at the head of the group are the user's. Words
 * after that count were added because the index gave evidence for them, so the expected lists pin
 * both order and boundary. Two helpers are called directly; the other tests put made-up names in
 * an index builder, install it in a model of their own and plan against that model's reader. Names
 * must be added before the install, since a plan sees the index as it was then.
 */
#include "plansearch/RulesPlan.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "describe/DescriptionParser.h"
#include "languages/LanguageStore.h"
#include "plansearch/PlanLabels.h"
#include "plansearch/PlanTables.h"
#include "support/FakeLanguageRecognizer.h"
#include "support/FakeTranslationService.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using Words = std::vector<std::string>;

// Handed to the planner as the current time, so that no plan depends on the day the tests run.
constexpr double now = 1'700'000'000;  // 2023-11-14

// The vectors are compared whole, so order counts. A word is not listed in its own family:
// "painting" loses "ing", the stem "paint" comes first because it differs from the word, then come
// the stem's other endings. A silent e is kept before endings that start with a consonant
// ("writement") and dropped before vowels ("writing"), and the bare "writ" is not offered.
TEST(WordFamily, Table) {
    const std::vector<std::pair<std::string, Words>> table = {
        {"painting",
         {"paint", "paints", "paintings", "paintant", "paintants", "paintance", "painter", "painters", "painted",
          "paintation", "paintations", "paintment", "paintments", "paintion", "paintions", "paintist", "paintists"}},
        {"invoice",
         {"invoices", "invoicing", "invoicings", "invoicant", "invoicants", "invoicance", "invoicer", "invoicers",
          "invoiced", "invoication", "invoications", "invoicement", "invoicements", "invoicion", "invoicions",
          "invoicist", "invoicists"}},
        {"invoices",
         {"invoic", "invoics", "invoicing", "invoicings", "invoicant", "invoicants", "invoicance", "invoicer",
          "invoicers", "invoiced", "invoication", "invoications", "invoicment", "invoicments", "invoicion",
          "invoicions", "invoicist", "invoicists"}},
        {"write",
         {"writes", "writing", "writings", "writant", "writants", "writance", "writer", "writers", "writed",
          "writation", "writations", "writement", "writements", "writion", "writions", "writist", "writists"}},
        {"reports",
         {"report", "reporting", "reportings", "reportant", "reportants", "reportance", "reporter", "reporters",
          "reported", "reportation", "reportations", "reportment", "reportments", "reportion", "reportions",
          "reportist", "reportists"}},
        {"make", {}},  // "e" would leave 3 characters; a 4-character stem needs the silent e
        {"tax", {}},
        {"cats", {}},  // stem "cats": 4 characters without a silent e
        {"invoice2", {}},
        {"e-mail", {}},
        {"", {}},
    };
    for (const auto& [word, family] : table) EXPECT_EQ(AISearch::wordFamily(word), family) << word;
    // Letters of any script count as letters; the stem keeps them.
    EXPECT_EQ(AISearch::wordFamily("r\xc3\xa9sum\xc3\xa9s").front(), "r\xc3\xa9sum\xc3\xa9");
}

// The words after each group's own count are the suggestions, less any that is a variant of one
// already taken.
TEST(SuggestedWords, AreTheAddedWordsWithoutVariantsOfOnesTaken) {
    SearchPlan plan;
    plan.names = {{"invoice", "invoices", "bill", "bills", "facture"}, {"tax", "taxes"}, {"photo", "snap"}};
    EXPECT_TRUE(AISearch::suggestedWords(plan).empty());  // without own
    // The third group has no count here and adds nothing, so "snap" is missing; "tax" and "taxes"
    // are both own.
    plan.own = std::vector<int64_t>{2, 2};
    EXPECT_EQ(AISearch::suggestedWords(plan), (Words{"bill", "facture"}));  // "bills" is a variant of "bill"
    // -3 becomes 0, so the first group is suggested from its start and "invoice" makes "invoices"
    // a variant to skip. 99 becomes 2, which leaves nothing of the tax group, and 1 leaves "snap".
    plan.own = std::vector<int64_t>{-3, 99, 1};  // counts from outside are clamped to the group
    EXPECT_EQ(AISearch::suggestedWords(plan), (Words{"invoice", "bill", "facture", "snap"}));
}

// Keeps a separate builder and model for each test; add() collects names and plan() makes them
// visible to the planner.
class RulesPlanTest : public ::testing::Test, protected test::StandaloneModel {
protected:
    test::IndexBuilder files;
    // Initialized through files, so it must stay declared after it.
    const int32_t folder = files.add({.name = "files", .folder = true});

    // A single file keeps its name as given; more get a number, so add("invoice", 2) makes
    // "invoice 0" and "invoice 1". Size and time are equal throughout, which leaves the names as
    // the difference.
    void add(const std::string& name, int times = 1) {
        for (int i = 0; i < times; ++i)
            files.add(
                {.name = times == 1 ? name : name + " " + std::to_string(i), .in = folder, .size = 1, .mtime = 1});
    }
    // Installs the builder again at each call, so a test may plan several times and names added in
    // between count.
    SearchPlan plan(const std::string& text) {
        files.installIn(model);
        return AISearch::rulesPlan(text, model.reader(), now);
    }
};

// "from" and "the" form no group. Each own count equals the size of its group, which shows that
// nothing was appended without a hit in the index.
TEST_F(RulesPlanTest, AnEmptyIndexAddsNothing) {
    const SearchPlan read = plan("invoice from the plumber");
    ASSERT_EQ(read.names.size(), 2u);
    ASSERT_TRUE(read.own);
    EXPECT_EQ(*read.own, (std::vector<int64_t>{static_cast<int64_t>(read.names[0].size()),
                                               static_cast<int64_t>(read.names[1].size())}));
    // An empty description still gives an own list, an empty one; a plan without own would fail
    // the comparison.
    const SearchPlan none = plan("");
    EXPECT_TRUE(none.names.empty());
    EXPECT_EQ(none.own, std::vector<int64_t>{});
}

// "invoicing" stands alone before the hyphen and joins. "invoiced" is also in the family of
// "invoices" but occurs just as the start of "invoicedraft", so it stays out. The own count of 2
// covers "invoices" and "invoice".
TEST_F(RulesPlanTest, FamilyWordsNeedAWholeWordHit) {
    add("invoicing-2023.pdf");
    add("invoicedraft.txt");
    add("invoices.pdf");
    const SearchPlan read = plan("invoices");
    ASSERT_EQ(read.names.size(), 1u);
    EXPECT_EQ(read.names[0], (Words{"invoices", "invoice", "invoicing"}));
    EXPECT_EQ(read.own, std::vector<int64_t>{2});
}

// Unlike family words, nicknames fall inside the own count, which here spans the whole group.
// "will" joins although no file has it as a whole word: it is found at the start of "William".
TEST_F(RulesPlanTest, NicknamesOfAFirstNameWithAHitAreTheUsersOwn) {
    add("bill-electric.pdf");
    add("liam birthday.jpg");
    add("William Smith CV.docx");
    const SearchPlan read = plan("william");
    Words expected = DescriptionParser::variants("william");
    for (const char* nickname : {"will", "bill", "liam"}) expected.push_back(nickname);  // "billy" has no hit
    ASSERT_EQ(read.names.size(), 1u);
    EXPECT_EQ(read.names[0], expected);
    EXPECT_EQ(read.own, std::vector<int64_t>{static_cast<int64_t>(expected.size())});
}

TEST_F(RulesPlanTest, AnEverydayWordGetsNicknamesOnlyAsAProperName) {
    add("william budget.xlsx");
    // Finds the group by its first word, so the checks do not depend on where "budget" puts its
    // own group. An empty result means that "will" got no group.
    const auto groupOf = [](const SearchPlan& read) {
        for (const Words& group : read.names) {
            if (!group.empty() && group.front() == "will") return group;
        }
        return Words{};
    };
    // The index holds "william" for both plans; the capital letter in the second is what lets it
    // in.
    EXPECT_EQ(groupOf(plan("budget from will")), (Words{"will", "wills"}));
    EXPECT_EQ(groupOf(plan("budget from Will")), (Words{"will", "wills", "william"}));
}

// Partners of the packs and of My words join after the nicknames and before the family, each with
// a whole-word hit; they are not the user's own.
TEST_F(RulesPlanTest, WordPartnersWithAWholeWordHitJoinTheGroup) {
    // The second line has "invoice" on the right, and "bill" is still expected in the group of
    // "invoice": a pair works in both directions.
    test::ScopedEnv myWords("TOVRICK_MY_WORDS", "invoice = rego\nbill = invoice");
    LanguageStore::shared().clear();
    add("facture-2023.pdf");
    add("rechnungen.pdf");  // only inside a longer word
    add("rego.txt");
    add("invoicing.txt");
    add("bill.txt");
    const SearchPlan read = plan("invoice");
    // The store is shared by the process, so it is cleared before the assertions, where a failing
    // ASSERT would leave the test early.
    LanguageStore::shared().clear();
    ASSERT_EQ(read.names.size(), 1u);
    EXPECT_EQ(read.names[0], (Words{"invoice", "invoices", "facture", "rego", "bill", "invoicing"}));
    EXPECT_EQ(read.own, std::vector<int64_t>{2});
}

// A description that no pack reads is read through its translation; the English of each word joins
// the word's group as a partner would.
TEST_F(RulesPlanTest, TranslatedWordsJoinTheirGroup) {
    // Holds the whole description and each word by itself, because the plan needs the English of
    // single words to place them in their groups.
    auto service = std::make_shared<test::FakeTranslationService>();
    service->languages = {{"nl", TranslationService::Availability::installed}};
    service->english = {{"factuur loodgieter", "Invoice plumber"}, {"factuur", "invoice"}, {"loodgieter", "plumber"}};
    // Must outlive the scoped installation below, which keeps its address.
    test::FakeLanguageRecognizer recognizer{{{"nl", 0.9}}};
    test::ScopedLanguageRecognizer installed{&recognizer};
    test::ScopedPreferredLanguages preferred;
    Translator translator(service, {std::chrono::milliseconds(0), std::chrono::seconds(5)});
    add("invoice-plumber.pdf");
    files.installIn(model);
    const SearchPlan read = AISearch::rulesPlan("factuur loodgieter", model.reader(), now, translator);
    Words factuur = DescriptionParser::variants("factuur");
    Words loodgieter = DescriptionParser::variants("loodgieter");
    // Counted before the English words are appended, so they are expected outside the user's own
    // part.
    const std::vector<int64_t> own = {static_cast<int64_t>(factuur.size()), static_cast<int64_t>(loodgieter.size())};
    factuur.push_back("invoice");
    loodgieter.push_back("plumber");
    EXPECT_EQ(read.names, (std::vector<Words>{factuur, loodgieter}));
    EXPECT_EQ(read.own, own);
}

// A place keeps its word out of the names, but stays in the plan, and so in its label, only where it
// has a folder: the user's folder as the desktop names it.
TEST_F(RulesPlanTest, APlaceWithoutAFolderLeavesThePlan) {
    test::ScopedEnv noOtherHome("TOVRICK_HOME", std::nullopt);
    // In the last case the configured desktop folder does not exist but one with the default name
    // does, and the place stays. The label says "Downloads" even where the folder on disk has a
    // French name.
    const struct {
        const char* dirs;  // user-dirs.dirs, or nothing
        const char* folder;
        const char* description;
        std::optional<std::string> place;
        const char* label;
    } cases[] = {
        {nullptr, nullptr, "photos in icloud", std::nullopt, "Images"},
        {nullptr, "Library/Mobile Documents/com~apple~CloudDocs", "photos in icloud", std::nullopt, "Images"},
        {nullptr, nullptr, "pdfs in downloads", std::nullopt, "PDFs"},
        {nullptr, "Downloads", "pdfs in downloads", "downloads", "PDFs \u00B7 In Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/T\u00E9l\u00E9chargements\"\n", "T\u00E9l\u00E9chargements", "pdfs in downloads",
         "downloads", "PDFs \u00B7 In Downloads"},
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "Desktop", "pdfs on my desktop", "desktop", "PDFs \u00B7 In Desktop"},
    };
    for (const auto& c : cases) {
        // A new home for each case, so that a folder made for one cannot give the next its place.
        test::TempHome caseHome;
        if (c.dirs) test::writeFile(caseHome.dir() / ".config/user-dirs.dirs", c.dirs);
        if (c.folder) std::filesystem::create_directories(caseHome.dir() / c.folder);
        const SearchPlan read = plan(c.description);
        EXPECT_EQ(read.place, c.place) << c.description;
        EXPECT_TRUE(read.names.empty()) << c.description;
        EXPECT_EQ(AISearch::describe(read, {}, false), c.label) << c.description;
    }
}

TEST_F(RulesPlanTest, NoisyNamesDoNotCount) {
    for (int i = 0; i < 20; ++i)
        files.add({.name = "node_modules/invoice " + std::to_string(i), .size = 1, .mtime = 1});
    // Two visible "invoice" names are below the 10 that a close spelling needs when the typed word
    // has 2 hits. With the 20 names under node_modules it would have 22 and join the group.
    add("invoice", 2);
    add("invocie", 2);
    // With the hidden names counted the mistyped word would not be rare.
    const SearchPlan read = plan("invocie");
    ASSERT_EQ(read.names.size(), 1u);
    EXPECT_EQ(read.names[0], (Words{"invocie", "invocies"}));
}

// Close spellings of a short or rare main word: those with enough hits, else one fallback when
// the typed word has none.
TEST(CloseSpellings, JoinRareOrShortMainWords) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, int>> names;
        std::string text;
        Words group;
    };
    // Up to 2 hits leave a long word rare; "invocie" with 3 asks for no spellings, while the
    // four-letter "qird" with 3 still does. A spelling then needs 10 hits or twice those of the
    // typed word, whichever is more: 2 hits need 10, 7 need 14. The fallback, as with 4 hits, is
    // for a typed word that has none.
    const std::vector<Case> cases = {
        {"no hits, one spelling with 10", {{"invoice", 12}}, "invocie", {"invocie", "invocies", "invoice"}},
        {"no hits, the fallback", {{"invoice", 4}}, "invocie", {"invocie", "invocies", "invoice"}},
        {"2 hits need 10, no fallback", {{"invocie", 2}, {"invoice", 9}}, "invocie", {"invocie", "invocies"}},
        {"2 hits, 10 is enough", {{"invocie", 2}, {"invoice", 10}}, "invocie", {"invocie", "invocies", "invoice"}},
        {"7 hits need 14", {{"qird", 7}, {"bird", 13}}, "qird", {"qird", "qirds"}},
        {"7 hits, 14 is enough", {{"qird", 7}, {"bird", 14}}, "qird", {"qird", "qirds", "bird"}},
        {"a long common word asks for none", {{"invocie", 3}, {"invoice", 40}}, "invocie", {"invocie", "invocies"}},
        {"a short word that is not in the dictionary", {{"qird", 3}, {"bird", 20}}, "qird", {"qird", "qirds", "bird"}},
    };
    for (const Case& c : cases) {
        test::StandaloneModel standalone;
        test::IndexBuilder files;
        for (const auto& [name, times] : c.names) {
            for (int i = 0; i < times; ++i) files.add({.name = name + " " + std::to_string(i), .size = 1, .mtime = 1});
        }
        files.installIn(standalone.model);
        const SearchPlan read = AISearch::rulesPlan(c.text, standalone.model.reader(), now);
        ASSERT_EQ(read.names.size(), 1u) << c.what;
        EXPECT_EQ(read.names[0], c.group) << c.what;
        // The typed word and its plural are the user's; a close spelling comes after them and is
        // not counted.
        EXPECT_EQ(read.own, std::vector<int64_t>{2}) << c.what;
    }
}

TEST(CloseSpellings, ACommonShortDictionaryWordAsksForNone) {
    // The dictionary comes from the system, so the rule can be tried just where that list exists
    // and has the word.
    if (!AISearch::dictionaryWords().contains("bird")) GTEST_SKIP() << "no system word list";
    test::StandaloneModel standalone;
    test::IndexBuilder files;
    // The same 3 and 20 hits by which "qird" gets "bird" in the table above; being in the
    // dictionary is what keeps "bard" out.
    for (int i = 0; i < 3; ++i) files.add({.name = "bird " + std::to_string(i), .size = 1, .mtime = 1});
    for (int i = 0; i < 20; ++i) files.add({.name = "bard " + std::to_string(i), .size = 1, .mtime = 1});
    files.installIn(standalone.model);
    const SearchPlan read = AISearch::rulesPlan("bird", standalone.model.reader(), now);
    ASSERT_EQ(read.names.size(), 1u);
    EXPECT_EQ(read.names[0], (Words{"bird", "birds"}));
}

}  // namespace
}  // namespace zarvo
