// The Italian tables.

#include "languages/Languages.h"

namespace zarvo::Languages {

// Gathers what it takes to tell Italian from other languages and to turn its words into English,
// as one constant pack that builtIn() lists fourth, after Portuguese and before German.
// Recognition and translation use separate tables, so a word that serves both is entered in both:
// della is a function word and a strong word, and in words it gives "of". la, le and un are
// function words in French too and can't tell the two apart, while the strong words, such as mio
// and degli, are missing from the French, Portuguese and German function words. A new strong word
// needs the same check.
const LanguagePack& italian() {
    // The fields must keep the order in which LanguagePack declares them, as C++ demands of
    // designated initialisers. Time expressions are listed with and without the article or
    // preposition: l anno scorso, dell anno scorso and anno scorso all give "last year", while
    // scorso alone is a stop word without English. altro ieri has its own phrases because ieri
    // alone is "yesterday", one day too late. Italian says "ago" after the time, so agoBefore is
    // empty and agoAfter has fa: in due settimane fa, "two" and "weeks" come before it. foto is
    // both singular and plural and has one entry, "photos".
    static const LanguagePack& pack = *new LanguagePack{
        .code = "it",
        .functionWords = {
            "di", "del", "della", "dello", "dei", "degli", "delle", "il", "lo", "la", "gli", "le", "un", "una", "uno",
            "con", "per", "che", "mio", "mia", "miei", "mie", "questo", "questa", "dell", "all", "nell", "sull", "al",
            "alla", "dal", "dalla", "nel", "nella", "da", "quest",
        },
        .strongWords = {
            "mio", "miei", "della", "delle", "degli", "questo", "questa",
        },
        .otherStopWords = {
            "e", "o", "ed", "su", "i", "cerco", "cercare", "trovare", "file", "sono", "era", "ho", "scorso", "scorsa",
            "sera",
        },
        .elisions = {
            "l", "dell", "all", "nell", "sull", "dall", "un", "d", "quest", "c",
        },
        .phrases = {
            {"l anno scorso", "last year"},
            {"dell anno scorso", "last year"},
            {"anno scorso", "last year"},
            {"quest anno", "this year"},
            {"di quest anno", "this year"},
            {"la settimana scorsa", "last week"},
            {"della settimana scorsa", "last week"},
            {"settimana scorsa", "last week"},
            {"questa settimana", "this week"},
            {"il mese scorso", "last month"},
            {"del mese scorso", "last month"},
            {"mese scorso", "last month"},
            {"questo mese", "this month"},
            {"quest estate", "this summer"},
            {"quest inverno", "this winter"},
            {"quest autunno", "this autumn"},
            {"questa primavera", "this spring"},
            {"l altro ieri", "a couple of days ago"},
            {"altro ieri", "a couple of days ago"},
            {"ieri sera", "yesterday"},
            {"ieri", "yesterday"},
            {"stamattina", "today"},
            {"questa mattina", "today"},
            {"oggi", "today"},
            {"la settimana prossima", "next week"},
            {"settimana prossima", "next week"},
            {"il mese prossimo", "next month"},
            {"foglio di calcolo", "spreadsheet"},
            {"fogli di calcolo", "spreadsheets"},
            {"schermata", "screenshot"},
            {"piu recente", "latest"},
            {"piu grande", "biggest"},
            {"piu nuovo", "newest"},
        },
        .words = {
            {"cartella", "folder"}, {"cartelle", "folder"}, {"foto", "photos"}, {"immagine", "image"},
            {"immagini", "images"}, {"video", "video"}, {"documento", "document"}, {"documenti", "documents"},
            {"presentazione", "presentation"}, {"presentazioni", "presentations"}, {"canzone", "song"},
            {"canzoni", "songs"}, {"musica", "music"}, {"registrazione", "recording"}, {"scansione", "scan"},
            {"scansionato", "scanned"}, {"scansionata", "scanned"}, {"scaricato", "downloaded"},
            {"scaricata", "downloaded"}, {"scaricati", "downloaded"}, {"scrivania", "desktop"}, {"grande", "big"},
            {"enorme", "huge"}, {"piccolo", "small"}, {"piccola", "small"}, {"ultimo", "latest"},
            {"ultima", "latest"}, {"nuovo", "new"}, {"nuova", "new"}, {"attuale", "current"}, {"vecchio", "old"},
            {"vecchia", "old"}, {"gennaio", "january"}, {"febbraio", "february"}, {"marzo", "march"},
            {"aprile", "april"}, {"maggio", "in may"}, {"giugno", "june"}, {"luglio", "july"}, {"agosto", "august"},
            {"settembre", "september"}, {"ottobre", "october"}, {"novembre", "november"}, {"dicembre", "december"},
            {"estate", "summer"}, {"inverno", "winter"}, {"autunno", "autumn"}, {"primavera", "spring"},
            {"lunedi", "monday"}, {"martedi", "tuesday"}, {"mercoledi", "wednesday"}, {"giovedi", "thursday"},
            {"venerdi", "friday"}, {"sabato", "saturday"}, {"domenica", "sunday"}, {"natale", "christmas"},
            {"mio", "my"}, {"mia", "my"}, {"miei", "my"}, {"mie", "my"}, {"di", "of"}, {"del", "of"}, {"della", "of"},
            {"dello", "of"}, {"dei", "of"}, {"degli", "of"}, {"delle", "of"}, {"dell", "of"}, {"per", "for"},
            {"con", "with"}, {"che", "that"}, {"menziona", "mentions"}, {"dice", "says"}, {"contiene", "contains"},
        },
        .agoBefore = {},
        .agoAfter = {
            "fa",
        },
        .numbers = {
            {"un", "a"}, {"una", "a"}, {"uno", "a"}, {"due", "two"}, {"tre", "three"}, {"quattro", "four"},
            {"cinque", "five"}, {"qualche", "a few"},
        },
        .units = {
            {"giorno", "day"}, {"giorni", "days"}, {"settimana", "week"}, {"settimane", "weeks"}, {"mese", "month"},
            {"mesi", "months"}, {"anno", "year"}, {"anni", "years"},
        },
        .nounPairs = {
            {"fattura", {"invoice", "bill"}}, {"fatture", {"invoices", "bills"}}, {"bolletta", {"bill"}},
            {"bollette", {"bills"}}, {"ricevuta", {"receipt"}}, {"contratto", {"contract"}}, {"ricetta", {"recipe"}},
            {"ricette", {"recipes"}}, {"passaporto", {"passport"}}, {"patente", {"licence", "license"}},
            {"assicurazione", {"insurance"}}, {"preventivo", {"quote"}}, {"orario", {"timetable", "schedule"}},
            {"matrimonio", {"wedding"}}, {"compleanno", {"birthday"}}, {"vacanza", {"holiday"}},
            {"vacanze", {"holidays"}}, {"viaggio", {"trip", "travel"}}, {"acqua", {"water"}},
            {"luce", {"power", "electricity"}}, {"scuola", {"school"}}, {"medico", {"doctor"}},
            {"vaccino", {"vaccine", "immunisation"}}, {"vaccini", {"vaccines", "immunisation"}},
            {"disegno", {"drawing"}}, {"disegni", {"drawings"}}, {"nonna", {"grandma", "nana"}},
            {"nonno", {"grandpa"}}, {"famiglia", {"family"}}, {"casa", {"house", "home"}}, {"macchina", {"car"}},
            {"mutuo", {"mortgage", "loan"}}, {"banca", {"bank"}}, {"estratto", {"statement"}},
            {"biglietto", {"ticket"}}, {"biglietti", {"tickets"}}, {"volo", {"flight"}}, {"voli", {"flights"}},
            {"carta", {"card"}}, {"certificato", {"certificate"}}, {"domanda", {"application"}}, {"festa", {"party"}},
            {"spiaggia", {"beach"}}, {"appartamento", {"apartment", "flat"}}, {"affitto", {"rent"}},
            {"relazione", {"report"}}, {"rapporto", {"report"}}, {"pagella", {"report"}}, {"tasse", {"tax"}},
            {"natale", {"christmas"}}, {"idraulico", {"plumber"}}, {"elettricista", {"electrician"}},
        },
        .mainWordFirst = true,
        .capitalisesNouns = false,
    };
    // Nothing may free or alter the pack behind this reference, even when a snapshot no longer
    // uses it. If a language file replaces Italian, the new snapshot leaves the built-in pack out,
    // but the object stays as it was, and a snapshot made after the file is gone can list it again
    // without building the tables a second time. A reader that still holds the earlier snapshot is
    // not disturbed either, since both snapshots only point to packs. The const matters for this:
    // the same tables can be searched by several threads at once, so a lookup must not add or
    // reorder entries.
    return pack;
}

}  // namespace zarvo::Languages
