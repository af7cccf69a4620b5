#pragma once
// The glob matcher of typed "*" and "?" terms: our own, so that neither the process locale nor
// invalid UTF-8 in a name can change what a pattern means.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::Glob {

// The rule, over UTF-8 characters:
//   *        any run of characters, the empty run included ("/" and a leading "." too)
//   ?        exactly one character
//   [set]    one character of the set; "!" or "^" first negates it; "]" first is a member;
//            a-z is a range of code points; [:alpha:] and the other POSIX class names test the
//            Unicode property of that name; "\" escapes the next character; a "[" without its
//            closing "]" is an ordinary character
//   \c       the character c itself; a "\" at the very end is itself
//   anything else: that character, byte for byte
// A byte that begins no valid UTF-8 sequence is one character of its own, equal only to itself.
// A scan tests one pattern against every name, so the pattern is read once, here, and a name costs
// at most (atoms of the pattern) times (characters of the name) atom tests: a star never
// backtracks more than once.
class Pattern {
public:
    explicit Pattern(std::string_view pattern);

    // Whether the pattern accepts the whole name.
    bool matches(std::string_view name) const;

    enum class CharacterClass : uint8_t {
        alpha,
        digit,
        alnum,
        upper,
        lower,
        space,
        blank,
        punct,
        cntrl,
        xdigit,
        print,
        graph
    };
    struct Range {
        int32_t low;
        int32_t high;
    };
    struct Atom {
        enum class Kind : uint8_t { star, one, literal, set };
        explicit Atom(Kind atomKind) : kind(atomKind) {}
        Kind kind;
        bool negated = false;  // set
        std::string bytes;  // literal: the character's bytes
        std::vector<Range> ranges;  // set: sorted, apart; a single character is a range of one
        std::vector<CharacterClass> classes;
    };

private:
    std::vector<Atom> atoms_;
};

// Pattern(pattern).matches(name), for a pattern used once.
bool matches(std::string_view pattern, std::string_view name);

}  // namespace zarvo::Glob
