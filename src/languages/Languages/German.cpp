// The German tables.

#include "languages/Languages.h"

namespace zarvo::Languages {

// Supplies the German word lists and their English counterparts as one constant pack, which
// builtIn() places last, so German wins only by being better than the other packs and never on a
// tie. Keys write an umlaut as the plain vowel and ß as ss: für is fur, März is marz and größte is
// grosste, so a key such as fuer would be a different word. Nouns are keyed in lower case as well,
// although German writes them with a capital, which capitalisesNouns records. Unlike French,
// Italian and Portuguese, mainWordFirst is false here, and there are no elisions to list.
const LanguagePack& german() {
    // Endings change with case and gender, so one word needs several keys: mein, meine, meinen,
    // meiner and meines all give "my". Units follow vor, which takes the dative, hence tagen and
    // monaten and not tage and monate: vor zwei monaten has vor in agoBefore, "two" in numbers and
    // "months" in units. letzte has no English in words; "last week" comes from whole phrases such
    // as letzte woche. A compound is a single word with its own entry: mietvertrag is "lease",
    // beside miete and vertrag. an and in are kept out of functionWords; englishWords(), which
    // counts against a pack, has both.
    static const LanguagePack& pack = *new LanguagePack{
        .code = "de",
        .functionWords = {
            "der", "die", "das", "dem", "den", "des", "von", "vom", "mit", "fur", "und", "mein", "meine", "meinen",
            "meiner", "meines", "ein", "eine", "einen", "einer", "im", "aus", "zum", "zur", "diese", "dieser",
            "dieses", "diesem", "letzte", "letzten", "letztes", "letzter", "ist", "vor", "bei", "nach", "uber",
        },
        .strongWords = {
            "mein", "meine", "meinen", "meiner", "meines", "fur", "vom", "und", "diese", "dieser", "dieses",
        },
        .otherStopWords = {
            "ich", "suche", "datei", "dateien", "war", "oder", "auf", "an", "in", "am", "es", "sein", "seine", "ihre",
            "ihr", "abend",
        },
        .elisions = {},
        .phrases = {
            {"letztes jahr", "last year"},
            {"vom letzten jahr", "last year"},
            {"aus dem letzten jahr", "last year"},
            {"im letzten jahr", "last year"},
            {"letzten jahres", "last year"},
            {"vorjahr", "last year"},
            {"dieses jahr", "this year"},
            {"von diesem jahr", "this year"},
            {"diesem jahr", "this year"},
            {"letzte woche", "last week"},
            {"letzter woche", "last week"},
            {"der letzten woche", "last week"},
            {"vom letzten monat", "last month"},
            {"letzten monat", "last month"},
            {"letzter monat", "last month"},
            {"diese woche", "this week"},
            {"dieser woche", "this week"},
            {"diesen monat", "this month"},
            {"diesen sommer", "this summer"},
            {"diesen winter", "this winter"},
            {"diesen herbst", "this autumn"},
            {"dieses fruhjahr", "this spring"},
            {"vor ein paar tagen", "a couple of days ago"},
            {"vorgestern", "a couple of days ago"},
            {"gestern abend", "yesterday"},
            {"gestern", "yesterday"},
            {"heute morgen", "today"},
            {"heute", "today"},
            {"nachste woche", "next week"},
            {"nachsten monat", "next month"},
            {"bildschirmfoto", "screenshot"},
            {"bildschirmfotos", "screenshots"},
        },
        .words = {
            {"ordner", "folder"}, {"verzeichnis", "folder"}, {"foto", "photo"}, {"fotos", "photos"},
            {"bild", "picture"}, {"bilder", "pictures"}, {"video", "video"}, {"videos", "videos"},
            {"dokument", "document"}, {"dokumente", "documents"}, {"prasentation", "presentation"},
            {"prasentationen", "presentations"}, {"lied", "song"}, {"lieder", "songs"}, {"musik", "music"},
            {"aufnahme", "recording"}, {"gescannt", "scanned"}, {"eingescannt", "scanned"},
            {"heruntergeladen", "downloaded"}, {"schreibtisch", "desktop"}, {"tabelle", "spreadsheet"},
            {"gross", "big"}, {"grosse", "big"}, {"grosser", "big"}, {"grosses", "big"}, {"grosste", "biggest"},
            {"riesig", "huge"}, {"klein", "small"}, {"kleine", "small"}, {"kleiner", "small"}, {"kleines", "small"},
            {"neueste", "latest"}, {"neuesten", "latest"}, {"aktuell", "current"}, {"aktuelle", "current"},
            {"neu", "new"}, {"neue", "new"}, {"neuen", "new"}, {"neues", "new"}, {"alt", "old"}, {"alte", "old"},
            {"alten", "old"}, {"altes", "old"}, {"januar", "january"}, {"februar", "february"}, {"marz", "march"},
            {"april", "april"}, {"mai", "in may"}, {"juni", "june"}, {"juli", "july"}, {"august", "august"},
            {"september", "september"}, {"oktober", "october"}, {"november", "november"}, {"dezember", "december"},
            {"sommer", "summer"}, {"winter", "winter"}, {"herbst", "autumn"}, {"fruhling", "spring"},
            {"fruhjahr", "spring"}, {"montag", "monday"}, {"dienstag", "tuesday"}, {"mittwoch", "wednesday"},
            {"donnerstag", "thursday"}, {"freitag", "friday"}, {"samstag", "saturday"}, {"sonnabend", "saturday"},
            {"sonntag", "sunday"}, {"weihnachten", "christmas"}, {"mein", "my"}, {"meine", "my"}, {"meinen", "my"},
            {"meiner", "my"}, {"meines", "my"}, {"von", "of"}, {"vom", "of"}, {"fur", "for"}, {"mit", "with"},
            {"erwahnt", "mentions"}, {"sagt", "says"}, {"enthalt", "contains"},
        },
        .agoBefore = {
            "vor",
        },
        .agoAfter = {},
        .numbers = {
            {"einem", "a"}, {"einer", "a"}, {"ein", "a"}, {"eine", "a"}, {"zwei", "two"}, {"drei", "three"},
            {"vier", "four"}, {"funf", "five"}, {"einigen", "a few"},
        },
        .units = {
            {"tag", "day"}, {"tagen", "days"}, {"woche", "week"}, {"wochen", "weeks"}, {"monat", "month"},
            {"monaten", "months"}, {"jahr", "year"}, {"jahren", "years"},
        },
        .nounPairs = {
            {"rechnung", {"invoice", "bill"}}, {"rechnungen", {"invoices", "bills"}}, {"quittung", {"receipt"}},
            {"beleg", {"receipt"}}, {"vertrag", {"contract"}}, {"rezept", {"recipe"}}, {"rezepte", {"recipes"}},
            {"reisepass", {"passport"}}, {"fuhrerschein", {"licence", "license"}}, {"versicherung", {"insurance"}},
            {"gehaltsabrechnung", {"payslip"}}, {"lohnabrechnung", {"payslip"}}, {"angebot", {"quote"}},
            {"kostenvoranschlag", {"quote"}}, {"stundenplan", {"timetable", "schedule"}}, {"hochzeit", {"wedding"}},
            {"geburtstag", {"birthday"}}, {"urlaub", {"holiday", "holidays"}}, {"reise", {"trip", "travel"}},
            {"wasser", {"water"}}, {"strom", {"power", "electricity"}}, {"schule", {"school"}}, {"arzt", {"doctor"}},
            {"impfung", {"vaccine", "immunisation"}}, {"impfpass", {"immunisation"}}, {"zeichnung", {"drawing"}},
            {"oma", {"grandma", "nana"}}, {"opa", {"grandpa"}}, {"familie", {"family"}}, {"haus", {"house", "home"}},
            {"hypothek", {"mortgage"}}, {"kredit", {"loan"}}, {"kontoauszug", {"statement"}}, {"flug", {"flight"}},
            {"karte", {"card", "ticket"}}, {"zeugnis", {"report", "certificate"}}, {"bescheinigung", {"certificate"}},
            {"formular", {"form"}}, {"antrag", {"application"}}, {"bewerbung", {"application"}},
            {"termin", {"appointment"}}, {"konzert", {"concert"}}, {"tanz", {"dance"}},
            {"wohnung", {"apartment", "flat"}}, {"miete", {"rent"}}, {"mietvertrag", {"lease"}},
            {"bericht", {"report"}}, {"steuer", {"tax"}}, {"weihnachten", {"christmas"}},
            {"steuererklarung", {"tax"}}, {"klempner", {"plumber"}}, {"elektriker", {"electrician"}},
        },
        .mainWordFirst = false,
        .capitalisesNouns = true,
    };
    // The tables are complete once this line is reached. A local static is initialised once, and a
    // second thread that calls german() meanwhile waits at the declaration, so it can't see
    // half-filled tables. If building them throws, for example because memory runs out, the static
    // stays uninitialised, the exception goes to the caller and the next call starts afresh. After
    // that the pack is const and can be read without a lock. Words for one user therefore don't
    // belong in this object: a language file gives a pack of its own, which takes the place of the
    // built-in one in the snapshot.
    return pack;
}

}  // namespace zarvo::Languages
