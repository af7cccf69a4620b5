/*
 * Writes the word-alternatives question for a model and turns answer text back into values.
 * request and schema are built from the same words, so the answer's keys can be matched to them.
 * parse and parsePlan both cut out the JSON with braced first, which lets a model surround it with
 * other text, and give nothing when it cannot be read.
 */
#include "models/AIPrompt.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "platform/Text.h"

namespace zarvo::AIPrompt {

namespace {

// The root locale keeps the result the same for each user; under Turkish rules "I" would become a
// dotless letter and the key would no longer match.
std::string lowerCased(const std::string& text) {
    icu::UnicodeString unicode = decodeUtf8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

}  // namespace

// Braces are not balanced: "{a} or {b}" comes back whole and then fails as JSON. The result is a
// view into the caller's text and must not outlive it.
std::optional<std::string_view> braced(std::string_view text) {
    const size_t first = text.find('{');
    const size_t last = text.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
    return text.substr(first, last - first + 1);
}

// The limit of 4 is repeated as maxItems in schema; change both together.
const std::string_view alternativesInstructions =
    "You suggest other words a person may have used in a file name for the same thing. For each word you are "
    "given, list up to 4 alternatives: synonyms, short forms, other spellings, or the specific names people "
    "commonly use. Single lowercase words only. Never repeat the word itself. Reply with JSON only, one key per "
    "word.";

std::string request(const std::vector<std::string>& words, std::string_view description) {
    std::string text = "Description: ";
    text += description;
    text += "\nWords: ";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += ", ";
        text += words[i];
    }
    return text;
}

nlohmann::json schema(const std::vector<std::string>& words) {
    const nlohmann::json list = {{"type", "array"}, {"maxItems", 4}, {"items", {{"type", "string"}}}};
    nlohmann::json properties = nlohmann::json::object();
    for (const std::string& word : words) properties[word] = list;
    return {{"type", "object"}, {"properties", properties}, {"required", words}};
}

std::optional<Alternatives> parse(std::string_view answer) {
    const std::optional<std::string_view> object = braced(answer);
    if (!object) return std::nullopt;
    // Read in the answer's order, so that "later holds" means later in the text.
    const nlohmann::ordered_json read = nlohmann::ordered_json::parse(*object, nullptr, false);
    // With exceptions turned off, broken JSON yields a discarded value, which is not an object
    // either, so this one test covers both cases.
    if (!read.is_object()) return std::nullopt;
    Alternatives alternatives;
    for (const auto& [key, value] : read.items()) {
        // Elements that are not strings are skipped: {"Car": ["auto", 3]} gives "car" with "auto"
        // alone.
        std::vector<std::string> others;
        if (value.is_array())
            for (const auto& element : value)
                if (element.is_string()) others.push_back(element.get<std::string>());
        alternatives[lowerCased(key)] = std::move(others);
    }
    return alternatives;
}

std::optional<SearchPlan> parsePlan(std::string_view text) {
    const std::optional<std::string_view> object = braced(text);
    if (!object) return std::nullopt;
    const nlohmann::json read = nlohmann::json::parse(*object, nullptr, false);
    if (read.is_discarded()) return std::nullopt;
    // Only a CodingError becomes an absent plan; any other exception from decode goes on to the
    // caller.
    try {
        return SearchPlan::decode(read);
    } catch (const SearchPlan::CodingError&) {
        return std::nullopt;
    }
}

}  // namespace zarvo::AIPrompt
