/*
 * Runs a Translator against a fake service and a fake language recognizer, so that each test
 * decides which languages are installed and what a text is taken for. A text goes through
 * prepared(), which waits for the translation and returns it, or, once told to answer at once,
 * returns nothing and lets a translationReady notice follow. The notices are gathered while the
 * main queue runs on the test's own thread, so a test that expects one has to call readyFor before
 * looking at the cache. Finished texts and failures are both remembered, and the fake's records of
 * calls show when the service was left alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "languages/Translator.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "support/FakeLanguageRecognizer.h"
#include "support/FakeTranslationService.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Availability = TranslationService::Availability;
using Hypotheses = std::vector<LanguageRecognizer::Hypothesis>;
using namespace std::chrono_literals;

// A service with Dutch and Japanese installed and Swedish and Danish downloadable, a recognizer that
// says Dutch, and a record of the ready notices.
class Translation : public ::testing::Test {
protected:
    Translation() {
        MainQueue::shared();  // this thread is the main thread
        service_->languages = {{"nl", Availability::installed},
                               {"ja", Availability::installed},
                               {"sv", Availability::supported},
                               {"da", Availability::supported}};
        // Both the whole text and its single words need an entry, because a result carries the
        // English sentence and a word-by-word list beside it.
        service_->english = {{"vakantie foto's strand", "Holiday photos beach"},
                             {"vakantie", "Holiday"},
                             {"foto's", "photos"},
                             {"strand", "beach"}};
        token_ = NotificationCenter::shared().addObserver(
            NotificationName::translationReady,
            [this](const std::any& object) { ready_.push_back(std::any_cast<std::string>(object)); });
    }
    // The observer captures this fixture and the notification center is shared by the whole
    // process, so without the removal a later notice would call into a destroyed object.
    ~Translation() override { NotificationCenter::shared().removeObserver(token_); }

    // Runs the main queue until a notice for the text arrives or the time passes.
    bool readyFor(const std::string& text, Duration timeout = 5s) {
        // Notices are never cleared during a test, so a text that was announced earlier satisfies
        // this at once.
        return MainQueue::shared().runUntil(
            [&] { return std::find(ready_.begin(), ready_.end(), text) != ready_.end(); }, timeout);
    }
    // The condition is never true, so the queue runs for the full time. This gives an unwanted
    // notice the chance to show up before a test claims there was none.
    void settle(Duration time) {
        MainQueue::shared().runUntil([] { return false; }, time);
    }

    std::shared_ptr<test::FakeTranslationService> service_ = std::make_shared<test::FakeTranslationService>();
    test::FakeLanguageRecognizer recognizer_{Hypotheses{{"nl", 0.9}}};
    // Holds a pointer to recognizer_ and so must be declared after it: members are destroyed in
    // reverse, which takes the recognizer out of use before it is gone.
    test::ScopedLanguageRecognizer installed_{&recognizer_};
    test::ScopedPreferredLanguages preferred_;
    // Unset for every test, since a value in the environment of the test run would make the tests
    // that answer at once wait instead.
    test::ScopedEnv wait_{"TOVRICK_TRANSLATE_WAIT", std::nullopt};
    Translator translator_{service_, {400ms, 2s}};
    std::vector<std::string> ready_;
    NotificationCenter::Token token_ = 0;
};

// A guess in Latin script needs a confidence of at least 0.8 and a text of two words: 0.8 passes,
// 0.79 does not, and a single word fails even at 0.99. One English word such as "the" or "file" is
// enough to turn the text down. The highest guess counts wherever it is listed, and in the tie at
// 0.85 the first one, sv, is expected.
TEST_F(Translation, WhichTextsAreTranslatedAndFromWhat) {
    struct Case {
        std::string text;
        Hypotheses guesses;
        std::optional<std::string> language;
    };
    const std::vector<Case> cases = {
        {"vakantie foto's", {{"nl", 0.9}}, "nl"},
        {"vakantie foto's", {{"nl", 0.8}}, "nl"},
        {"vakantie foto's", {{"nl", 0.79}}, std::nullopt},
        {"vakantie", {{"nl", 0.99}}, std::nullopt},
        {"vakantie foto's van the strand", {{"nl", 0.95}}, std::nullopt},
        {"vakantie file foto's", {{"nl", 0.95}}, std::nullopt},
        // Other scripts need neither a firm guess nor two words.
        {"\u4f11\u6687\u306e\u5199\u771f", {{"ja", 0.3}}, "ja"},
        {"\u0444\u043e\u0442\u043e", {{"ru", 0.2}}, "ru"},
        {"vakantie foto's", {{"sv", 0.2}, {"nl", 0.9}, {"da", 0.3}}, "nl"},
        {"vakantie foto's", {{"sv", 0.85}, {"nl", 0.85}}, "sv"},
        {"vakantie foto's", {{"en", 0.9}, {"nl", 0.1}}, std::nullopt},
        {"vakantie foto's", {{"und", 1.0}}, std::nullopt},
        {"vakantie foto's", {}, std::nullopt},
        // A pack reads these, or they are English.
        {"las fotos de mi viaje", {{"nl", 0.99}}, std::nullopt},
        {"the pdf from yesterday", {{"nl", 0.99}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Stands in for the fixture's recognizer during one case only; the scoped object below
        // puts the former one back at the end of each turn.
        test::FakeLanguageRecognizer recognizer(c.guesses);
        test::ScopedLanguageRecognizer installed(&recognizer);
        EXPECT_EQ(translator_.sourceLanguage(c.text), c.language) << c.text;
    }
    // The fixture's recognizer is in use again and calls this text Dutch at 0.9, which passed
    // above, so only the absent service can account for the empty answer.
    service_->present = false;
    EXPECT_EQ(translator_.sourceLanguage("vakantie foto's"), std::nullopt);
}

// Blank texts are dropped before the recognizer is consulted, not merely before the service is.
TEST_F(Translation, EmptyTextsStartNothing) {
    for (const char* text : {"", "   ", " \t "}) EXPECT_EQ(translator_.prepared(text), std::nullopt);
    EXPECT_THAT(recognizer_.requests(), IsEmpty());
    EXPECT_THAT(service_->availabilityAsked(), IsEmpty());
}

// Blanks and tabs around the text are cut before it is translated and before it is looked up, so
// both calls share one cache entry and the service sees a single text. The English words come back
// in lower case ("Holiday" as "holiday"), while the sentence keeps its capitals.
TEST_F(Translation, AWaitingCallerGetsTheTranslationAndLaterCallsTheCache) {
    const Translator::Result expected{
        "nl", "Holiday photos beach", {"vakantie", "foto's", "strand"}, {"holiday", "photos", "beach"}};
    EXPECT_EQ(translator_.prepared("  vakantie foto's strand\t"), expected);
    EXPECT_EQ(translator_.prepared("vakantie foto's strand"), expected);
    EXPECT_THAT(service_->translated(), ElementsAre("vakantie foto's strand"));
    EXPECT_THAT(service_->sessionsMade(), ElementsAre("nl"));
    EXPECT_THAT(ready_, IsEmpty());
}

TEST_F(Translation, AtOnceTheTranslationIsAnnouncedAndThenCached) {
    translator_.setAnswersAtOnce(true);
    EXPECT_EQ(translator_.prepared(" vakantie foto's strand "), std::nullopt);
    ASSERT_TRUE(readyFor("vakantie foto's strand"));
    ASSERT_TRUE(translator_.prepared("vakantie foto's strand"));
    EXPECT_EQ(translator_.prepared("vakantie foto's strand")->english, "Holiday photos beach");
    EXPECT_THAT(service_->translated(), ElementsAre("vakantie foto's strand"));
}

TEST_F(Translation, ANewerTextReplacesOneThatIsStillWaiting) {
    translator_.setAnswersAtOnce(true);
    EXPECT_EQ(translator_.prepared("vakantie foto's"), std::nullopt);
    EXPECT_EQ(translator_.prepared("vakantie foto's"), std::nullopt);  // already pending: not started twice
    EXPECT_EQ(translator_.prepared("vakantie foto's strand"), std::nullopt);
    ASSERT_TRUE(readyFor("vakantie foto's strand"));
    // Time for the replaced text to be announced after all, which the exact list below would then
    // show.
    settle(300ms);
    EXPECT_THAT(ready_, ElementsAre("vakantie foto's strand"));
    EXPECT_THAT(service_->translated(), ElementsAre("vakantie foto's strand"));
    // The replaced text is new again, so asking for it starts a translation.
    EXPECT_EQ(translator_.prepared("vakantie foto's"), std::nullopt);
    EXPECT_TRUE(readyFor("vakantie foto's"));
}

TEST_F(Translation, TheWaitingSwitchMakesTheApplicationWaitToo) {
    translator_.setAnswersAtOnce(true);
    // Overrides the fixture's unset variable until the end of the test, and wins over
    // setAnswersAtOnce.
    test::ScopedEnv wait("TOVRICK_TRANSLATE_WAIT", "1");
    EXPECT_TRUE(translator_.prepared("vakantie foto's strand"));
}

TEST_F(Translation, LanguagesToDownloadAreListedAndTheirTextsNotTriedAgain) {
    // Each call brings its own recognizer, which says the given language at 0.9 and is taken out
    // again when the call returns.
    auto ask = [&](const std::string& language, const std::string& text) {
        test::FakeLanguageRecognizer recognizer(Hypotheses{{language, 0.9}});
        test::ScopedLanguageRecognizer installed(&recognizer);
        return translator_.prepared(text);
    };
    EXPECT_EQ(ask("sv", "semester bilder"), std::nullopt);
    EXPECT_THAT(translator_.missing(), ElementsAre("sv"));
    EXPECT_EQ(ask("da", "ferie billeder"), std::nullopt);
    EXPECT_EQ(ask("sv", "semester bilder strand"), std::nullopt);
    // The list is in alphabetical order, not in the order of asking, and a second Swedish text
    // adds no second entry.
    EXPECT_THAT(translator_.missing(), ElementsAre("da", "sv"));
    // An unchanged count shows that the repeated text was answered from memory, without asking the
    // service about the language again.
    const size_t asked = service_->availabilityAsked().size();
    EXPECT_EQ(ask("sv", "semester bilder"), std::nullopt);
    EXPECT_EQ(service_->availabilityAsked().size(), asked);
}

TEST_F(Translation, EveryFailureGivesNothingAndIsNotTriedAgain) {
    struct Case {
        const char* name;
        void (*breakIt)(test::FakeTranslationService&);
    };
    const std::vector<Case> cases = {
        {"the whole text", [](test::FakeTranslationService& s) { s.failWhole = true; }},
        {"the words", [](test::FakeTranslationService& s) { s.failWords = true; }},
        {"a word short", [](test::FakeTranslationService& s) { s.dropAWord = true; }},
        {"unsupported", [](test::FakeTranslationService& s) { s.languages["nl"] = Availability::unsupported; }},
    };
    // Every case gets a fresh service and translator, because a failure is remembered by text and
    // all cases use the same one.
    for (const Case& c : cases) {
        auto service = std::make_shared<test::FakeTranslationService>();
        service->languages = {{"nl", Availability::installed}};
        c.breakIt(*service);
        Translator translator(service, {10ms, 2s});
        EXPECT_EQ(translator.prepared("vakantie foto's strand"), std::nullopt) << c.name;
        const size_t asked = service->availabilityAsked().size();
        EXPECT_EQ(translator.prepared("vakantie foto's strand"), std::nullopt) << c.name;
        EXPECT_EQ(service->availabilityAsked().size(), asked) << c.name;
    }
}

// The bound is 500 texts. The 501st takes the cache over it and everything is dropped, the new
// entry included, so even the caller who waited gets nothing. Text 1 then has to be translated a
// second time, which makes 502.
TEST_F(Translation, TheCacheIsEmptiedWholeWhenItOutgrowsItsBound) {
    auto text = [](int n) { return "vakantie foto's " + std::to_string(n); };
    for (int n = 1; n <= 500; ++n) ASSERT_TRUE(translator_.prepared(text(n))) << n;
    EXPECT_EQ(translator_.prepared(text(501)), std::nullopt);  // recorded, then emptied with the rest
    EXPECT_EQ(service_->translated().size(), 501u);
    EXPECT_TRUE(translator_.prepared(text(1)));
    EXPECT_EQ(service_->translated().size(), 502u);
}

TEST_F(Translation, AWaitEndsInTimeAndALateResultIsKept) {
    Translator translator(service_, {10ms, 100ms});
    // The service keeps its answer back until release(), so the wait of 100 ms is sure to run out.
    // The 2 s allowed below leave room for a slow machine.
    service_->hold();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(translator.prepared("vakantie foto's strand"), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    service_->release();
    ASSERT_TRUE(test::eventually([&] { return translator.holds("vakantie foto's strand"); }, 30s));
    EXPECT_TRUE(translator.prepared("vakantie foto's strand"));
    // Still one translation: the late result went into the cache and the last call was served from
    // it.
    EXPECT_EQ(service_->translated().size(), 1u);
}

// Words are paired by position. "van" and "de" fall away as function words, and "foto" because
// both sides are equal. "factuur" stands at positions 0 and 5, and the later one decides, so its
// partner is "bill" in lower case and not "invoice".
TEST(TranslatorPairs, TokensGetTheirContentWords) {
    const Translator::Result result{"nl",
                                    "invoice of the plumber",
                                    {"factuur", "van", "de", "loodgieter", "foto", "factuur"},
                                    {"invoice", "of", "the", "plumber", "foto", "Bill"}};
    const auto pairs = Translator::pairs(result);
    EXPECT_EQ(pairs, (Languages::WordPartners{{"factuur", {"bill"}}, {"loodgieter", {"plumber"}}}));
    // Positions beyond the shorter list are not read.
    EXPECT_TRUE(Translator::pairs({"nl", "", {"factuur"}, {}}).empty());
}

}  // namespace
}  // namespace zarvo
