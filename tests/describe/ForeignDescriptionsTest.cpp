// Descriptions in the languages of the built-in packs read as their English counterparts: the same
// kinds, place, size, recency, ownership and time window, with the language's own words as names.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ForeignDescriptions.h"
#include "describe/DescriptionParser.h"
#include "platform/Calendar.h"
#include "support/FakeLanguageRecognizer.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

// Reduces each name group to its first word so that a plan can be compared with a flat list:
// {{"invoice", "invoices"}, {"plumber", "plumbers"}} becomes {"invoice", "plumber"}.
std::vector<std::string> firstWords(const SearchPlan& plan) {
    std::vector<std::string> words;
    // An empty group has no front() to read, so it becomes an empty string. It still takes its
    // place in the list and shows up as a mismatch instead of vanishing.
    for (const auto& group : plan.names) words.push_back(group.empty() ? "" : group.front());
    return words;
}

// A row carries no expected plan: the reading of its English side is what the other side has to
// match.
struct Twin {
    const char* description;
    const char* english;
};

// Plural, feminine and inflected forms of the packs' rule words and phrases read as the rule they
// stand for, and leave no piece of themselves behind as a name word.
void expectReadAsTheirTwins(const std::vector<Twin>& twins) {
    test::TempHome home;
    test::ScopedPreferredLanguages preferred;
    // Phrases such as "de ayer" or "last month" turn into times through the calendar, so zone and
    // region are fixed before the first parse and stay fixed until the function returns.
    // foreignNow is noon only in the Berlin zone.
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB", std::string("GB"));
    for (const Twin& twin : twins) {
        SCOPED_TRACE(twin.description);
        const SearchPlan plan = DescriptionParser::parse(twin.description, test::foreignNow);
        // Both sides are read at the same instant, otherwise their time bounds would differ by the
        // time between two readings.
        const SearchPlan english = DescriptionParser::parse(twin.english, test::foreignNow);
        // The whole list is compared, in order, so a leftover such as "cálculo" from "hojas de
        // cálculo" would appear as an extra name and fail the row.
        EXPECT_EQ(firstWords(plan), firstWords(english));
        EXPECT_EQ(plan.kinds, english.kinds);
        EXPECT_EQ(plan.size, english.size);
        EXPECT_EQ(plan.recency, english.recency);
        // The bounds are compared exactly, without tolerance. Two absent bounds are equal as well,
        // which is what rows without a time phrase expect.
        EXPECT_EQ(plan.after, english.after);
        EXPECT_EQ(plan.before, english.before);
        EXPECT_EQ(plan.timeLabel, english.timeLabel);
    }
}

// Adjectives vary in gender and number (nueva, nuevos, nuevas), and "hojas de cálculo" has to be
// taken as one phrase for a single kind.
TEST(RuleWordForms, Spanish) {
    expectReadAsTheirTwins({
        {"hojas de cálculo más recientes", "latest spreadsheets"},
        {"los vídeos más grandes", "the biggest videos"},
        {"la foto más nueva", "the newest photo"},
        {"los documentos más nuevos", "the newest documents"},
        {"las presentaciones más nuevas", "the newest presentations"},
        {"las fotos grandes", "the big photos"},
        {"mis vídeos enormes", "my huge videos"},
        {"las fotos pequeñas", "the small photos"},
        {"los vídeos pequeños", "the small videos"},
        {"las últimas fotos", "the latest photos"},
        {"los últimos vídeos", "the latest videos"},
        {"las presentaciones viejas", "the old presentations"},
    });
}

// The superlative repeats the article after the noun, as in "les vidéos les plus grandes", so the
// second "les" and "plus" must be used up along with the adjective.
TEST(RuleWordForms, French) {
    expectReadAsTheirTwins({
        {"les vidéos les plus grandes", "the biggest videos"},
        {"les documents les plus grands", "the biggest documents"},
        {"les photos les plus récentes", "the latest photos"},
        {"les documents les plus récents", "the latest documents"},
        {"la vidéo la plus grosse", "the biggest video"},
        {"les vidéos les plus grosses", "the biggest videos"},
        {"les documents les plus gros", "the biggest documents"},
        {"les grandes photos", "the big photos"},
        {"les petites vidéos", "the small videos"},
        {"les photos énormes", "the huge photos"},
        {"les nouvelles photos", "the new photos"},
        {"les anciennes vidéos", "the old videos"},
    });
}

