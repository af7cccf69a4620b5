/*
 * Checks how a text is matched to a language pack: rank scores one pack against a text or rejects
 * it, and detect compares the ranks of the packs it is given and returns the best, or null for
 * English. Equal ranks go to the installed recognizer, then to LANGUAGE and LANG, then to the
 * earlier pack. Recognizer and preferences reach detect as surrounding state, not as arguments, so
 * the scoped objects in the tests must be alive when it is called.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "languages/Detection.h"
#include "languages/Languages.h"
#include "support/FakeLanguageRecognizer.h"
#include "support/TestSupport.h"

namespace zarvo::Languages {
namespace {

// Gives the first and last word a space on both sides, like the words between them; an empty text
// becomes two spaces.
std::string padded(const std::string& text) { return " " + text + " "; }

// Returns a reference to the built-in pack, not a copy. An unknown code throws, so a typing error
// in a table fails the test.
const LanguagePack& pack(const std::string& code) {
    for (const auto& p : builtIn())
        if (p->code == code) return *p;
    throw std::invalid_argument(code);
}

// Preferred languages settle ties, so each test sets its own.
class Detection : public ::testing::Test {
    test::ScopedPreferredLanguages preferred_;
};

TEST_F(Detection, RanksOfEachPack) {
    struct Case {
        std::string text;
        std::string code;
        std::optional<int> rank;  // none: rejected
    };
    // Texts repeated under several codes show what detect has to compare: the fontanero sentence
    // ranks 20 in Spanish against 7 in French and Italian, while Portuguese and German reject it.
    const std::vector<Case> cases = {
        // Two Spanish function words, but four English words against them.
        {"the photos from the beach de la playa", "es", std::nullopt},
        // A single-word phrase and no function word.
        {"hier", "fr", std::nullopt},
        // A function word that is also strong counts twice.
        {"mis", "es", 5},
        {"documentos de mi casa", "es", 10},
        {"documentos de mi casa", "pt", 7},
        {"documentos de mi casa", "fr", std::nullopt},
        {"la factura del fontanero de la semana pasada", "es", 20},
        {"la factura del fontanero de la semana pasada", "fr", 7},
        {"la factura del fontanero de la semana pasada", "it", 7},
        {"la factura del fontanero de la semana pasada", "pt", std::nullopt},
        {"la factura del fontanero de la semana pasada", "de", std::nullopt},
        {"foto del mare", "es", 6},
        {"foto del mare", "it", 6},
        // A translated word that equals its English is no evidence.
        {"video", "es", std::nullopt},
        // An "ago" expression gives two points.
        {"hace tres dias", "es", 4},
        // Elisions are split before counting: "l" and "d" are French function words.
        {"l'annee d'hier", "fr", 6},
    };
    for (const Case& c : cases) EXPECT_EQ(rank(padded(c.text), pack(c.code)), c.rank) << c.text << " / " << c.code;
}

TEST_F(Detection, ReadingPack) {
    struct Case {
        std::string text;
        std::optional<std::string> code;  // none: English
    };
    const std::vector<Case> cases = {
        {"the photos from the beach de la playa", std::nullopt},
        {"hier", std::nullopt},
        {"video", std::nullopt},
        {"the pdf i downloaded this morning", std::nullopt},
        {"photos from last summer", std::nullopt},
        {"", std::nullopt},
        {"mis", "es"},
        {"documentos de mi casa", "es"},
        {"la factura del fontanero de la semana pasada", "es"},
        {"les photos de noel de l'annee derniere", "fr"},
        {"ha dois dias", "pt"},
        {"la ricevuta di tre giorni fa", "it"},
        {"mein lebenslauf von vor zwei wochen", "de"},
        // Equal ranks, no recognizer and no preferred language: the earlier pack.
        {"foto del mare", "es"},
    };
    for (const Case& c : cases) {
        auto found = detect(padded(c.text), builtIn());
        EXPECT_EQ(found ? std::optional<std::string>(found->code) : std::nullopt, c.code) << c.text;
    }
}

TEST_F(Detection, TiesGoToTheRecognizerThenThePreferredLanguages) {
    struct Case {
        std::string what;
        std::vector<LanguageRecognizer::Hypothesis> guesses;
        std::optional<std::string> preferred;  // LANGUAGE
        std::optional<std::string> lang;  // LANG
        std::string code;
    };
    // A guess of 0.6 is enough to decide and one of 0.5 is not. Where neither guess nor preference
    // helps, "es" is expected because it stands before "it" in builtIn(). In "en_GB:it" English is
    // not among the tied packs, so the second entry decides.
    const std::vector<Case> cases = {
        {"a sure guess", {{"it", 0.8}, {"es", 0.2}}, std::nullopt, std::nullopt, "it"},
        {"a sure guess beats the preferred language", {{"it", 0.8}}, "es", std::nullopt, "it"},
        {"an unsure guess leaves it to the preferred language", {{"it", 0.5}}, "es_ES", std::nullopt, "es"},
        {"an unsure guess and no preferred language", {{"it", 0.5}}, std::nullopt, std::nullopt, "es"},
        {"the first of equal guesses", {{"it", 0.6}, {"es", 0.6}}, std::nullopt, std::nullopt, "it"},
        {"a guess outside the tied packs", {{"fr", 0.9}}, std::nullopt, std::nullopt, "es"},
        {"no guess, preferred it-IT", {}, "it_IT", std::nullopt, "it"},
        {"no guess, a later preferred language", {}, "en_GB:it", std::nullopt, "it"},
        {"no guess, preferred from LANG", {}, std::nullopt, "it_IT.UTF-8", "it"},
        {"the C locale names no language", {}, "C", "C", "es"},
    };
    for (const Case& c : cases) {
        // Locals are destroyed in reverse order, so the scope ends before the fake it points to,
        // and each round starts with an empty request list.
        test::FakeLanguageRecognizer fake(c.guesses);
        test::ScopedLanguageRecognizer scope(&fake);
        test::ScopedEnv language("LANGUAGE", c.preferred), lang("LANG", c.lang);
        auto found = detect(padded("foto del mare"), builtIn());
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->code, c.code) << c.what;
        ASSERT_EQ(fake.requests().size(), 1u) << c.what;
        // The request names just the tied packs, in pack order, and asks for as many hypotheses as
        // there are ties.
        EXPECT_EQ(fake.requests()[0].allowed, (std::vector<std::string>{"es", "it"})) << c.what;
        EXPECT_EQ(fake.requests()[0].maximum, 2u) << c.what;
    }
}

TEST_F(Detection, TheRecognizerIsAskedOnlyOnTiesAndNeverSeesTheMarkCharacter) {
    test::FakeLanguageRecognizer fake({{"it", 0.9}});
    test::ScopedLanguageRecognizer scope(&fake);
    // Spanish ranks 10 and Portuguese 7 here, so there is no tie to settle.
    EXPECT_EQ(detect(padded("documentos de mi casa"), builtIn())->code, "es");
    EXPECT_TRUE(fake.requests().empty());

    // The hex escape ends before "x", which is no hex digit. That one character is dropped from
    // the request, while the letters after it stay.
    EXPECT_EQ(detect(" \x01xx foto del mare ", builtIn())->code, "it");
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].text, " xx foto del mare ");
}

TEST_F(Detection, OnlyThePacksGivenAreScored) {
    EXPECT_EQ(detect(padded("mis"), Packs{}), nullptr);
    // The indexes rely on the order es, fr, pt, it, de. With Italian first, the tie of 6 to 6 goes
    // the other way than with the full list.
    Packs italianFirst = {builtIn()[3], builtIn()[0]};
    EXPECT_EQ(detect(padded("foto del mare"), italianFirst)->code, "it");
}

}  // namespace
}  // namespace zarvo::Languages
