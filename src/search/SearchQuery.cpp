/*
 * Turns typed search text into name tests and filters, and derives from the finished tests what a
 * scan or a ranking can use. The constructor splits the text into tokens and weighs all of them
 * against the limits before it parses the first, so a refused text leaves no half-filled query.
 * Each token then either sets a filter field or becomes a term in `must` or `mustNot`. Order
 * matters in both steps: the first prefix that fits decides what a token is, and partsOf() has to
 * follow the same choices as parse(). The methods that return words, spellings or the needle read
 * `must` alone.
 */
#include "search/SearchQuery.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"
#include "search/RegionalSpellings.h"

namespace zarvo {

// No folding happens here: the caller passes text that has been through normalisedLower, as
// makeTerm() does.
SearchQuery::Term SearchQuery::Term::sub(std::string bytes) {
    Term term;
    term.kind = Kind::sub;
    term.bytes = std::move(bytes);
    return term;
}

SearchQuery::Term SearchQuery::Term::glob(std::string pattern) {
    Term term;
    term.kind = Kind::glob;
    // The pattern is compiled before the next line moves the string away.
    term.globPattern = std::make_shared<const Glob::Pattern>(pattern);
    term.bytes = std::move(pattern);
    return term;
}

SearchQuery::Term SearchQuery::Term::makeRegex(Regex compiled) {
    Term term;
    term.kind = Kind::regex;
    term.regex = std::move(compiled);
    return term;
}

SearchQuery::Term SearchQuery::Term::path(std::string bytes) {
    Term term;
    term.kind = Kind::path;
    term.bytes = std::move(bytes);
    return term;
}

// makeTerm() passes two alternatives or more; a single one it returns unwrapped.
SearchQuery::Term SearchQuery::Term::any(std::vector<Term> terms) {
    Term term;
    term.kind = Kind::any;
    term.terms = std::move(terms);
    return term;
}

// The position carries meaning: plainWords() takes the first element as the typed word and
// otherSpellings() takes the rest.
SearchQuery::Term SearchQuery::Term::makeSpellings(std::vector<std::string> wordThenSpellings) {
    Term term;
    term.kind = Kind::spellings;
    term.spellings = std::move(wordThenSpellings);
    return term;
}

namespace {

// Whether a character begins at byte `at` of the text, rather than a mark or joiner that belongs to
// the character before it. Only ASCII characters stand before `at` here, and after those only these
// three kinds of code point continue a character.
bool characterStartsAt(std::string_view text, size_t at) {
    // A prefix that fills the whole text, such as a bare "ext:", has nothing after it that could
    // change its last character.
    if (at >= text.size()) return true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto next = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, next, static_cast<int32_t>(text.size()), c);
    // U8_NEXT gives a negative value for malformed bytes; they count as a character of their own,
    // so the prefix before them stands.
    if (c < 0) return true;
    const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind != U_GCB_EXTEND && kind != U_GCB_ZWJ && kind != U_GCB_SPACING_MARK;
}

// Only ASCII letters lower-case into the ASCII prefixes tested here (the Kelvin sign gives k, which
// none of them holds), so a byte-wise ASCII test equals testing the Unicode lower-casing of the token.
// The prefix is whole characters: "ext:" followed by a combining accent ends in another character.
bool startsWithFolded(std::string_view text, std::string_view lowerPrefix) {
    // The length test keeps text[i] within bounds in the loop.
    if (text.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return characterStartsAt(text, lowerPrefix.size());
}

// A "/" or "~" that carries a combining accent is another character and does not count as the
// sign.
bool startsWithCharacter(std::string_view text, char first) {
    return !text.empty() && text.front() == first && characterStartsAt(text, 1);
}

// With equal lengths the prefix is the whole text, so "folder:" passes and "folder:x" does not.
bool equalsFolded(std::string_view text, std::string_view lowerWord) {
    return text.size() == lowerWord.size() && startsWithFolded(text, lowerWord);
}

// The tab is named apart because Unicode classes it as a control character, not as a space
// separator.
bool isTrimmed(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Space separators and tabs go from both ends; newlines stay.
std::string_view trimmed(std::string_view text) { return trimmedWhere(text, isTrimmed); }

// Compares bytes, so the result may end inside a UTF-8 character, which is enough for a search on
// bytes. "colour" and "color" give "colo"; words that differ in their first byte give an empty
// string, which scanNeedle() passes over.
std::string commonPrefix(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    std::string_view prefix = words.front();
    for (const std::string& word : words) {
        size_t n = 0;
        while (n < prefix.size() && n < word.size() && prefix[n] == word[n]) ++n;
        prefix = prefix.substr(0, n);
    }
    return std::string(prefix);
}

// The literal runs of a glob up to its first bracket: every name that the glob accepts holds each.
void globRuns(std::string_view pattern, std::vector<std::string>& runs) {
    // Without a bracket find() gives npos, and the minimum keeps the whole pattern. Text after a
    // bracket is left unused, which can only make the needle shorter, not wrong.
    pattern = pattern.substr(0, std::min(pattern.find('['), pattern.size()));
    size_t start = 0;
    // The index runs one past the end so that the last run is closed too: "re*port?.txt" gives
    // "re", "port" and ".txt".
    for (size_t i = 0; i <= pattern.size(); ++i) {
        if (i == pattern.size() || pattern[i] == '*' || pattern[i] == '?' || pattern[i] == '\\') {
            if (i > start) runs.emplace_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
}

}  // namespace

// The first loop only measures. Both refusals return before any parse() call, which keeps the
// promise that a refused query is empty.
SearchQuery::SearchQuery(std::string_view text, bool leaveOutNoisy) : excludeNoisy(leaveOutNoisy) {
    const std::vector<Token> tokens = tokenize(text);
    size_t parts = 0;
    for (const Token& token : tokens) {
        // The size is that of the whole token in bytes, with its "!" and prefix but without its
        // quotes; exactly longestWord bytes still pass.
        if (token.text.size() > longestWord) {
            refusal = "a word of the search is too long (at most " + std::to_string(longestWord) + " bytes)";
            return;
        }
        parts += partsOf(token);
    }
    if (parts > mostParts) {
        refusal = "too many words in the search (at most " + std::to_string(mostParts) + ")";
        return;
    }
    for (const Token& token : tokens) parse(token);
}

// Counts separators plus one without looking at the pieces, so the result may exceed what parse()
// stores: "ext:jpg,,png" counts three and gives two extensions.
size_t SearchQuery::partsOf(const Token& token) {
    std::string_view t = token.text;
    if (token.negated) t.remove_prefix(1);
    const auto counted = [&](std::string_view separators) {
        return 1 + static_cast<size_t>(std::count_if(t.begin(), t.end(), [&](char c) {
                   return separators.find(c) != std::string_view::npos;
               }));
    };
    // Tested before `quoted`, because parse() splits the extensions of a quoted token as well.
    if (startsWithFolded(t, "ext:")) return counted(",;");
    if (token.quoted || startsWithFolded(t, "in:") || startsWithFolded(t, "content:") || startsWithFolded(t, "regex:"))
        return 1;
    return counted("|");
}

// Walks grapheme clusters instead of bytes, so that a quote, blank or "!" is judged together with
// any marks attached to it. Quotes join what they touch: ab"c d"e is the one token "abc de",
// quoted as a whole. A quote left open runs to the end of the text.
std::vector<SearchQuery::Token> SearchQuery::tokenize(std::string_view text) {
    std::vector<Token> tokens;
    const icu::UnicodeString decoded = decodeUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator there are no tokens, and the query comes out empty with no refusal
    // set.
    if (U_FAILURE(status) || !clusters) return tokens;
    clusters->setText(decoded);

    icu::UnicodeString current;
    bool inQuotes = false;
    bool quoted = false;
    size_t clusterCount = 0;
    bool bangFirst = false;
    auto emit = [&] {
        // Negation is settled only here, when the length is known: "!" alone stays an ordinary
        // word, while "!a" is negated.
        tokens.push_back({toUtf8(current), quoted, bangFirst && clusterCount > 1});
        current.remove();
        quoted = false;
        clusterCount = 0;
    };
    for (int32_t begin = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         begin = end, end = clusters->next()) {
        const UChar32 first = decoded.char32At(begin);
        // A cluster longer than one unit is a quote with a mark on it, which is kept as text.
        if (end - begin == 1 && first == '"') {
            quoted = true;
            inQuotes = !inQuotes;
            continue;
        }
        // The first code point is enough to tell: "\r\n" is a single cluster and begins with white
        // space.
        if (!inQuotes && u_isUWhiteSpace(first)) {
            // An empty pair of quotes before a blank gives an empty token: it counts as one part,
            // and makeTerm() then makes no term of it.
            if (!current.isEmpty() || quoted) emit();
            quoted = false;
            continue;
        }
        // A NUL would cut the token short for every C interface that sees it later.
        icu::UnicodeString cluster(decoded, begin, end - begin);
        cluster.findAndReplace(icu::UnicodeString(static_cast<UChar>(0)), icu::UnicodeString());
        // A cluster that held only a NUL is not counted, so a "!" after it is still the first
        // character.
        if (cluster.isEmpty()) continue;
        if (clusterCount == 0) bangFirst = cluster == icu::UnicodeString(static_cast<UChar>('!'));
        current += cluster;
        ++clusterCount;
    }
    if (!current.isEmpty()) emit();
    return tokens;
}

void SearchQuery::parse(const Token& token) {
    std::string_view t = token.text;
    const bool negated = token.negated;
    if (negated) t.remove_prefix(1);

    if (startsWithFolded(t, "ext:")) {
        // Empty pieces are dropped and only leading dots are removed: ".JPG,;tar.gz" gives "jpg"
        // and "tar.gz". With nothing left, `exts` stays as it was.
        std::string_view rest = t.substr(4);
        while (!rest.empty()) {
            const size_t cut = std::min(rest.find_first_of(",;"), rest.size());
            std::string piece = normalisedLower(rest.substr(0, cut));
            rest = cut < rest.size() ? rest.substr(cut + 1) : std::string_view();
            const size_t dots = std::min(piece.find_first_not_of('.'), piece.size());
            piece.erase(0, dots);
            if (!piece.empty()) exts.push_back(std::move(piece));
        }
        return;
    }
    if (startsWithFolded(t, "in:")) {
        std::string value(trimmed(t.substr(3)));
        // The home folder is put in before the test for a leading slash, so that "~/Docs" can
        // become a scope path. The loop after it strips trailing slashes but keeps a lone "/",
        // which is the root.
        if (startsWithCharacter(value, '~')) value = Paths::homeDir() + value.substr(1);
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // Paths keep their case as typed, since they are looked up; words are folded, to be found
        // in lower-case paths.
        if (startsWithCharacter(value, '/')) {
            scopePaths.push_back(std::move(value));
        } else if (!value.empty()) {
            // A value that folds to nothing (a lone accent) still gives its word, which every folder holds.
            scopeWords.push_back(normalisedLower(value));
        }
        return;
    }
    if (startsWithFolded(t, "content:")) {
        const std::string_view value = trimmed(t.substr(8));
        // A later "content:" replaces an earlier one, but an empty one leaves the earlier value
        // standing.
        if (!value.empty()) content = std::string(value);
        return;
    }
    if (startsWithFolded(t, "regex:")) {
        const std::string_view pattern = t.substr(6);
        if (pattern.empty()) return;
        // The pattern goes in neither trimmed nor folded, for it is matched on stored names. One
        // that does not compile adds no term.
        if (auto compiled = Regex::compile(pattern, true)) add(Term::makeRegex(std::move(*compiled)), negated);
        return;
    }
    // Only the bare word sets the filter; a token with more text after the colon goes on to
    // makeTerm() as a name to find.
    if (equalsFolded(t, "folder:") || equalsFolded(t, "folders:")) {
        foldersOnly = true;
        return;
    }
    if (equalsFolded(t, "file:") || equalsFolded(t, "files:")) {
        filesOnly = true;
        return;
    }
    if (auto term = makeTerm(t, token.quoted)) add(std::move(*term), negated);
}

// Gives nothing when no text is left to test. The order of the tests below decides the kind of
// term.
std::optional<SearchQuery::Term> SearchQuery::makeTerm(std::string_view token, bool quoted) {
    if (!quoted && token.find('|') != std::string_view::npos) {
        std::vector<Term> alternatives;
        while (!token.empty()) {
            const size_t cut = std::min(token.find('|'), token.size());
            if (cut > 0) {
                // The piece holds no bar, so the recursion goes one level deep. Empty pieces are
                // skipped: "a||b" has two alternatives and "|" has none.
                if (auto term = makeTerm(token.substr(0, cut), false)) alternatives.push_back(std::move(*term));
            }
            token = cut < token.size() ? token.substr(cut + 1) : std::string_view();
        }
        if (alternatives.empty()) return std::nullopt;
        // Unwrapped, "a|" acts just like "a": plainWords() and scanNeedle() can use the term,
        // whereas an `any` term gives them nothing.
        if (alternatives.size() == 1) return std::move(alternatives.front());
        return Term::any(std::move(alternatives));
    }
    std::string word = normalisedLower(token);
    if (word.empty()) return std::nullopt;
    if (word.find('/') != std::string::npos) return Term::path(std::move(word));
    if (quoted) return Term::sub(std::move(word));
    // A bracket alone does not make a glob; it takes an asterisk or a question mark.
    if (word.find_first_of("*?") != std::string::npos) return Term::glob(std::move(word));
    std::vector<std::string> spellings = regionalSpellings(word);
    if (spellings.empty()) return Term::sub(std::move(word));
    spellings.insert(spellings.begin(), std::move(word));
    return Term::makeSpellings(std::move(spellings));
}

void SearchQuery::add(Term term, bool negated) { (negated ? mustNot : must).push_back(std::move(term)); }

// `excludeNoisy` is left out on purpose of the list: it narrows a search but asks for nothing by
// itself. A refused query counts as empty too.
bool SearchQuery::isEmpty() const {
    return must.empty() && mustNot.empty() && exts.empty() && scopePaths.empty() && scopeWords.empty() &&
           scopeIds.empty() && !content && !minMtime && !maxMtime && !foldersOnly && !filesOnly;
}

// All or nothing: a single glob, regex, path or `any` term among the required ones means no list,
// so a caller never gets part of the words.
std::optional<std::vector<std::string>> SearchQuery::plainWords() const {
    if (must.empty()) return std::nullopt;
    std::vector<std::string> words;
    for (const Term& term : must) {
        if (term.kind == Term::Kind::sub) words.push_back(term.bytes);
        else if (term.kind == Term::Kind::spellings && !term.spellings.empty()) words.push_back(term.spellings.front());
        else return std::nullopt;
    }
    return words;
}

// A word without variants still gets an empty list, so that list i belongs to word i of
// plainWords() whenever that returns words.
std::vector<std::vector<std::string>> SearchQuery::otherSpellings() const {
    std::vector<std::vector<std::string>> others;
    for (const Term& term : must) {
        if (term.kind == Term::Kind::sub) {
            others.emplace_back();
        } else if (term.kind == Term::Kind::spellings) {
            others.emplace_back(term.spellings.begin() + (term.spellings.empty() ? 0 : 1), term.spellings.end());
        }
    }
    return others;
}

// Picks the required word with the most bytes, the earlier one when lengths are equal, and returns
// it ahead of its variants. For "fix colour" that is "colour", with 6 bytes against 3.
std::optional<std::vector<std::string>> SearchQuery::primarySpellings() const {
    const Term* best = nullptr;
    size_t bestLength = 0;
    for (const Term& term : must) {
        size_t length = 0;
        if (term.kind == Term::Kind::sub) length = term.bytes.size();
        else if (term.kind == Term::Kind::spellings && !term.spellings.empty()) length = term.spellings.front().size();
        else continue;
        if (length > bestLength) {
            best = &term;
            bestLength = length;
        }
    }
    if (!best) return std::nullopt;
    if (best->kind == Term::Kind::sub) return std::vector<std::string>{best->bytes};
    return best->spellings;
}

// Path, regex and `any` terms offer no candidate here. A word with variants offers only their
// common start, because a name may hold any one of them. For "report *2024*.pdf" the candidates
// may be "report", "2024" and ".pdf", and "report" wins.
std::optional<std::string> SearchQuery::scanNeedle() const {
    if (must.empty()) return std::nullopt;
    std::vector<std::string> candidates;
    for (const Term& term : must) {
        if (term.kind == Term::Kind::sub) candidates.push_back(term.bytes);
        else if (term.kind == Term::Kind::spellings) candidates.push_back(commonPrefix(term.spellings));
    }
    for (const Term& term : must) {
        if (term.kind == Term::Kind::glob) globRuns(term.bytes, candidates);
    }
    const std::string* best = nullptr;
    for (const std::string& candidate : candidates) {
        // The strict comparison keeps the earlier candidate on equal length, and words were listed
        // before glob runs. Empty candidates would match every name and filter nothing.
        if (!candidate.empty() && (!best || candidate.size() > best->size())) best = &candidate;
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace zarvo
