// The Portuguese tables.

#include "languages/Languages.h"

namespace zarvo::Languages {

// Provides the Portuguese vocabulary with its English meanings as one constant pack, third in
// builtIn() after Spanish and French, so it loses a tie to either of them. European and Brazilian
// usage share the tables, so one English word often has two keys: captura de ecra and captura de
// tela are both "screenshot", aluguer and aluguel both "rent". Dropping accents can make two words
// one: avó and avô both become avo, which is why its entry offers "grandma" and "grandpa". Packs
// don't share entries, and a spelling may differ in meaning between them: musica is "song" here
// but "music" in Italian.
const LanguagePack& portuguese() {
    // Weekdays are keyed by their first part: segunda gives "monday", and feira, the rest of
    // segunda feira, is a stop word without English. passado and passada are stop words in the
    // same way, since their sense lies in phrases such as ano passado, "last year". "Ago" can
    // stand on either side of the time, so both lists are filled: ha dois dias starts with an
    // agoBefore word, dois dias atras ends with the agoAfter word, and both give "two" and "days"
    // between. este and esta are function words but not strong ones, as Spanish has them too;
    // deste and desta are both.
    static const LanguagePack& pack = *new LanguagePack{
        .code = "pt",
        .functionWords = {
            "de", "do", "da", "dos", "das", "os", "um", "uma", "em", "na", "nas", "nos", "meu", "minha", "meus",
            "minhas", "para", "com", "pelo", "pela", "que", "deste", "desta", "este", "esta", "ao", "neste", "nesta",
        },
        .strongWords = {
            "meu", "minha", "meus", "minhas", "deste", "desta",
        },
        .otherStopWords = {
            "o", "a", "e", "as", "no", "procuro", "arquivo", "arquivos", "ficheiro", "ficheiros", "foi", "era",
            "sobre", "ou", "seu", "sua", "feira", "passado", "passada",
        },
        .elisions = {},
        .phrases = {
            {"o ano passado", "last year"},
            {"do ano passado", "last year"},
            {"ano passado", "last year"},
            {"deste ano", "this year"},
            {"este ano", "this year"},
            {"a semana passada", "last week"},
            {"da semana passada", "last week"},
            {"semana passada", "last week"},
            {"esta semana", "this week"},
            {"nesta semana", "this week"},
            {"o mes passado", "last month"},
            {"do mes passado", "last month"},
            {"mes passado", "last month"},
            {"este mes", "this month"},
            {"este verao", "this summer"},
            {"neste verao", "this summer"},
            {"este inverno", "this winter"},
            {"este outono", "this autumn"},
            {"esta primavera", "this spring"},
            {"deste mes", "this month"},
            {"anteontem", "a couple of days ago"},
            {"ontem", "yesterday"},
            {"hoje de manha", "today"},
            {"esta manha", "today"},
            {"hoje", "today"},
            {"proxima semana", "next week"},
            {"proximo mes", "next month"},
            {"folha de calculo", "spreadsheet"},
            {"captura de tela", "screenshot"},
            {"captura de ecra", "screenshot"},
            {"print de tela", "screenshot"},
            {"area de trabalho", "desktop"},
            {"mais recente", "latest"},
            {"mais novo", "newest"},
        },
        .words = {
            {"pasta", "folder"}, {"pastas", "folder"}, {"foto", "photo"}, {"fotos", "photos"}, {"imagem", "image"},
            {"imagens", "images"}, {"video", "video"}, {"videos", "videos"}, {"documento", "document"},
            {"documentos", "documents"}, {"apresentacao", "presentation"}, {"apresentacoes", "presentations"},
            {"musica", "song"}, {"musicas", "songs"}, {"gravacao", "recording"}, {"planilha", "spreadsheet"},
            {"planilhas", "spreadsheets"}, {"digitalizado", "scanned"}, {"digitalizada", "scanned"},
            {"escaneado", "scanned"}, {"escaneada", "scanned"}, {"transferencias", "downloads"},
            {"baixado", "downloaded"}, {"baixados", "downloaded"}, {"grande", "big"}, {"maior", "biggest"},
            {"enorme", "huge"}, {"pequeno", "small"}, {"pequena", "small"}, {"ultimo", "latest"},
            {"ultima", "latest"}, {"novo", "new"}, {"nova", "new"}, {"atual", "current"}, {"velho", "old"},
            {"velha", "old"}, {"antigo", "old"}, {"antiga", "old"}, {"janeiro", "january"}, {"fevereiro", "february"},
            {"marco", "march"}, {"abril", "april"}, {"maio", "in may"}, {"junho", "june"}, {"julho", "july"},
            {"agosto", "august"}, {"setembro", "september"}, {"outubro", "october"}, {"novembro", "november"},
            {"dezembro", "december"}, {"verao", "summer"}, {"inverno", "winter"}, {"outono", "autumn"},
            {"primavera", "spring"}, {"segunda", "monday"}, {"terca", "tuesday"}, {"quarta", "wednesday"},
            {"quinta", "thursday"}, {"sexta", "friday"}, {"sabado", "saturday"}, {"domingo", "sunday"},
            {"natal", "christmas"}, {"meu", "my"}, {"minha", "my"}, {"meus", "my"}, {"minhas", "my"}, {"de", "of"},
            {"do", "of"}, {"da", "of"}, {"dos", "of"}, {"das", "of"}, {"para", "for"}, {"com", "with"},
            {"que", "that"}, {"menciona", "mentions"}, {"diz", "says"}, {"contem", "contains"},
        },
        .agoBefore = {
            "ha", "faz",
        },
        .agoAfter = {
            "atras",
        },
        .numbers = {
            {"um", "a"}, {"uma", "a"}, {"dois", "two"}, {"duas", "two"}, {"tres", "three"}, {"quatro", "four"},
            {"cinco", "five"}, {"alguns", "a few"}, {"algumas", "a few"},
        },
        .units = {
            {"dia", "day"}, {"dias", "days"}, {"semana", "week"}, {"semanas", "weeks"}, {"mes", "month"},
            {"meses", "months"}, {"ano", "year"}, {"anos", "years"},
        },
        .nounPairs = {
            {"fatura", {"invoice", "bill"}}, {"faturas", {"invoices", "bills"}}, {"conta", {"bill"}},
            {"recibo", {"receipt"}}, {"contrato", {"contract"}}, {"receita", {"recipe"}}, {"receitas", {"recipes"}},
            {"passaporte", {"passport"}}, {"cnh", {"licence", "license"}}, {"seguro", {"insurance"}},
            {"holerite", {"payslip"}}, {"orcamento", {"quote", "budget"}}, {"horario", {"timetable", "schedule"}},
            {"casamento", {"wedding"}}, {"aniversario", {"birthday"}}, {"ferias", {"holiday", "holidays"}},
            {"viagem", {"trip", "travel"}}, {"agua", {"water"}}, {"luz", {"power", "electricity"}},
            {"escola", {"school"}}, {"medico", {"doctor"}}, {"vacina", {"vaccine", "immunisation"}},
            {"vacinas", {"vaccines", "immunisation"}}, {"desenho", {"drawing"}}, {"desenhos", {"drawings"}},
            {"avo", {"grandma", "grandpa"}}, {"familia", {"family"}}, {"casa", {"house", "home"}}, {"carro", {"car"}},
            {"banco", {"bank"}}, {"extrato", {"statement"}}, {"bilhete", {"ticket"}}, {"passagem", {"ticket"}},
            {"voo", {"flight"}}, {"voos", {"flights"}}, {"cartao", {"card"}}, {"certificado", {"certificate"}},
            {"formulario", {"form"}}, {"festa", {"party"}}, {"praia", {"beach"}},
            {"apartamento", {"apartment", "flat"}}, {"aluguel", {"rent"}}, {"aluguer", {"rent"}},
            {"relatorio", {"report"}}, {"impostos", {"tax"}}, {"natal", {"christmas"}}, {"encanador", {"plumber"}},
            {"canalizador", {"plumber"}}, {"eletricista", {"electrician"}},
        },
        .mainWordFirst = true,
        .capitalisesNouns = false,
    };
    // portuguese() calls no other language's function, so the packs can be built in whatever order
    // they are first asked for. As a local static, the pack is also ready when code asks for it
    // during the start of the program; an object at namespace level could still be empty then,
    // because the order of initialisation between source files is not fixed. Another built-in
    // language needs a function of this form, its declaration in Languages.h and an entry in
    // builtIn(). Without that entry it compiles but stays out of the list, and the place of the
    // entry decides who wins a tie.
    return pack;
}

}  // namespace zarvo::Languages
