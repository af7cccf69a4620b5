#pragma once
// Descriptions in the languages of the built-in packs beside their English counterparts, read on
// Wednesday 14 May 2025 at noon in Berlin: the table of the foreign-description test, and the work
// of the description benchmark.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::test {

struct Counterpart {
    std::string description;
    std::string english;
    std::vector<std::string> names;  // the first word of each name group
    std::optional<int64_t> head;
    bool timed;  // the English gives a time window
};

// 14 May 2025, 12:00 in Berlin.
constexpr double foreignNow = 1'747'216'800;

inline const std::vector<Counterpart>& foreignDescriptions() {
    static const std::vector<Counterpart> cases = {
        {"la factura del fontanero de la semana pasada",
         "the plumber's invoice from last week",
         {"factura", "fontanero"},
         0,
         true},
        {"el video más grande de descargas", "the biggest video in downloads", {}, std::nullopt, false},
        {"mis documentos de hace tres días", "my documents from three days ago", {}, std::nullopt, true},
        {"fotos de la playa de mayo", "photos of the beach in may", {"playa"}, std::nullopt, true},

        {"la facture du plombier de la semaine dernière",
         "the plumber's invoice from last week",
         {"facture", "plombier"},
         0,
         true},
        {"les photos de Noël de l'année dernière", "photos of christmas last year", {"christmas"}, std::nullopt, true},
        {"mes documents d'hier", "my documents from yesterday", {}, std::nullopt, true},
        {"la plus grande vidéo", "the biggest video", {}, std::nullopt, false},

        {"fotos da praia do mês passado", "photos of the beach from last month", {"praia"}, std::nullopt, true},
        {"planilha de há dois dias", "spreadsheet from two days ago", {}, std::nullopt, true},
        {"o maior vídeo dos meus downloads", "the biggest video in my downloads", {}, std::nullopt, false},

        {"la ricevuta di tre giorni fa", "the receipt from three days ago", {"ricevuta"}, std::nullopt, true},
        {"foto di natale dell'anno scorso", "photos of christmas last year", {"christmas"}, std::nullopt, true},
        {"il video più grande", "the biggest video", {}, std::nullopt, false},

        {"mein Lebenslauf von vor zwei Wochen", "my lebenslauf from two weeks ago", {"lebenslauf"}, std::nullopt, true},
        {"die größte Präsentation von letzter Woche",
         "the biggest presentation from last week",
         {},
         std::nullopt,
         true},
        {"Rechnung vom Klempner von gestern", "invoice from the plumber yesterday", {"rechnung", "klempner"}, 0, true},
    };
    return cases;
}

}  // namespace zarvo::test
