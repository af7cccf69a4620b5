// The Spanish tables.

#include "languages/Languages.h"

namespace zarvo::Languages {

// Holds the tables that turn a Spanish description into English and hands out one shared copy of
// them. The rewriting replaces phrases first, then one "hace" expression, then single words, so a
// later table sees what the earlier steps left. For example, " fotos del ano pasado " becomes "
// fotos last year " through the phrases, and the word table then makes it "photos last year "
// behind the language mark. A noun found only in the noun pairs, such as "factura", stays Spanish
// in that text; buildPairs links it with "invoice" and "bill" in both directions instead.
const LanguagePack& spanish() {
    // Built on the first call and never freed, so the reference stays valid even while the process
    // shuts down. The designated initialisers must follow the order in which LanguagePack declares
    // its fields. Keys are compared byte by byte with normalised text, so they are written in
    // lower case and without accents ("ano", "otono"); a key in another form would never match.
    // Phrases may overlap, because toEnglish sorts them by length: "del ano pasado" (14
    // characters) goes before "del ano" (7), which would otherwise leave "this year pasado". Only
    // phrases of equal length depend on their order here.
    static const LanguagePack& pack = *new LanguagePack{
        .code = "es",
        .functionWords = {
            "de", "del", "la", "el", "los", "las", "mi", "mis", "este", "esta", "estos", "con", "para", "por", "que",
            "una", "un", "y", "en", "al", "su", "sus",
        },
        .strongWords = {
            "mis", "nuestro", "nuestra", "nuestros", "nuestras",
        },
        .otherStopWords = {
            "lo", "es", "era", "sobre", "unos", "unas", "o", "tu", "tus", "busco", "buscar", "encontrar", "archivo",
            "archivos", "pasado", "pasada",
        },
        .elisions = {},
        .phrases = {
            {"el ano pasado", "last year"},
            {"del ano pasado", "last year"},
            {"ano pasado", "last year"},
            {"de este ano", "this year"},
            {"este ano", "this year"},
            {"del ano", "this year"},
            {"la semana pasada", "last week"},
            {"de la semana pasada", "last week"},
            {"esta semana", "this week"},
            {"el mes pasado", "last month"},
            {"del mes pasado", "last month"},
            {"este mes", "this month"},
            {"este verano", "this summer"},
            {"este invierno", "this winter"},
            {"este otono", "this autumn"},
            {"esta primavera", "this spring"},
            {"anteayer", "a couple of days ago"},
            {"ayer", "yesterday"},
            {"esta manana", "today"},
            {"hoy", "today"},
            {"la proxima semana", "next week"},
            {"el proximo mes", "next month"},
            {"el mes que viene", "next month"},
            {"hoja de calculo", "spreadsheet"},
            {"hojas de calculo", "spreadsheets"},
            {"captura de pantalla", "screenshot"},
            {"capturas de pantalla", "screenshots"},
            {"mas reciente", "latest"},
            {"mas grande", "biggest"},
            {"mas nuevo", "newest"},
        },
        .words = {
            {"carpeta", "folder"}, {"carpetas", "folder"}, {"foto", "photo"}, {"fotos", "photos"},
            {"imagen", "image"}, {"imagenes", "images"}, {"video", "video"}, {"videos", "videos"},
            {"documento", "document"}, {"documentos", "documents"}, {"presentacion", "presentation"},
            {"presentaciones", "presentations"}, {"cancion", "song"}, {"canciones", "songs"}, {"musica", "music"},
            {"grabacion", "recording"}, {"escaneo", "scan"}, {"escaneado", "scanned"}, {"escaneada", "scanned"},
            {"descargas", "downloads"}, {"descargado", "downloaded"}, {"escritorio", "desktop"}, {"grande", "big"},
            {"enorme", "huge"}, {"pequeno", "small"}, {"pequena", "small"}, {"ultimo", "latest"},
            {"ultima", "latest"}, {"nuevo", "new"}, {"nueva", "new"}, {"actual", "current"}, {"viejo", "old"},
            {"enero", "january"}, {"febrero", "february"}, {"marzo", "march"}, {"abril", "april"}, {"mayo", "in may"},
            {"junio", "june"}, {"julio", "july"}, {"agosto", "august"}, {"septiembre", "september"},
            {"setiembre", "september"}, {"octubre", "october"}, {"noviembre", "november"}, {"diciembre", "december"},
            {"verano", "summer"}, {"invierno", "winter"}, {"otono", "autumn"}, {"primavera", "spring"},
            {"lunes", "monday"}, {"martes", "tuesday"}, {"miercoles", "wednesday"}, {"jueves", "thursday"},
            {"viernes", "friday"}, {"sabado", "saturday"}, {"domingo", "sunday"}, {"navidad", "christmas"},
            {"mi", "my"}, {"mis", "my"}, {"de", "of"}, {"del", "of"}, {"para", "for"}, {"con", "with"},
            {"que", "that"}, {"menciona", "mentions"}, {"dice", "says"}, {"contiene", "contains"},
        },
        .agoBefore = {
            "hace",
        },
        .agoAfter = {},
        .numbers = {
            {"un", "a"}, {"una", "a"}, {"dos", "two"}, {"tres", "three"}, {"cuatro", "four"}, {"cinco", "five"},
            {"unos", "a few"}, {"unas", "a few"},
        },
        .units = {
            {"dia", "day"}, {"dias", "days"}, {"semana", "week"}, {"semanas", "weeks"}, {"mes", "month"},
            {"meses", "months"}, {"ano", "year"}, {"anos", "years"},
        },
        .nounPairs = {
            {"informe", {"report"}}, {"factura", {"invoice", "bill"}}, {"facturas", {"invoices", "bills"}},
            {"recibo", {"receipt"}}, {"contrato", {"contract"}}, {"receta", {"recipe"}}, {"recetas", {"recipes"}},
            {"pasaporte", {"passport"}}, {"licencia", {"licence", "license"}}, {"carnet", {"licence", "card"}},
            {"seguro", {"insurance"}}, {"nomina", {"payslip"}}, {"presupuesto", {"quote", "budget"}},
            {"horario", {"timetable", "schedule"}}, {"boda", {"wedding"}}, {"cumple", {"birthday"}},
            {"cumpleanos", {"birthday"}}, {"vacaciones", {"holiday", "holidays"}}, {"viaje", {"trip", "travel"}},
            {"agua", {"water"}}, {"luz", {"power", "electricity"}}, {"colegio", {"school"}}, {"escuela", {"school"}},
            {"medico", {"doctor"}}, {"vacuna", {"vaccine", "immunisation"}},
            {"vacunas", {"vaccines", "immunisation"}}, {"notas", {"notes", "grades"}}, {"dibujo", {"drawing"}},
            {"dibujos", {"drawings"}}, {"abuela", {"grandma", "nana"}}, {"abuelo", {"grandpa"}},
            {"familia", {"family"}}, {"casa", {"house", "home"}}, {"coche", {"car"}},
            {"hipoteca", {"mortgage", "loan"}}, {"banco", {"bank"}}, {"extracto", {"statement"}},
            {"billete", {"ticket"}}, {"billetes", {"tickets"}}, {"vuelo", {"flight"}}, {"vuelos", {"flights"}},
            {"tarjeta", {"card"}}, {"certificado", {"certificate"}}, {"formulario", {"form"}},
            {"solicitud", {"application"}}, {"cita", {"appointment"}}, {"concierto", {"concert"}},
            {"baile", {"dance"}}, {"fiesta", {"party"}}, {"navidad", {"christmas"}}, {"playa", {"beach"}},
            {"piso", {"flat", "apartment"}}, {"alquiler", {"rent", "lease"}}, {"fontanero", {"plumber"}},
            {"electricista", {"electrician"}}, {"impuestos", {"tax"}},
        },
        .mainWordFirst = true,
        .capitalisesNouns = false,
    };
    // The caller gets the same read-only object on each call and does not own it. With no
    // elisions, splitElisions returns its text unchanged, and with no words for after the unit,
    // translateAgo looks only for "hace" before the number: " hace unos dias " becomes " a few
    // days ago ". Digits need no entry, since the number place also takes a run of digits: " hace
    // 3 semanas " becomes " 3 weeks ago ". Nouns may share an English word, as "licencia" and
    // "carnet" share "licence", which then leads back to both.
    return pack;
}

}  // namespace zarvo::Languages
