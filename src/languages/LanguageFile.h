#pragma once
// A language file: one language pack as a JSON object in the languages folder, as users write it.
// Every field but the code may be left out; keys the format does not name are ignored.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "languages/LanguagePack.h"
#include "platform/Expected.h"

namespace zarvo {

struct LanguageFile {
    using Words = std::vector<std::string>;
    using Table = std::map<std::string, std::string>;

    std::string code;
    // The language's English name; read and not used.
    std::optional<std::string> name;
    std::optional<Words> functionWords;
    std::optional<Words> strongWords;
    // Becomes the pack's otherStopWords.
    std::optional<Words> stopWords;
    std::optional<Words> elisions;
    std::optional<Table> phrases;
    std::optional<Table> words;
    std::optional<Words> agoBefore;
    std::optional<Words> agoAfter;
    std::optional<Table> numbers;
    std::optional<Table> units;
    // Becomes the pack's nounPairs.
    std::optional<std::map<std::string, Words>> wordPairs;
    std::optional<bool> mainWordFirst;
    std::optional<bool> capitalisesNouns;

    // The pack as a file with every field present, word sets in ascending order.
    static LanguageFile of(const LanguagePack& pack);

    // The file held by a text, or the sentence that says what is wrong with it: where the text is
    // no JSON ("line 3, column 5: expected “,” or “}” but found text in double quotes."), else
    // what decode() says.
    static Expected<LanguageFile> read(std::string_view content);
    // The file held by a JSON value, or the sentence that says what is wrong with it ("it needs
    // “code”.", "“words” is the wrong kind of value: ...").
    static Expected<LanguageFile> decode(const nlohmann::json& value);
    // "code" and every field that is present.
    nlohmann::json encode() const;

    bool operator==(const LanguageFile&) const = default;
};

// The English name of a language code ("Spanish" for "es"), or none when there is no name for it.
std::optional<std::string> englishLanguageName(const std::string& code);

}  // namespace zarvo
