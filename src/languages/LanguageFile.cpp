// Reading and writing language files. Decoding says, in a sentence meant for the user, which value
// is wrong and why; the first wrong value in field order is the one named.

#include "languages/LanguageFile.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "platform/Text.h"

namespace zarvo {

namespace {

using nlohmann::json;

// Thrown by the readers below at the first wrong value and caught in decode, which turns it into a
// Failure; a reader called outside that try would let it escape.
struct Problem {
    std::string message;
};

std::string quoted(const std::string& path) { return "\u201c" + path + "\u201d"; }

// Worded to follow "but found" in the message of expect. All three JSON number types read the same
// to the user; null does not come here, as expect reports it first.
std::string kindOf(const json& value) {
    switch (value.type()) {
        case json::value_t::string: return "text";
        case json::value_t::boolean: return "true or false";
        case json::value_t::array: return "a list";
        case json::value_t::object: return "an object";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        default: return "something else";
    }
}

// Throws the problem of a value that is null or not of the expected JSON type.
void expect(const json& value, json::value_t type, const std::string& path, const char* expected) {
    // Null gets its own message before the type test. For optional top-level keys optionalField
    // has already skipped null, so this reports a null code or a null inside a list or object.
    if (value.is_null()) throw Problem{quoted(path) + " is empty."};
    const bool fits = value.type() == type;
    if (!fits)
        throw Problem{quoted(path) + " is the wrong kind of value: expected " + expected + " but found " +
                      kindOf(value) + "."};
}

std::string textOf(const json& value, const std::string& path) {
    expect(value, json::value_t::string, path, "text");
    return value.get<std::string>();
}

LanguageFile::Words wordsOf(const json& value, const std::string& path) {
    expect(value, json::value_t::array, path, "a list of texts");
    LanguageFile::Words words;
    // Positions count from 0 and join the path, so a number as the third text of elisions is
    // reported as "elisions.2".
    for (size_t i = 0; i < value.size(); ++i) words.push_back(textOf(value[i], path + "." + std::to_string(i)));
    return words;
}

LanguageFile::Table tableOf(const json& value, const std::string& path) {
    expect(value, json::value_t::object, path, "an object of texts");
    LanguageFile::Table table;
    // nlohmann's json keeps object keys sorted, so of several wrong entries the first by key is
    // named, not the first in the file.
    for (const auto& [key, entry] : value.items()) table[key] = textOf(entry, path + "." + key);
    return table;
}

std::map<std::string, LanguageFile::Words> pairsOf(const json& value, const std::string& path) {
    expect(value, json::value_t::object, path, "an object of lists of texts");
    std::map<std::string, LanguageFile::Words> pairs;
    // The path grows at both levels: a wrong second text under the key "a" of wordPairs is named
    // "wordPairs.a.1".
    for (const auto& [key, entry] : value.items()) pairs[key] = wordsOf(entry, path + "." + key);
    return pairs;
}

bool flagOf(const json& value, const std::string& path) {
    expect(value, json::value_t::boolean, path, "true or false");
    return value.get<bool>();
}

// Reads the key when it is there and not null.
template <class T, class Read>
void optionalField(const json& object, const char* key, std::optional<T>& out, Read read) {
    // An absent key and a null both leave the field unset, while an empty list or object sets it
    // to an empty value. The key doubles as the start of the path in messages.
    const auto found = object.find(key);
    if (found != object.end() && !found->is_null()) out = read(*found, key);
}

template <class Set>
LanguageFile::Words sorted(const Set& set) {
    // Sorting makes the list independent of the set's own iteration order.
    LanguageFile::Words words(set.begin(), set.end());
    std::sort(words.begin(), words.end());
    return words;
}

template <class Map>
LanguageFile::Table tableFrom(const Map& map) {
    return LanguageFile::Table(map.begin(), map.end());
}

}  // namespace

std::optional<std::string> englishLanguageName(const std::string& code) {
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(icu::Locale::getEnglish(), name);
    std::string out = toUtf8(name);
    // ICU gives the code back when it knows no name for it, so that counts as no name; "fr" gives
    // "French".
    if (out.empty() || out == code) return std::nullopt;
    return out;
}

// The sorted lists and the tables are set even when the pack's are empty, so encode writes them as
// empty rather than leaving their keys out.
LanguageFile LanguageFile::of(const LanguagePack& pack) {
    LanguageFile file;
    file.code = pack.code;
    file.name = englishLanguageName(pack.code);
    file.functionWords = sorted(pack.functionWords);
    file.strongWords = sorted(pack.strongWords);
    file.stopWords = sorted(pack.otherStopWords);
    file.elisions = pack.elisions;
    Table phrases;
    for (const auto& [phrase, english] : pack.phrases) phrases.emplace(phrase, english);  // the first one wins
    file.phrases = std::move(phrases);
    file.words = tableFrom(pack.words);
    file.agoBefore = pack.agoBefore;
    file.agoAfter = pack.agoAfter;
    file.numbers = tableFrom(pack.numbers);
    file.units = tableFrom(pack.units);
    file.wordPairs = std::map<std::string, Words>(pack.nounPairs.begin(), pack.nounPairs.end());
    file.mainWordFirst = pack.mainWordFirst;
    file.capitalisesNouns = pack.capitalisesNouns;
    return file;
}

Expected<LanguageFile> LanguageFile::decode(const json& value) {
    if (!value.is_object()) return Failure{"it should be one JSON object, written between { and }."};
    try {
        LanguageFile file;
        const auto code = value.find("code");
        if (code == value.end()) throw Problem{"it needs \u201ccode\u201d."};
        file.code = textOf(*code, "code");
        // The order of these reads decides which error is reported: with both words and units
        // wrong, words is named. Unknown keys are ignored.
        optionalField(value, "name", file.name, textOf);
        optionalField(value, "functionWords", file.functionWords, wordsOf);
        optionalField(value, "strongWords", file.strongWords, wordsOf);
        optionalField(value, "stopWords", file.stopWords, wordsOf);
        optionalField(value, "elisions", file.elisions, wordsOf);
        optionalField(value, "phrases", file.phrases, tableOf);
        optionalField(value, "words", file.words, tableOf);
        optionalField(value, "agoBefore", file.agoBefore, wordsOf);
        optionalField(value, "agoAfter", file.agoAfter, wordsOf);
        optionalField(value, "numbers", file.numbers, tableOf);
        optionalField(value, "units", file.units, tableOf);
        optionalField(value, "wordPairs", file.wordPairs, pairsOf);
        optionalField(value, "mainWordFirst", file.mainWordFirst, flagOf);
        optionalField(value, "capitalisesNouns", file.capitalisesNouns, flagOf);
        return file;
    } catch (const Problem& problem) {
        // The half-filled file is dropped, so the caller gets either a whole one or the message.
        return Failure{problem.message};
    }
}

json LanguageFile::encode() const {
    json out = json::object();
    out["code"] = code;
    // An unset field leaves its key out, which decode reads back as unset. Key names must match
    // those in decode, or the value is silently lost on reading.
    auto put = [&out](const char* key, const auto& field) {
        if (field) out[key] = *field;
    };
    put("name", name);
    put("functionWords", functionWords);
    put("strongWords", strongWords);
    put("stopWords", stopWords);
    put("elisions", elisions);
    put("phrases", phrases);
    put("words", words);
    put("agoBefore", agoBefore);
    put("agoAfter", agoAfter);
    put("numbers", numbers);
    put("units", units);
    put("wordPairs", wordPairs);
    put("mainWordFirst", mainWordFirst);
    put("capitalisesNouns", capitalisesNouns);
    return out;
}

}  // namespace zarvo
