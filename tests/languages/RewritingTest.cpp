#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "languages/Languages.h"
#include "languages/Rewriting.h"
#include "support/FakeLanguageRecognizer.h"

namespace zarvo::Languages {
namespace {

// The language mark of a code followed by the words.
std::string marked(const std::string& code, const std::string& words) { return " \x01" + code + " " + words + " "; }

std::string padded(const std::string& text) { return " " + text + " "; }

// Preferred languages settle ties, so none are set here.
class Rewriting : public ::testing::Test {
    test::ScopedPreferredLanguages preferred_;
};

TEST_F(Rewriting, DescriptionsIntoEnglishWithTheMark) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Longest phrase first, then words; unknown words stay.
        {"la factura del fontanero de la semana pasada", marked("es", "la factura of fontanero last week")},
        {"les photos de noel de l'annee derniere", marked("fr", "les photos of christmas last year")},
        {"mein lebenslauf von vor zwei wochen", marked("de", "my lebenslauf of two weeks ago")},
        {"la ricevuta di tre giorni fa", marked("it", "la ricevuta of three days ago")},
        // Digits are numbers, and only the first "ago" expression is rewritten.
        {"hace 3 dias y hace 2 semanas", marked("es", "3 days ago y hace 2 semanas")},
        {"hace tres dias", marked("es", "three days ago")},
        // The two occurrences of "hier" share a blank, so only the first is a phrase.
        {"les photos d'hier hier", marked("fr", "les photos d yesterday hier")},
        {"il y a deux semaines", marked("fr", "two weeks ago")},
        {"d'il y a deux semaines", marked("fr", "d two weeks ago")},
        // An apostrophe that does not follow a space and an elided word stays.
        {"les photos d'aujourd'hui", marked("fr", "les photos d today")},
        {"ha dois dias", marked("pt", "two days ago")},
        {"fotos de dois dias atras", marked("pt", "photos of two days ago")},
        {"fotos de segunda feira", marked("pt", "photos of monday feira")},
        {"di quest'anno", marked("it", "this year")},
        {"mein bildschirmfoto von heute morgen", marked("de", "my screenshot of today")},
        {"die rechnung vom letzten monat", marked("de", "die rechnung last month")},
        // Several English words for one.
        {"fotos de mayo", marked("es", "photos of in may")},
        {"la foto mas grande", marked("es", "la photo biggest")},
        {"la foto grande", marked("es", "la photo big")},
        // English, and nothing at all, come back as they are.
        {"the pdf i downloaded this morning", padded("the pdf i downloaded this morning")},
        {"", "  "},
    };
    for (const Case& c : cases) EXPECT_EQ(toEnglish(padded(c.text), builtIn()), c.expected) << c.text;
}

// A language file may give a word no English: the word goes, and no double blank is left behind.
TEST_F(Rewriting, AWordWithoutEnglishLeavesNoGap) {
    auto dutch = std::make_shared<LanguagePack>();
    dutch->code = "nl";
    dutch->functionWords = {"de", "het", "van", "mijn", "een"};
    dutch->strongWords = {"mijn"};
    dutch->words = {{"het", ""}, {"foto", "photo"}, {"mijn", "my"}, {"van", "of"}};
    const Packs packs{dutch};
    EXPECT_EQ(toEnglish(padded("mijn foto van het strand"), packs), marked("nl", "my photo of strand"));
    EXPECT_EQ(toEnglish(padded("het mijn foto het"), packs), marked("nl", "my photo"));
}

TEST_F(Rewriting, ActivePackComesFromTheMarkOnly) {
    const std::string french = toEnglish(padded("les photos de noel"), builtIn());
    EXPECT_EQ(active(french, builtIn()).get(), &Languages::french());
    EXPECT_EQ(active(padded("les photos de noel"), builtIn()), nullptr);
    // A mark is the whole code between blanks.
    EXPECT_EQ(active(" \x01"
                     "frx photos ",
                     builtIn()),
              nullptr);
    EXPECT_EQ(active(french, Packs{}), nullptr);
}

TEST(RewritingParts, ElisionsSplitOnlyAfterASpace) {
    const LanguagePack& french = Languages::french();
    EXPECT_EQ(splitElisions(" l'annee aujourd'hui ", french), " l annee aujourd'hui ");
    EXPECT_EQ(splitElisions(" jusqu'a lorsqu'il ", french), " jusqu a lorsqu il ");
    // The apostrophe a match turns into a blank starts no second match.
    EXPECT_EQ(splitElisions(" l'l'x ", french), " l l'x ");
    EXPECT_EQ(splitElisions(" l'annee ", Languages::spanish()), " l'annee ");
}

TEST(RewritingParts, AgoNeedsAUnit) {
    LanguagePack pack;
    pack.code = "xx";
    pack.agoBefore = {"ago"};
    pack.numbers = {{"two", "two"}};
    EXPECT_EQ(translateAgo(" ago two days ", pack), " ago two days ");
    EXPECT_EQ(translateAgo(" ago 2  ", pack), " ago 2  ");
}

// Entries of a user's language file are matched and written as plain text: pattern characters
// match only themselves, and a "$1" in the English stays as it is.
TEST(RewritingParts, EntriesAreLiteralText) {
    LanguagePack pack;
    pack.code = "xx";
    pack.elisions = {"l.", "(a"};
    pack.agoBefore = {"a.o", "b|c"};
    pack.agoAfter = {"f+"};
    pack.numbers = {{"(", "$1"}, {"n*", "\\1"}};
    pack.units = {{"d+", "$0 days"}, {"w[", "weeks"}};

    EXPECT_EQ(splitElisions(" l.'x lx'y (a'z ", pack), " l. x lx'y (a z ");
    EXPECT_EQ(translateAgo(" a.o ( d+ ", pack), " $1 $0 days ago ");
    EXPECT_EQ(translateAgo(" b|c n* w[ ", pack), " \\1 weeks ago ");
    EXPECT_EQ(translateAgo(" 12 w[ f+ ", pack), " 12 weeks ago ");
    for (const char* untouched : {" axo ( d+ ", " b ( d+ ", " a.o ( ddd ", " 12 w[ fff ", " a.o nnn d+ "})
        EXPECT_EQ(translateAgo(untouched, pack), untouched);
}

}  // namespace
}  // namespace zarvo::Languages
