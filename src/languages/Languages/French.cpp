// The French tables.

#include "languages/Languages.h"

namespace zarvo::Languages {

// Builds the data by which a French description can be recognised and put into English, as one
// constant pack without logic of its own. functionWords, strongWords and otherStopWords list
// French words alone; phrases, words, numbers, units and nounPairs set English beside the French.
// builtIn() calls this function second and keeps the address of the pack, so a tie with Spanish
// goes to Spanish, and a tie with Portuguese, Italian or German goes to French. The tables share
// one spelling rule: keys are in lower case and without accents, so été is entered as ete and août
// as aout.
const LanguagePack& french() {
    // Elided words are keyed with a space for the apostrophe, as in "l annee derniere", so the
    // loose l, d, j and qu are function words as well as elisions; aujourd'hui is keyed both ways.
    // A phrase keeps a meaning that its single words would lose: derniere alone is "latest", but
    // la semaine derniere is "last week"; hier alone is "yesterday", but avant hier is "a couple
    // of days ago". mai gives "in may", since a bare "may" is also an English verb. The parts of
    // il y a deux semaines are found in agoBefore, in numbers as "two" and in units as "weeks".
    static const LanguagePack& pack = *new LanguagePack{
        .code = "fr",
        .functionWords = {
            "de", "du", "des", "la", "le", "les", "l", "d", "un", "une", "et", "au", "aux", "mon", "ma", "mes", "ce",
            "cette", "ces", "pour", "avec", "par", "dans", "qui", "que", "qu", "j",
        },
        .strongWords = {
            "cette", "cet", "avec", "pour", "dans", "mes",
        },
        .otherStopWords = {
            "en", "sur", "son", "sa", "ses", "je", "cherche", "chercher", "trouver", "fichier", "fichiers", "est",
            "etait", "y", "il", "ou", "ci", "derniers", "dernieres", "soir",
        },
        .elisions = {
            "l", "d", "j", "qu", "m", "t", "s", "n", "c", "jusqu", "lorsqu",
        },
        .phrases = {
            {"l annee derniere", "last year"},
            {"de l annee derniere", "last year"},
            {"l an dernier", "last year"},
            {"de l an dernier", "last year"},
            {"cette annee", "this year"},
            {"cet ete", "this summer"},
            {"cet hiver", "this winter"},
            {"cet automne", "this autumn"},
            {"de cette annee", "this year"},
            {"la semaine derniere", "last week"},
            {"de la semaine derniere", "last week"},
            {"cette semaine", "this week"},
            {"le mois dernier", "last month"},
            {"du mois dernier", "last month"},
            {"ce mois ci", "this month"},
            {"ce mois", "this month"},
            {"avant hier", "a couple of days ago"},
            {"hier soir", "yesterday"},
            {"hier", "yesterday"},
            {"ce matin", "today"},
            {"aujourd hui", "today"},
            {"aujourd'hui", "today"},
            {"la semaine prochaine", "next week"},
            {"le mois prochain", "next month"},
            {"l annee prochaine", "next year"},
            {"feuille de calcul", "spreadsheet"},
            {"feuilles de calcul", "spreadsheets"},
            {"capture d ecran", "screenshot"},
            {"captures d ecran", "screenshots"},
            {"le plus recent", "latest"},
            {"la plus recente", "latest"},
            {"le plus grand", "biggest"},
            {"la plus grande", "biggest"},
            {"le plus gros", "biggest"},
        },
        .words = {
            {"dossier", "folder"}, {"dossiers", "folder"}, {"repertoire", "folder"}, {"photo", "photo"},
            {"photos", "photos"}, {"image", "image"}, {"images", "images"}, {"video", "video"}, {"videos", "videos"},
            {"document", "document"}, {"documents", "documents"}, {"presentation", "presentation"},
            {"presentations", "presentations"}, {"chanson", "song"}, {"chansons", "songs"}, {"musique", "music"},
            {"enregistrement", "recording"}, {"scanne", "scanned"}, {"scannee", "scanned"}, {"numerise", "scanned"},
            {"numerisee", "scanned"}, {"telechargements", "downloads"}, {"telecharge", "downloaded"},
            {"telechargee", "downloaded"}, {"tableur", "spreadsheet"}, {"grand", "big"}, {"grande", "big"},
            {"gros", "big"}, {"grosse", "big"}, {"enorme", "huge"}, {"petit", "small"}, {"petite", "small"},
            {"dernier", "latest"}, {"derniere", "latest"}, {"nouveau", "new"}, {"nouvelle", "new"},
            {"actuel", "current"}, {"actuelle", "current"}, {"vieux", "old"}, {"vieille", "old"}, {"ancien", "old"},
            {"ancienne", "old"}, {"janvier", "january"}, {"fevrier", "february"}, {"mars", "march"},
            {"avril", "april"}, {"mai", "in may"}, {"juin", "june"}, {"juillet", "july"}, {"aout", "august"},
            {"septembre", "september"}, {"octobre", "october"}, {"novembre", "november"}, {"decembre", "december"},
            {"ete", "summer"}, {"hiver", "winter"}, {"automne", "autumn"}, {"printemps", "spring"},
            {"lundi", "monday"}, {"mardi", "tuesday"}, {"mercredi", "wednesday"}, {"jeudi", "thursday"},
            {"vendredi", "friday"}, {"samedi", "saturday"}, {"dimanche", "sunday"}, {"noel", "christmas"},
            {"mon", "my"}, {"ma", "my"}, {"mes", "my"}, {"de", "of"}, {"du", "of"}, {"des", "of"}, {"pour", "for"},
            {"avec", "with"}, {"que", "that"}, {"qui", "that"}, {"mentionne", "mentions"}, {"dit", "says"},
            {"contient", "contains"},
        },
        .agoBefore = {
            "il y a",
        },
        .agoAfter = {},
        .numbers = {
            {"un", "a"}, {"une", "a"}, {"deux", "two"}, {"trois", "three"}, {"quatre", "four"}, {"cinq", "five"},
            {"quelques", "a few"},
        },
        .units = {
            {"jour", "day"}, {"jours", "days"}, {"semaine", "week"}, {"semaines", "weeks"}, {"mois", "month"},
            {"an", "year"}, {"ans", "years"}, {"annee", "year"}, {"annees", "years"},
        },
        .nounPairs = {
            {"facture", {"invoice", "bill"}}, {"factures", {"invoices", "bills"}}, {"recu", {"receipt"}},
            {"contrat", {"contract"}}, {"recette", {"recipe"}}, {"recettes", {"recipes"}},
            {"passeport", {"passport"}}, {"permis", {"licence", "license"}}, {"assurance", {"insurance"}},
            {"devis", {"quote"}}, {"horaire", {"timetable", "schedule"}}, {"mariage", {"wedding"}},
            {"anniversaire", {"birthday"}}, {"vacances", {"holiday", "holidays"}}, {"voyage", {"trip", "travel"}},
            {"eau", {"water"}}, {"electricite", {"electricity", "power"}}, {"ecole", {"school"}},
            {"medecin", {"doctor"}}, {"vaccin", {"vaccine", "immunisation"}},
            {"vaccins", {"vaccines", "immunisation"}}, {"dessin", {"drawing"}}, {"dessins", {"drawings"}},
            {"mamie", {"grandma", "nana"}}, {"papi", {"grandpa"}}, {"famille", {"family"}},
            {"maison", {"house", "home"}}, {"voiture", {"car"}}, {"pret", {"loan"}}, {"banque", {"bank"}},
            {"releve", {"statement"}}, {"billet", {"ticket"}}, {"billets", {"tickets"}}, {"carte", {"card"}},
            {"certificat", {"certificate"}}, {"formulaire", {"form"}}, {"candidature", {"application"}},
            {"danse", {"dance"}}, {"fete", {"party"}}, {"plage", {"beach"}}, {"appartement", {"apartment", "flat"}},
            {"loyer", {"rent"}}, {"impots", {"tax"}}, {"rapport", {"report"}}, {"lettre", {"letter"}},
            {"noel", {"christmas"}}, {"plombier", {"plumber"}}, {"electricien", {"electrician"}},
            {"bulletin", {"report"}},
        },
        .mainWordFirst = true,
        .capitalisesNouns = false,
    };
    // The same object is returned on each call, and its address must stay good for as long as a
    // snapshot can be read. builtIn() wraps that address in a shared_ptr without a control block,
    // which counts no users and keeps nothing alive, so a pack that was freed or rebuilt here
    // would leave dangling pointers with no sign of it. The static is only a reference to a heap
    // object: a reference has no destructor to run at exit, while a static LanguagePack would have
    // one. Callers should bind the result by reference too, because a copy duplicates the whole
    // set of tables.
    return pack;
}

}  // namespace zarvo::Languages
