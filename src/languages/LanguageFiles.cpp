// The checks that turn a user's language file into a pack, and the example files and read-me that
// show users how to write one.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "languages/LanguageStore.h"
#include "languages/WordTables.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/TextNormalise.h"
#include "platform/TextPieces.h"

namespace zarvo {

namespace {

// Takes two or three letters from a to z and nothing else, so “nl” and “nds” pass while “NL”,
// “pt-br” and “n1” do not. The length test also turns away an empty code, which all_of alone would
// accept.
bool isLanguageCode(const std::string& code) {
    return code.size() >= 2 && code.size() <= 3 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Entries are stored normalised because lookups compare normalised words. Spellings that normalise
// alike become one entry, an entry that normalises to nothing is dropped, and a field left out of
// the file gives the same empty set as an empty list.
std::unordered_set<std::string> wordSet(const std::optional<LanguageFile::Words>& entries) {
    std::unordered_set<std::string> set;
    if (entries)
        for (const std::string& entry : *entries)
            if (std::string word = normalise(entry); !word.empty()) set.insert(std::move(word));
    return set;
}

// Like wordSet(), but the order of the file is kept and so are repeated words.
std::vector<std::string> wordList(const std::optional<LanguageFile::Words>& entries) {
    std::vector<std::string> list;
    if (entries)
        for (const std::string& entry : *entries)
            if (std::string word = normalise(entry); !word.empty()) list.push_back(std::move(word));
    return list;
}

// The table is walked in ascending byte order of its raw keys, so when two keys normalise to the
// same word the later one wins: with both “Mei” and “mei”, the value of “mei” stays. Only an empty
// key drops a pair; a value that normalises to nothing is kept as an empty string.
std::unordered_map<std::string, std::string> wordMap(const std::optional<LanguageFile::Table>& table) {
    std::unordered_map<std::string, std::string> map;
    if (table)
        for (const auto& [key, value] : *table)
            if (std::string word = normalise(key); !word.empty()) map[std::move(word)] = normalise(value);
    return map;
}

// Expects a word that is already normalised. One hit in the three English tables is enough.
bool isEnglishShortWord(const std::string& word) {
    return Languages::englishWords().contains(word) || DescriptionParser::stopWords().contains(word) ||
           DescriptionParser::prepositions().contains(word);
}

bool hasSpace(const std::string& word) { return word.find(' ') != std::string::npos; }

}  // namespace

// A bad code or “en” ends the work with a message and no pack. Every later finding only adds a
// message or drops an entry, so a caller must look at both parts of the result: a usable pack can
// come with messages.
LanguageStore::PackReading LanguageStore::pack(const LanguageFile& file, std::string_view fileName) {
    const std::string name(fileName);
    PackReading reading;
    // Lower-cased before the check, which knows small letters only, so “ES” in a file counts as
    // “es” and takes the place of the built-in pack of that code.
    const std::string code(stripped(asciiLower(file.code)));
    if (!isLanguageCode(code)) {
        reading.messages.push_back(
            name + ": \u201ccode\u201d should be the two-letter language code, such as \u201cnl\u201d for Dutch.");
        return reading;
    }
    if (code == "en") {
        reading.messages.push_back(
            name + ": English is read by Zarvo\u2019s own rules, so a file for \u201cen\u201d isn\u2019t used.");
        return reading;
    }

    LanguagePack pack;
    pack.code = code;
    pack.functionWords = wordSet(file.functionWords);
    pack.strongWords = wordSet(file.strongWords);

    // Collected first and erased afterwards, since erasing from a set while looping over it would
    // invalidate the loop's iterator. The ordered set names a word once even if it stood in both
    // lists, and keeps the message the same from one run to the next.
    std::set<std::string> english;
    for (const auto* set : {&pack.functionWords, &pack.strongWords})
        for (const std::string& word : *set)
            if (isEnglishShortWord(word)) english.insert(word);
    if (!english.empty()) {
        for (const std::string& word : english) {
            pack.functionWords.erase(word);
            pack.strongWords.erase(word);
        }
        std::string named;
        size_t count = 0;
        // Only the message stops at six words; the loop above has already erased every word found.
        // With eight English words, eight are gone and the first six in byte order are named.
        for (auto word = english.begin(); word != english.end() && count < 6; ++word, ++count)
            named += (count ? ", \u201c" : "\u201c") + *word + "\u201d";
        reading.messages.push_back(name + ": left out " + named +
                                   " from the short words, because they\u2019re common in English and would make "
                                   "English descriptions read as this language.");
    }
    // Counted after the English words are gone, because only what remains can show the language.
    // Six function words and two strong ones, four of them English, leave 4 and bring the message.
    // A word in both lists counts twice. The pack is still returned, even with a count of 0.
    const size_t shortWords = pack.functionWords.size() + pack.strongWords.size();
    if (shortWords <= 4)
        reading.messages.push_back(name + " has only " + std::to_string(shortWords) +
                                   " short words, so Zarvo may not recognise descriptions in this language. Add the "
                                   "words for \u201cthe\u201d, \u201cof\u201d, \u201cmy\u201d and \u201cwith\u201d.");

    if (file.wordPairs)
        for (const auto& [noun, englishNouns] : *file.wordPairs) {
            // Nouns are paired word by word, so a key or partner with a space is dropped without a
            // message: “factuur” with “Invoice” and “tax bill” keeps only “invoice”. A noun left
            // with no partner gets no entry. Of two keys that normalise alike, the later one's
            // list replaces the earlier one's; they are not merged.
            std::string key = normalise(noun);
            if (key.empty() || hasSpace(key)) continue;
            std::vector<std::string> partners;
            for (const std::string& entry : englishNouns)
                if (std::string word = normalise(entry); !word.empty() && !hasSpace(word))
                    partners.push_back(std::move(word));
            if (!partners.empty()) pack.nounPairs[std::move(key)] = std::move(partners);
        }

    pack.otherStopWords = wordSet(file.stopWords);
    pack.elisions = wordList(file.elisions);
    pack.agoBefore = wordList(file.agoBefore);
    pack.agoAfter = wordList(file.agoAfter);
    // Going through the map first settles phrases that normalise alike. The pairs come out in no
    // particular order, so their order in the file means nothing. Only the English can be moved,
    // as a map's keys are const.
    for (auto& phrase : wordMap(file.phrases)) pack.phrases.emplace_back(phrase.first, std::move(phrase.second));
    pack.words = wordMap(file.words);
    pack.numbers = wordMap(file.numbers);
    pack.units = wordMap(file.units);
    // A file that leaves this out gets true, although a bare LanguagePack starts with false, so a
    // language with its main noun last must say so.
    pack.mainWordFirst = file.mainWordFirst.value_or(true);
    pack.capitalisesNouns = file.capitalisesNouns.value_or(false);
    // The only place that sets the pack, so an early return above always leaves it empty.
    reading.pack = std::move(pack);
    return reading;
}

// Can be called again at any time: the examples are written anew on each call, the read-me only
// when it is missing. One file that fails does not keep the others from being written.
Expected<void> LanguageStore::prepareFolder() {
    const std::string folder = LanguageStore::folder();
    if (!Paths::createFolders(folder, 0700)) return Failure{folder + ": " + std::strerror(errno)};
    std::optional<std::string> problem;
    // Keeps the first failure that carries a system error number and passes over the rest. A
    // failure whose number is 0 is not reported at all.
    const auto note = [&](const std::string& path, const Expected<void>& written) {
        if (!written && written.failure().systemError != 0 && !problem) problem = path + ": " + written.error();
    };
    // Written by temporary file and rename. Anything but a regular file under one of these names,
    // a link included, is the user's: left as it stands, never replaced nor written through.
    for (const auto& pack : Languages::builtIn()) {
        // “es” gives “_example-spanish.json”; a code with no English name is used as it is. The
        // leading underscore matters, because isLanguageFileName() refuses such names and the
        // examples are therefore never loaded as packs.
        const std::string language = asciiLower(englishLanguageName(pack->code).value_or(pack->code));
        const std::string text =
            LanguageFile::of(*pack).encode().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        const std::string path = folder + "/_example-" + language + ".json";
        note(path, AtomicFile::write(path, text, 0644, AtomicFile::Links::leftAlone));
    }
    const std::string readmePath = folder + "/README.txt";
    struct stat info {};
    // lstat() looks at the name itself, so even a link that leads nowhere counts as present. Only
    // ENOENT leads to a write; after any other error it is unknown whether a read-me is there, and
    // nothing is written.
    if (::lstat(readmePath.c_str(), &info) != 0 && errno == ENOENT)
        note(readmePath, AtomicFile::write(readmePath, readme(), 0644, AtomicFile::Links::leftAlone));
    if (problem) return Failure{*problem};
    return {};
}

// The string is made on the first call and never freed, so the reference stays valid even while
// the program shuts down. The text repeats field names, the underscore rule and the pack defaults
// from the code, and has to change along with them.
const std::string& LanguageStore::readme() {
    static const std::string& text = *new std::string(
        "Adding a language to Zarvo\n"
        "\n"
        "Zarvo reads descriptions in English, Spanish, French, Portuguese, Italian and German by itself.\n"
        "Linux offers it no translation, so in other languages it looks for your words in file names as\n"
        "they are. A file here lets Zarvo read another language, or reads one of its own languages your way.\n"
        "\n"
        "1. Copy one of the _example files, such as _example-spanish.json, and name the copy after your\n"
        "   language without the underscore, such as dutch.json. Files starting with _ are not read.\n"
        "2. Change \"code\" to your language's two-letter code: nl for Dutch, sv for Swedish, pl for Polish.\n"
        "3. Replace the words with your language's. Accents and capitals are fine.\n"
        "4. Save. Zarvo reads the file within a few seconds. Settings, Languages shows any problem and has\n"
        "   a box to try a description.\n"
        "\n"
        "The parts:\n"
        "\n"
        "functionWords   Short words that show a description is in your language: \"the\", \"of\", \"my\",\n"
        "                \"with\" and so on. Leave out words that are also English, such as \"in\" or \"is\".\n"
        "strongWords     Short words only your language uses, such as \"mijn\" in Dutch. They count double.\n"
        "stopWords       Other words to ignore, such as \"I'm looking for\", \"file\", \"files\".\n"
        "elisions        Words joined with an apostrophe, such as French \"l\" in \"l'ann\u00e9e\".\n"
        "phrases         Phrases and their English: \"vorig jaar\": \"last year\", \"deze week\": \"this week\".\n"
        "                Zarvo understands English times such as today, yesterday, this week, last week,\n"
        "                this month, last month, this year, last year, a couple of days ago, next week,\n"
        "                and the phrases screenshot, spreadsheet, latest, biggest, newest.\n"
        "words           Single words and their English: file types (\"map\": \"folder\", \"foto\": \"photo\"),\n"
        "                months (\"mei\": \"in may\"), seasons, weekdays, sizes, \"mijn\": \"my\", \"van\": \"of\",\n"
        "                \"met\": \"with\", \"voor\": \"for\".\n"
        "agoBefore,      The word for \"ago\" before the number (\"vor\" in German \"vor zwei Wochen\") or after\n"
        "agoAfter        the unit (\"geleden\" in Dutch \"twee weken geleden\").\n"
        "numbers, units  The numbers one to five, and day, days, week, weeks, month, months, year, years.\n"
        "wordPairs       Everyday nouns and their English: \"factuur\": [\"invoice\", \"bill\"]. Zarvo looks\n"
        "                for both, so English descriptions find your files and the other way round.\n"
        "mainWordFirst   true when the main noun comes first, as in \"factura del fontanero\"; false when\n"
        "                it comes last, as in English and German.\n"
        "capitalisesNouns  true for languages that capitalise every noun, such as German.\n"
        "\n"
        "For your own words in any language, such as \"rego = registration\", use My words in Settings.");
    return text;
}

}  // namespace zarvo
