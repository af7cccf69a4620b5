#pragma once
// A parsed query: name tests (terms) and filters. Typed text is read by the constructor; plan search
// starts from an empty query and fills the fields itself. Byte strings are std::string holding the
// UTF-8 of normalisedLower text, the same folding as the index's lower-case names.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Regex.h"
#include "search/Glob.h"

namespace zarvo {

class SearchQuery {
public:
    // One name test. Terms are values, never changed once made; the compiled expression of a
    // regex or glob term is shared by all its copies.
    struct Term {
        enum class Kind : uint8_t { sub, glob, regex, path, any, spellings };

        Kind kind = Kind::sub;
        std::string bytes;  // sub, path: the folded text; glob: the folded pattern
        std::shared_ptr<const Glob::Pattern> globPattern;  // glob: the pattern read once
        std::optional<Regex> regex;  // regex: case-insensitive, matched on the stored name
        std::vector<Term> terms;  // any: the alternatives, in order
        std::vector<std::string> spellings;  // spellings: the word first, then its other spellings

        static Term sub(std::string bytes);
        static Term glob(std::string pattern);
        static Term makeRegex(Regex compiled);
        static Term path(std::string bytes);
        static Term any(std::vector<Term> terms);
        static Term makeSpellings(std::vector<std::string> wordThenSpellings);
    };

    std::vector<Term> must;
    std::vector<Term> mustNot;
    std::vector<std::string> exts;  // lower-case, without a leading dot; empty means any
    std::optional<std::string> content;
    bool foldersOnly = false;
    bool filesOnly = false;
    std::vector<std::string> scopePaths;  // absolute folder paths
    std::vector<std::string> scopeWords;  // each must occur in the lower-case path of the folder
    bool excludeNoisy = false;
    std::optional<uint32_t> minMtime;  // inclusive
    std::optional<uint32_t> maxMtime;  // inclusive
    std::vector<int32_t> scopeIds;

    // What typed text may ask for: every word or filter is a test of each name, and a scope is a path
    // to look up, so a longer text would hold a search for seconds. Each alternative of a word with
    // vertical bars and each extension of "ext:" counts as one.
    static constexpr size_t mostParts = 256;
    static constexpr size_t longestWord = 4096;  // bytes; also what the system allows of a path
    // Why the text was not read, when it asks for more than that; the query is then empty.
    std::optional<std::string> refusal;

    // Reads typed text; a leading "~" of "in:" stands for Paths::homeDir().
    SearchQuery(std::string_view text, bool excludeNoisy);

    bool isEmpty() const;
    std::optional<std::vector<std::string>> plainWords() const;
    std::vector<std::vector<std::string>> otherSpellings() const;
    std::optional<std::vector<std::string>> primarySpellings() const;
    // Bytes that every name accepted by the must terms contains: the scan's pre-filter.
    std::optional<std::string> scanNeedle() const;

private:
    struct Token {
        std::string text;
        bool quoted = false;
        bool negated = false;  // a first character "!" with more characters after it
    };
    static std::vector<Token> tokenize(std::string_view text);
    static size_t partsOf(const Token& token);
    void parse(const Token& token);
    static std::optional<Term> makeTerm(std::string_view token, bool quoted);
    void add(Term term, bool negated);
};

}  // namespace zarvo