// Several phrases share one meaning here: "capturas de tela", "capturas de ecrã" and "prints de
// tela" must all read as "screenshots". The rows with "ontem" and "mês passado" compare time
// bounds too.
TEST(RuleWordForms, Portuguese) {
    expectReadAsTheirTwins({
        {"as planilhas mais recentes", "the latest spreadsheets"},
        {"a foto mais nova", "the newest photo"},
        {"os vídeos mais novos", "the newest videos"},
        {"as fotos mais novas", "the newest photos"},
        {"folhas de cálculo do mês passado", "spreadsheets from last month"},
        {"capturas de tela de ontem", "screenshots from yesterday"},
        {"capturas de ecrã de ontem", "screenshots from yesterday"},
        {"prints de tela de ontem", "screenshots from yesterday"},
        {"os maiores vídeos", "the biggest videos"},
        {"minhas fotos pequenas", "my small photos"},
        {"os últimos vídeos", "the latest videos"},
    });
}

// "foto" and "video" look the same in singular and plural, so in these rows the number shows only
// in the article and the adjective.
TEST(RuleWordForms, Italian) {
    expectReadAsTheirTwins({
        {"video più grandi", "biggest videos"},
        {"le foto più recenti", "the latest photos"},
        {"la foto più nuova", "the newest photo"},
        {"i documenti più nuovi", "the newest documents"},
        {"le presentazioni più nuove", "the newest presentations"},
        {"schermate di ieri", "screenshots from yesterday"},
        {"le foto grandi", "the big photos"},
        {"i miei video piccoli", "my small videos"},
        {"le ultime foto", "the latest photos"},
        {"i miei video vecchi", "my old videos"},
    });
}

// "Bericht" stays a plain name word, so the English side repeats it as "bericht" to give both
// plans the same name. The other rows vary adjective and pronoun endings, such as "neueste" and
// "neuester".
TEST(RuleWordForms, German) {
    expectReadAsTheirTwins({
        {"die größten Videos", "the biggest videos"},
        {"der größte Ordner", "the biggest folder"},
        {"die riesigen Videos", "huge videos"},
        {"die kleinen Fotos", "small photos"},
        {"der neueste Bericht", "the latest bericht"},
        {"mein neuester Bericht", "my latest bericht"},
        {"Präsentationen von diesem Monat", "presentations from this month"},
        {"Fotos von diesem Sommer", "photos from this summer"},
        {"Dokumente von nächster Woche", "documents from next week"},
    });
}

TEST(ForeignDescriptions, ReadAsTheirEnglishCounterparts) {
    test::TempHome home;
    // Equally good packs would fall to the preferred languages.
    test::ScopedPreferredLanguages preferred;
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB", std::string("GB"));
    for (const test::Counterpart& c : test::foreignDescriptions()) {
        SCOPED_TRACE(c.description);
        const SearchPlan plan = DescriptionParser::parse(c.description, test::foreignNow);
        const SearchPlan english = DescriptionParser::parse(c.english, test::foreignNow);
        // Names come from the table and not from the English plan, because the language's own
        // words are kept: "factura" stays "factura" where the English has "invoice". "Noël" and
        // "natale" are the exception and give "christmas".
        EXPECT_EQ(firstWords(plan), c.names);
        // The table expects head 0 in the rows with two name groups and no head in the others.
        EXPECT_EQ(plan.head, c.head);
        EXPECT_EQ(plan.kinds, english.kinds);
        EXPECT_EQ(plan.place, english.place);
        EXPECT_EQ(plan.size, english.size);
        EXPECT_EQ(plan.recency, english.recency);
        EXPECT_EQ(plan.mine, english.mine);
        // Two absent bounds compare equal, so the checks below would also pass if both readings
        // lost their time window. This one ties the English reading to the table: "my documents
        // from yesterday" must have a start, "the biggest video" must not.
        EXPECT_EQ(english.after.has_value(), c.timed);
        EXPECT_EQ(plan.after, english.after);
        EXPECT_EQ(plan.before, english.before);
        EXPECT_EQ(plan.coreAfter, english.coreAfter);
        EXPECT_EQ(plan.coreBefore, english.coreBefore);
        EXPECT_EQ(plan.timeLabel, english.timeLabel);
    }
}

}  // namespace
}  // namespace zarvo
