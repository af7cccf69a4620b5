/*
 * Checks how a written description of a file becomes a SearchPlan: name words, kinds, place, size,
 * content phrase, ownership and the head, which is the index of the main name group. Most cases go
 * through one table type and one comparing function, which also checks the fields a case leaves
 * out. The plain parse comes first, then threads and malformed text, then parses steered by small
 * language packs, and last the path that starts from a translation. A fixture pins the calendar,
 * and now is a constant, so results do not depend on the machine's clock.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "describe/DescriptionParser.h"
#include "platform/Calendar.h"

namespace zarvo::DescriptionParser {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Wednesday 12 June 2024, 12:00 UTC.
constexpr double now = 1'718'193'600;

// A field left out of a case is still compared: its default says that the plan must not have it. A
// case therefore fails when the parser finds something extra, not only when it misses something.
struct Expected {
    const char* text;
    std::vector<std::string> names;  // the first word of each group
    std::vector<std::string> kinds = {};
    // Counts from zero into names. It is set only when there are at least two groups to choose
    // from, so "the report who sent", with its single name, has none.
    std::optional<int64_t> head = {};
    std::optional<std::string> place = {};
    std::optional<std::string> size = {};
    std::optional<std::string> content = {};
    std::optional<bool> mine = {};
    std::optional<bool> holds = {};
    // An empty list and no list mean different things. The default, an empty list, says capitals
    // were read and marked no proper name; nullopt says capitals tell nothing, as with a pack that
    // capitalises its nouns.
    std::optional<std::vector<std::string>> proper = std::vector<std::string>{};
};

// An empty group gives an empty string, since front() on an empty vector is undefined. The
// mismatch then shows up in the comparison.
std::vector<std::string> firstWords(const SearchPlan& plan) {
    std::vector<std::string> words;
    for (const auto& group : plan.names) words.push_back(group.empty() ? "" : group.front());
    return words;
}

// Compares the groups in two steps: their first words against the case, then each whole group
// against variants() of its own first word. The table can thus stay short and still cover every
// spelling in a group.
void expectPlan(const SearchPlan& plan, const Expected& e) {
    SCOPED_TRACE(e.text);
    EXPECT_THAT(firstWords(plan), ElementsAreArray(e.names));
    for (const auto& group : plan.names) {
        // Ends the check of this plan, because the next line calls front(). An ASSERT leaves only
        // this function, so the caller goes on with its next case.
        ASSERT_FALSE(group.empty());
        EXPECT_THAT(group, ElementsAreArray(variants(group.front())));
    }
    EXPECT_THAT(plan.kinds, ElementsAreArray(e.kinds));
    EXPECT_EQ(plan.head, e.head);
    EXPECT_EQ(plan.place, e.place);
    EXPECT_EQ(plan.size, e.size);
    EXPECT_EQ(plan.content, e.content);
    EXPECT_EQ(plan.mine, e.mine);
    EXPECT_EQ(plan.holds, e.holds);
    EXPECT_EQ(plan.names_proper, e.proper);
    EXPECT_FALSE(plan.own);
}

class DescriptionParse : public ::testing::Test {
protected:
    // As a member it is in force before the test body starts and until the fixture is destroyed,
    // and each test gets a fresh one.
    Calendar::ScopedPin pin{"UTC", "en_US", "US"};
};

// Without a preposition or relative word to fix it, the head is the last name: "a Little cat
// drawing" gives 2. At most eight names are kept, so the ten number words lose "one" and "ten" and
// the head is 7. A repeated word is listed once, as "video" and "notes" are in "notes from the
// video shoot video notes". There "video" is a name and not a kind, since it came first as part of
// "video shoot".
TEST_F(DescriptionParse, ReadsEachPartOfADescription) {
    // "Long" is a size only right before the video word; in "long wedding day video" it is a name,
    // though "longest" reaches over one word. A content phrase keeps five words at most and drops
    // place words, so "desktop budget" leaves "budget" and sets no place. If nothing is left, as
    // with "mentions photos", there is no content and "mentions" becomes a name. A folder word
    // tied to a kind sets holds and disappears from the kinds; otherwise "folder" stays a kind.
    const Expected cases[] = {
        // Names, and the head fixed by the first preposition or relative word after a name.
        {.text = "report for the tax office", .names = {"report", "tax", "office"}, .head = 0},
        {.text = "invoice pdf from john", .names = {"invoice", "john"}, .kinds = {"pdf"}, .head = 0},
        {.text = "notes from the video shoot", .names = {"notes", "video", "shoot"}, .head = 0},
        {.text = "notes from the video shoot video notes", .names = {"notes", "video", "shoot"}, .head = 0},
        {.text = "the photo that john sent", .names = {"john"}, .kinds = {"image"}},
        {.text = "john's budget", .names = {"john", "budget"}, .head = 1},
        {.text = "budget spreadsheet which maria made for us",
         .names = {"budget", "maria"},
         .kinds = {"spreadsheet"},
         .head = 0},
        {.text = "Report", .names = {"report"}},
        {.text = "", .names = {}},
        {.text = "one two three four five six seven eight nine ten",
         .names = {"two", "three", "four", "five", "six", "seven", "eight", "nine"},
         .head = 7},
        {.text = "screenshot screenshots", .names = {"screenshot", "screenshot"}, .kinds = {"image"}, .head = 1},
        {.text = "scanned receipt", .names = {"receipt"}, .kinds = {"image", "pdf"}},
        // A head fixed past the eighth name word points at the last group kept.
        {.text = "alpha beta gamma delta epsilon zeta eta theta iota for kappa",
         .names = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"},
         .head = 7},
        {.text = "the report who sent", .names = {"report"}},
        {.text = "report who sent the draft", .names = {"report", "draft"}, .head = 0},
        // Capitals after the first word are proper names; "my" anywhere is ownership.
        {.text = "My Photos from Tom's party",
         .names = {"tom", "party"},
         .kinds = {"image"},
         .head = 1,
         .mine = true,
         .proper = std::vector<std::string>{"photos", "tom"}},
        {.text = "the pdf I downloaded",
         .names = {},
         .kinds = {"pdf"},
         .place = "downloads",
         .proper = std::vector<std::string>{"i"}},
        {.text = "photos of Big Ben",
         .names = {"big", "ben"},
         .kinds = {"image"},
         .head = 1,
         .proper = std::vector<std::string>{"big", "ben"}},
        {.text = "a Little cat drawing",
         .names = {"little", "cat", "drawing"},
         .head = 2,
         .proper = std::vector<std::string>{"little"}},
        {.text = "photos of José", .names = {"jose"}, .kinds = {"image"}, .proper = std::vector<std::string>{"josé"}},
        {.text = "myriad of photos", .names = {"myriad", "photos"}, .head = 0},
        // Places.
        {.text = "my documents folder", .names = {}, .place = "documents", .mine = true},
        {.text = "documents about the lease", .names = {"lease"}, .kinds = {"document"}},
        {.text = "pdf in desktop folder", .names = {}, .kinds = {"pdf"}, .place = "desktop"},
        {.text = "photos in my directory", .names = {}, .kinds = {"image", "folder"}, .mine = true},
        {.text = "icloud notes", .names = {"notes"}, .place = "icloud"},
        // Sizes, long media, code.
        {.text = "the biggest video in downloads",
         .names = {},
         .kinds = {"video"},
         .place = "downloads",
         .size = "large"},
        {.text = "tiny huge logo", .names = {"logo"}, .size = "large"},
        {.text = "long video of the wedding", .names = {"wedding"}, .kinds = {"video"}, .size = "large"},
        {.text = "a long letter", .names = {"long"}, .kinds = {"document"}},
        {.text = "longest wedding video", .names = {"wedding"}, .kinds = {"video"}, .size = "large"},
        {.text = "long wedding day video", .names = {"long", "wedding", "day"}, .kinds = {"video"}, .head = 2},
        {.text = "source code for the parser", .names = {"parser"}, .kinds = {"code"}},
        {.text = "code file for the importer", .names = {"importer"}, .kinds = {"code"}},
        {.text = "code of conduct", .names = {"code", "conduct"}, .head = 0},
        // Content phrases.
        {.text = "a pdf that mentions the budget review", .names = {}, .kinds = {"pdf"}, .content = "budget review"},
        {.text = "notes that says alpha beta gamma delta epsilon zeta",
         .names = {"notes"},
         .content = "alpha beta gamma delta epsilon"},
        {.text = "a document that mentions desktop budget", .names = {}, .kinds = {"document"}, .content = "budget"},
        {.text = "a pdf that mentions photos", .names = {"mentions"}, .kinds = {"pdf", "image"}},
        {.text = "a folder containing pdfs", .names = {}, .kinds = {"pdf"}, .holds = true},
        {.text = "a folder containing the text invoice", .names = {}, .kinds = {"folder"}, .content = "text invoice"},
        // Folders that hold files.
        {.text = "folder full of photos", .names = {}, .kinds = {"image"}, .holds = true},
        {.text = "pdf folder", .names = {}, .kinds = {"pdf"}, .holds = true},
        {.text = "holiday folder full of photos from rome and paris",
         .names = {"holiday", "rome", "paris"},
         .kinds = {"image"},
         .head = 0,
         .holds = true},
        // A holding word dropped before the head moves the head down with its word; a dropped head
        // word with none before it leaves the head at the first group.
        {.text = "full holiday album folder of photos from rome",
         .names = {"holiday", "album", "rome"},
         .kinds = {"image"},
         .head = 1,
         .holds = true},
        {.text = "folder full of photos from rome and paris",
         .names = {"rome", "paris"},
         .kinds = {"image"},
         .head = 0,
         .holds = true},
        {.text = "folder alpha beta gamma delta epsilon zeta with photos",
         .names = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"},
         .kinds = {"folder", "image"},
         .head = 5},
        {.text = "downloads folder with photos", .names = {}, .kinds = {"image"}, .place = "downloads"},
        {.text = "folder pdfs tax", .names = {"tax"}, .kinds = {"pdf"}, .holds = true},
        // The holding word may stand six words after the folder word, and the kind six after it.
        {.text = "folder alpha beta gamma delta epsilon with photos",
         .names = {"alpha", "beta", "gamma", "delta", "epsilon"},
         .kinds = {"image"},
         .head = 4,
         .holds = true},
        {.text = "folder with alpha beta gamma delta epsilon photos",
         .names = {"alpha", "beta", "gamma", "delta", "epsilon"},
         .kinds = {"image"},
         .head = 4,
         .holds = true},
        {.text = "folder with alpha beta gamma delta epsilon zeta photos",
         .names = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"},
         .kinds = {"folder", "image"},
         .head = 5},
        // Only the first folder word is looked at.
        {.text = "folder report and folder photos", .names = {"report"}, .kinds = {"folder", "image"}},
    };
    for (const Expected& e : cases) expectPlan(parse(e.text, now), e);
}

TEST_F(DescriptionParse, WritesNoTimeForTextWithoutTime) {
    SearchPlan plan = parse("invoice pdf from john", now);
    // The "from" in this text could also open a time phrase, so the case shows that a plain name
    // after it leaves every time field unset.
    EXPECT_FALSE(plan.after || plan.before || plan.coreAfter || plan.coreBefore || plan.timeLabel || plan.dateWords ||
                 plan.recency);
}

// "This morning" must be gone before names are collected, or its words could end up among them;
// the empty names show that it is. expectPlan does not look at the time fields, so these are
// checked separately below.
TEST_F(DescriptionParse, TimePhraseIsCutOutBeforeTheOtherWordsAreRead) {
    SearchPlan plan = parse("the pdf I downloaded this morning", now);
    expectPlan(plan, {.text = "the pdf I downloaded this morning",
                      .names = {},
                      .kinds = {"pdf"},
                      .place = "downloads",
                      .proper = std::vector<std::string>{"i"}});
    EXPECT_TRUE(plan.after);
    EXPECT_TRUE(plan.timeLabel);
}

// Parses must not disturb each other through shared state. The expected plans are made on one
// thread first, and the whole plan is compared as its JSON text, so a difference in any written
// field shows.
TEST_F(DescriptionParse, ParsesOnManyThreadsAlike) {
    const std::vector<std::string> texts = {"holiday folder full of photos from rome and paris",
                                            "写真のファイル",
                                            "我的照片",
                                            "ภาพถ่ายแมว",
                                            "My Photos from Tom's party",
                                            "a pdf that mentions the budget review"};
    std::vector<std::string> expected;
    for (const std::string& text : texts) expected.push_back(parse(text, now).encode().dump());

    // Sized before the threads start and not resized later, because each thread holds a reference
    // to its own element. With no result list shared between threads, no lock is needed.
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> threads;
    for (auto& results : seen)
        threads.emplace_back([&texts, &results] {
            for (int round = 0; round < 50; ++round)
                for (const std::string& text : texts) results.push_back(parse(text, now).encode().dump());
        });
    // Joining comes before reading, as the lists are still being written until then.
    for (std::thread& thread : threads) thread.join();
    // Each thread goes through the texts in order, round after round, so the remainder finds the
    // text again: with six texts, result 7 belongs to text 1.
    for (const auto& results : seen)
        for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], expected[i % texts.size()]);
}

TEST_F(DescriptionParse, HostileTextsGiveAWritablePlan) {
    // The string with a leading null byte is given its length of 12, as building it from the
    // pointer alone would stop at that byte and leave it empty.
    const std::string hostile[] = {
        std::string(5000, '\''),
        "'s 's ''s s' \xe2\x80\x99s",
        std::string("\0\x01\x02 report \x7f", 12),
        "\xcc\x81\xcc\x81 \xe0\xb9\x88 \xe2\x80\x8d",
        "\xed\xa0\x80\xed\xb0\x80 \xc0\xaf \xf4\x90\x80\x80",
        "folder folder folder with with with pdf pdf",
        "that mentions that mentions that mentions",
        "\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 \xe2\x80\xae gpj.exe",
    };
    for (const std::string& text : hostile) {
        SearchPlan plan = parse(text, now);
        // The JSON library throws when it dumps a string that is not valid UTF-8, so this catches
        // broken bytes that got into the plan. The size is printed because the text itself may not
        // be readable.
        EXPECT_NO_THROW(plan.encode().dump()) << text.size();
        if (plan.head) {
            // The head must point at an existing group. A negative head fails as well, since the
            // cast turns it into a very large number.
            EXPECT_LT(static_cast<size_t>(*plan.head), plan.names.size());
        }
    }
    // The words all differ, so it is the limit of eight that shortens the list and not the removal
    // of repeats.
    std::string manyWords;
    for (int i = 0; i < 2000; ++i) manyWords += "word" + std::to_string(i) + " of ";
    EXPECT_EQ(parse(manyWords, now).names.size(), 8u);
}

TEST_F(DescriptionParse, TextThatIsNotUtf8IsRepairedSoThePlanAlwaysWrites) {
    // The broken bytes stand apart from the words, and must neither become names of their own nor
    // cost the plan the words around them.
    SearchPlan plan = parse("Report \xff\xfe draft \xc3", now);
    EXPECT_THAT(firstWords(plan), ElementsAre("report", "draft"));
    ASSERT_TRUE(plan.names_proper);
    EXPECT_NO_THROW(plan.encode().dump());

    // Here the broken byte comes just before a capitalised word, so it could reach the proper
    // names as well as the name groups.
    SearchPlan capital = parse(
        "x \xc3"
        "(Bad",
        now);
    EXPECT_NO_THROW(capital.encode().dump());
}

// A small pack of its own, alone in the packs a parse sees. Its function words are also strong, so
// that one of them is enough for the pack to read a description.
struct FakePack {
    // Held by shared pointer, so copies of a FakePack refer to the same pack, and a field changed
    // through one is seen through the other.
    std::shared_ptr<LanguagePack> pack = std::make_shared<LanguagePack>();

    // The returned function keeps its own share of the pack, so it stays valid after the FakePack
    // is gone. It looks at the pack when called, and so sees fields changed since.
    PackAccess access() const {
        return PackAccess{[shared = pack] { return Languages::Packs{shared}; }};
    }
};

// Builds a new pack on each call, so a test can change its copy without touching another. The word
// list leads to the English rules: "del" becomes "of", "grande" a size and "fotos" a kind, while
// "factura" is not listed and stays a name as written.
FakePack spanish() {
    FakePack fake;
    fake.pack->code = "es";
    fake.pack->functionWords = {"la", "el", "del", "de"};
    fake.pack->strongWords = fake.pack->functionWords;
    fake.pack->otherStopWords = {"archivo"};
    fake.pack->mainWordFirst = true;
    fake.pack->words = {{"del", "of"}, {"de", "of"}, {"grande", "large"}, {"fotos", "photos"}};
    return fake;
}

FakePack german() {
    FakePack fake;
    fake.pack->code = "de";
    fake.pack->functionWords = {"das", "vom", "mein"};
    fake.pack->strongWords = fake.pack->functionWords;
    // Makes capitals useless as a sign of proper names: the plan then has no such list, and "Big"
    // in mid-sentence is read as a size.
    fake.pack->capitalisesNouns = true;
    fake.pack->words = {{"vom", "of"}, {"mein", "my"}};
    return fake;
}

TEST_F(DescriptionParse, ReadsThroughALanguagePack) {
    const FakePack es = spanish();
    const FakePack de = german();
    FakePack esWithoutMainWordFirst = spanish();
    // Turns off one field only, so the same words can show what it does: the head of "fontanero
    // factura" moves from 0 to 1.
    esWithoutMainWordFirst.pack->mainWordFirst = false;

    struct PackCase {
        const FakePack* pack;
        Expected expected;
    };
    const PackCase cases[] = {
        // The mark and the pack's stop words are never name words; the main word comes first.
        {&es, {.text = "la factura del fontanero", .names = {"factura", "fontanero"}, .head = 0}},
        {&es, {.text = "el fontanero factura archivo", .names = {"fontanero", "factura"}, .head = 0}},
        {&esWithoutMainWordFirst, {.text = "el fontanero factura", .names = {"fontanero", "factura"}, .head = 1}},
        {&es,
         {.text = "fotos grande de Madrid",
          .names = {"madrid"},
          .kinds = {"image"},
          .size = "large",
          .proper = std::vector<std::string>{"madrid"}}},
        // Capitals mark every noun, so no proper names and every size word counts.
        {&de,
         {.text = "das Big Video vom Urlaub",
          .names = {"urlaub"},
          .kinds = {"video"},
          .size = "large",
          .proper = std::nullopt}},
        // "my" in the English rewrite is ownership too.
        {&de, {.text = "mein Lebenslauf", .names = {"lebenslauf"}, .mine = true, .proper = std::nullopt}},
    };
    for (const PackCase& c : cases) expectPlan(parse(c.expected.text, now, c.pack->access()), c.expected);

    // Without the pack the same capitals are proper names, and "big" is one of them.
    SearchPlan english = parse("das Big Video vom Urlaub", now, PackAccess{[] { return Languages::Packs{}; }});
    EXPECT_FALSE(english.size);
    EXPECT_THAT(*english.names_proper, ElementsAre("big", "video", "urlaub"));
}

// The packs may change between two parses (a language file saved meanwhile), never within one: the
// pack that rewrote the text also gives the stop words and the word order.
TEST_F(DescriptionParse, OneTakeOfThePacksServesTheWholeParse) {
    // The two packs differ only in the stop words and the word order. If parse took the packs
    // again halfway, "archivo" would become a third name or the head would leave the first one.
    const FakePack before = spanish();
    FakePack after = spanish();
    after.pack->otherStopWords.clear();
    after.pack->mainWordFirst = false;
    int takes = 0;
    // The first take gives the one pack and any later take the other. The count is checked as
    // well, because a second take might happen to leave the plan unchanged.
    const PackAccess changing{[&] { return Languages::Packs{++takes == 1 ? before.pack : after.pack}; }};

    expectPlan(parse("el fontanero factura archivo", now, changing),
               {.text = "el fontanero factura archivo", .names = {"fontanero", "factura"}, .head = 0});
    EXPECT_EQ(takes, 1);
}

// The tokens and wordEnglish run in parallel: the entry at an index is the English of the token at
// that index, here "oma" and "grandma". The english field holds the whole sentence.
Translator::Result dutchHolidayPhotos() {
    return Translator::Result{
        .language = "nl",
        .english = "holiday photos of grandma",
        .tokens = {"vakantie", "foto's", "van", "oma"},
        .wordEnglish = {"holiday", "photos", "of", "grandma"},
    };
}

// The English decides what a word is and the user's token supplies the name. "Foto's" is a kind
// through "photos" and "van" drops out through "of". The "of" makes "holiday" the head word, which
// leads back to "vakantie", group 0.
TEST_F(DescriptionParse, TranslationPathTakesNamesFromTheUsersOwnWords) {
    SearchPlan plan = parse("vakantie foto's van oma", dutchHolidayPhotos(), now);
    EXPECT_THAT(plan.names, ElementsAre(variants("vakantie"), variants("oma")));
    EXPECT_THAT(plan.kinds, ElementsAre("image"));
    EXPECT_EQ(plan.head, 0);
    ASSERT_TRUE(plan.names_proper);
    EXPECT_THAT(*plan.names_proper, IsEmpty());
}

TEST_F(DescriptionParse, TranslationPathEdgeCases) {
    struct Case {
        const char* what;
        Translator::Result result;
        // Lists whole groups and not first words, since a token outside ASCII must stand alone
        // while an ASCII token gets its variants: "blåbær" is one word, "oppskrift" a group.
        std::vector<std::vector<std::string>> names;
        std::optional<int64_t> head;
    };
    // The head word is looked up in the word English by exact form: "report" matches neither
    // "taxes" nor "reports", so the last group, 1, is used. If it occurs twice the later token
    // wins, so "report for report" gives 1 for "rapporten". Case is ignored, as "Invoice" still
    // matches.
    const Case cases[] = {
        {"tokens past the end of the word English are not read",
         {.language = "no",
          .english = "invoice plumber",
          .tokens = {"faktura", "rorlegger", "oslo"},
          .wordEnglish = {"invoice", "plumber"}},
         {variants("faktura"), variants("rorlegger")},
         1},
        {"a token whose English normalises to nothing is a name",
         {.language = "xx", .english = "invoice", .tokens = {"faktura", "xyz"}, .wordEnglish = {"invoice", "?!"}},
         {variants("faktura"), variants("xyz")},
         0},
        {"particles are skipped whatever their English",
         {.language = "xx",
          .english = "photo of cat",
          .tokens = {"猫", "の", "写真"},
          .wordEnglish = {"cat", "cat", "photo"}},
         {{"猫"}},
         std::nullopt},
        {"a token outside ASCII is a group of its own",
         {.language = "xx",
          .english = "blueberry jam recipe",
          .tokens = {"blåbær", "syltetøy", "oppskrift"},
          .wordEnglish = {"blueberry", "jam", "recipe"}},
         {{"blåbær"}, {"syltetøy"}, variants("oppskrift")},
         2},
        {"without the English head word among the tokens the head is the last group",
         {.language = "xx",
          .english = "tax report",
          .tokens = {"skatt", "rapport"},
          .wordEnglish = {"taxes", "reports"}},
         {variants("skatt"), variants("rapport")},
         1},
        {"a later token with the head word moves the head",
         {.language = "xx",
          .english = "report for report",
          .tokens = {"rapport", "til", "rapporten"},
          .wordEnglish = {"report", "for", "report"}},
         {variants("rapport"), variants("rapporten")},
         1},
        {"a token whose English holds a word that is no rule word is a name, and may hold the head word",
         {.language = "xx",
          .english = "invoice of the plumber",
          .tokens = {"faktura", "rorleggeren"},
          .wordEnglish = {"Invoice", "the plumber"}},
         {variants("faktura"), variants("rorleggeren")},
         0},
        {"one name token has no head",
         {.language = "xx", .english = "the report", .tokens = {"het", "rapport"}, .wordEnglish = {"the", "report"}},
         {variants("rapport")},
         std::nullopt},
        {"a token that is not UTF-8 is repaired",
         {.language = "xx", .english = "report", .tokens = {"rap\xffport"}, .wordEnglish = {"report"}},
         {{"rap\uFFFDport"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The text is empty, so names can come only from the translation result.
        SearchPlan plan = parse("", c.result, now);
        EXPECT_EQ(plan.names, c.names) << c.what;
        EXPECT_EQ(plan.head, c.head) << c.what;
        EXPECT_THAT(plan.names_proper, ::testing::Optional(IsEmpty())) << c.what;
        EXPECT_NO_THROW(plan.encode().dump()) << c.what;
    }

    // Ten tokens whose English is no rule word would all be names, so this shows that the limit of
    // eight holds on the translation path too.
    Translator::Result nine{.language = "xx", .english = "a b c d e f g h i", .tokens = {}, .wordEnglish = {}};
    for (int i = 0; i < 10; ++i) {
        nine.tokens.push_back("word" + std::string(1, static_cast<char>('a' + i)));
        nine.wordEnglish.push_back("thing" + std::string(1, static_cast<char>('a' + i)));
    }
    EXPECT_EQ(parse("", nine, now).names.size(), 8u);
}

// Without a translation the path must give the very plan of the plain parse, proper names and
// folder handling included, and an empty text must work as well.
TEST_F(DescriptionParse, TranslationPathWithoutATranslationIsThePlainParse) {
    for (const char* text : {"My Photos from Tom's party", "folder full of photos", ""}) {
        SearchPlan plain = parse(text, now);
        SearchPlan viaPath = parse(text, std::nullopt, now);
        EXPECT_EQ(viaPath.encode().dump(), plain.encode().dump()) << text;
    }
}

}  // namespace
}  // namespace zarvo::DescriptionParser
