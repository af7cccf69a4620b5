// A language file's text read into a file. People write these files by hand, so text that is no
// JSON is told where it breaks (line and column, as an editor counts them) and what belongs there,
// in words for someone who has never read a JSON grammar.

#include <algorithm>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "languages/LanguageFile.h"

namespace zarvo {

namespace {

using nlohmann::json;

// Where the reader gave up and its reason, in its own words.
struct Stop {
    // Bytes read when it gave up: the byte it stopped at is the one before.
    size_t position = 0;
    int id = 0;
    std::string reason;  // without the file's own text, which the reader quotes as "last read"
};

// The reader's reason less its quote of the text it last read, so that no words of the file can
// pass for the reader's.
std::string readersOwnWords(std::string reason, const std::string& lastRead) {
    const std::string quote = "; last read: '" + lastRead + "'";
    if (const size_t at = reason.find("; last read: '");
        at != std::string::npos && reason.compare(at, quote.size(), quote) == 0)
        reason.erase(at, quote.size());
    return reason;
}

// Follows the reader's events only to learn where it stops.
class StopFinder : public nlohmann::json_sax<json> {
public:
    std::optional<Stop> stop;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& lastRead,
                     const nlohmann::detail::exception& error) override {
        stop = Stop{position, error.id, readersOwnWords(error.what(), lastRead)};
        return false;
    }
};

std::string inQuotes(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

bool isStructural(char c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',' || c == '"'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNumberPart(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The reader's names of what it found or wanted, as a person would say them.
std::string plainToken(std::string_view token) {
    if (token == "end of input") return "the end of the file";
    if (token == "string literal") return "text in double quotes";
    if (token == "number literal") return "a number";
    if (token == "true literal") return inQuotes("true");
    if (token == "false literal") return inQuotes("false");
    if (token == "null literal") return inQuotes("null");
    if (token == "'[', '{', or a literal")
        return "a value (text in double quotes, a number, true, false, null, a list or an object)";
    if (token.size() == 3 && token.front() == '\'' && token.back() == '\'') return inQuotes(token.substr(1, 1));
    return std::string(token);
}

// What belongs where the reader stopped, from what it wanted and where it was: after a value inside
// an object or a list, a comma may come as well as the closing bracket.
std::string plainExpectation(std::string_view expected, std::string_view context) {
    if (context == "object" && expected == "'}'") return inQuotes(",") + " or " + inQuotes("}");
    if (context == "array" && expected == "']'") return inQuotes(",") + " or " + inQuotes("]");
    if (context == "object key" && expected == "string literal") return "a key in double quotes";
    return plainToken(expected);
}

// The text of `reason` that follows `marker`, up to `end` or its end.
std::string_view partAfter(std::string_view reason, std::string_view marker, std::string_view end = {}) {
    const size_t at = reason.find(marker);
    if (at == std::string_view::npos) return {};
    std::string_view part = reason.substr(at + marker.size());
    if (!end.empty()) part = part.substr(0, part.find(end));
    return part;
}

// The word the reader could not take (tru, 'code', code), which holds the byte it stopped at or
// ends just before it; a long one cut to its start.
std::string wordAt(std::string_view content, size_t& at) {
    const auto isWordPart = [](char c) { return !isBlank(c) && !isStructural(c); };
    size_t start = at;
    while (start > 0 && isWordPart(content[start - 1])) --start;
    size_t end = at;
    while (end < content.size() && isWordPart(content[end])) ++end;
    at = start;
    constexpr size_t longest = 30;
    if (end - start <= longest) return std::string(content.substr(start, end - start));
    size_t cut = start + longest;
    while (cut > start && (static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80) --cut;
    return std::string(content.substr(start, cut - start)) + "…";
}

// Where the text in quotes that ends at `at` (its closing quote) began.
size_t openingQuoteBefore(std::string_view content, size_t at) {
    for (size_t i = at; i-- > 0;) {
        if (content[i] != '"') continue;
        size_t backslashes = 0;
        while (backslashes < i && content[i - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return i;
    }
    return at;
}

// The sentence for the place `at` (moved to where what it names begins), or nothing for a
// reason this reader does not give.
std::optional<std::string> plainReason(std::string_view content, const Stop& stop, size_t& at) {
    const std::string_view reason = stop.reason;
    if (stop.id == 406) {
        while (at > 0 && isNumberPart(content[at - 1])) --at;
        size_t end = at;
        while (end < content.size() && isNumberPart(content[end])) ++end;
        return "the number " + inQuotes(content.substr(at, end - at)) + " is too large.";
    }
    if (stop.id != 101) return std::nullopt;
    const std::string_view context = partAfter(reason, "while parsing ", " - ");
    const std::string_view expected = partAfter(reason, "; expected ");
    const std::string expectation =
        expected.empty() ? plainToken("'[', '{', or a literal") : plainExpectation(expected, context);
    if (const std::string_view found = partAfter(reason, " - unexpected ", ";"); !found.empty()) {
        if (found == "string literal") at = openingQuoteBefore(content, at);
        if (found == "number literal")
            while (at > 0 && isNumberPart(content[at - 1])) --at;
        if (found == "end of input") return "expected " + expectation + " but the file ends.";
        return "expected " + expectation + " but found " + plainToken(found) + ".";
    }
    if (reason.find(" - invalid literal") != std::string_view::npos) {
        const std::string word = wordAt(content, at);
        std::string sentence = "expected " + expectation + " but found " + inQuotes(word) + ".";
        if (word.starts_with('\'')) sentence += " Texts and keys go in double quotes (\").";
        return sentence;
    }
    if (reason.find("missing closing quote") != std::string_view::npos) {
        at = openingQuoteBefore(content, at);
        return "the text in double quotes that starts here has no closing quote.";
    }
    if (const std::string_view character = partAfter(reason, "control character ", " "); !character.empty()) {
        if (character == "U+000A" || character == "U+000D")
            return "expected a closing quote (\") before the end of the line.";
        return "text in double quotes can\u2019t hold the control character " + std::string(character) +
               "; write it as \\u" + std::string(character.substr(2)) + ".";
    }
    if (reason.find("forbidden character after backslash") != std::string_view::npos)
        return "expected one of \" \\ / b f n r t u after a backslash (\\) but found " +
               inQuotes(content.substr(at, 1)) + ".";
    if (reason.find("surrogate") != std::string_view::npos)
        return "expected the two \\u escapes of a character beyond U+FFFF, \\uD800 to \\uDBFF then \\uDC00 to "
               "\\uDFFF.";
    if (reason.find("'\\u'") != std::string_view::npos) return "expected four hexadecimal digits after \\u.";
    if (reason.find("ill-formed UTF-8") != std::string_view::npos)
        return "expected text in UTF-8 but found a byte of another encoding; save the file as UTF-8.";
    if (const std::string_view after = partAfter(reason, "expected digit after '", "'"); !after.empty())
        return "expected a digit after " + inQuotes(after) + ".";
    if (reason.find("invalid number") != std::string_view::npos) return "expected a number.";
    return std::nullopt;
}

// "line 3, column 5" of a byte: lines as counted by line breaks, columns by characters from 1.
std::string lineAndColumn(std::string_view content, size_t at) {
    at = std::min(at, content.size());
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < at; ++i)
        if (content[i] == '\n') ++line, lineStart = i + 1;
    // A byte-order mark is no character an editor shows.
    if (line == 1 && content.starts_with("\xEF\xBB\xBF") && at >= 3) lineStart = 3;
    size_t column = 1;
    for (size_t i = lineStart; i < at; ++i)
        if ((static_cast<unsigned char>(content[i]) & 0xC0) != 0x80) ++column;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string syntaxProblem(std::string_view content) {
    std::string_view text = content;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (std::all_of(text.begin(), text.end(), isBlank)) return "it is empty.";
    StopFinder finder;
    json::sax_parse(content, &finder);
    if (!finder.stop) return "it isn\u2019t valid JSON.";
    size_t at = finder.stop->position == 0 ? 0 : finder.stop->position - 1;
    const std::optional<std::string> reason = plainReason(content, *finder.stop, at);
    return lineAndColumn(content, at) + ": " + reason.value_or("it isn\u2019t valid JSON here.");
}

}  // namespace

Expected<LanguageFile> LanguageFile::read(std::string_view content) {
    const json value = json::parse(content, nullptr, false);
    if (value.is_discarded()) return Failure{syntaxProblem(content)};
    return decode(value);
}

}  // namespace zarvo
