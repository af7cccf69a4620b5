/*
 * Turns a glob pattern into a list of atoms and walks a name against that list, one character at a
 * time. The Pattern constructor reads the pattern once, handing each "[" to bracket(), which
 * gathers the ranges and classes of a set. matches() then tests atoms through accepts(), but deals
 * with stars itself, since a star takes a run and not one character. Pattern and name are both cut
 * by characterAt(), so the two sides agree on where a character ends, even in invalid UTF-8.
 */
#include "search/Glob.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zarvo::Glob {
namespace {

struct Character {
    UChar32 code;  // beyond U+10FFFF for a byte that begins no valid sequence
    size_t length;
};

// One past the last code point, so a stray byte can never equal a real character: byte 0xFF
// becomes 0x1100FF.
constexpr UChar32 strayByteBase = 0x110000;

// Needs `at` to be inside the text. On an ill-formed sequence the position reached by U8_NEXT is
// ignored and one byte is taken, so a cut-off sequence of two bytes counts as two characters. The
// length is at least 1, which keeps the callers' loops moving.
Character characterAt(std::string_view text, size_t at) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto next = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, next, static_cast<int32_t>(text.size()), c);
    if (c < 0) return {strayByteBase + bytes[at], 1};
    return {c, static_cast<size_t>(next) - at};
}

using CharacterClass = Pattern::CharacterClass;

constexpr std::array<std::pair<std::string_view, CharacterClass>, 12> classNames = {{
    {"alpha", CharacterClass::alpha},
    {"digit", CharacterClass::digit},
    {"alnum", CharacterClass::alnum},
    {"upper", CharacterClass::upper},
    {"lower", CharacterClass::lower},
    {"space", CharacterClass::space},
    {"blank", CharacterClass::blank},
    {"punct", CharacterClass::punct},
    {"cntrl", CharacterClass::cntrl},
    {"xdigit", CharacterClass::xdigit},
    {"print", CharacterClass::print},
    {"graph", CharacterClass::graph},
}};

// Compares exactly, case included. An unknown name gives nothing, and bracket() then reads its "["
// as an ordinary member.
std::optional<CharacterClass> classNamed(std::string_view name) {
    for (const auto& [text, kind] : classNames)
        if (text == name) return kind;
    return std::nullopt;
}

// Each class tests the Unicode property of its name.
bool inClass(CharacterClass kind, UChar32 c) {
    // A stray byte is in no class, so a negated set such as [![:alpha:]] accepts it.
    if (c >= strayByteBase) return false;
    switch (kind) {
        case CharacterClass::alpha: return u_isUAlphabetic(c) != 0;
        case CharacterClass::digit: return u_isdigit(c) != 0;
        case CharacterClass::alnum: return u_isUAlphabetic(c) || u_isdigit(c);
        case CharacterClass::upper: return u_isUUppercase(c) != 0;
        case CharacterClass::lower: return u_isULowercase(c) != 0;
        case CharacterClass::space: return u_isUWhiteSpace(c) != 0;
        case CharacterClass::blank: return u_isblank(c) != 0;
        case CharacterClass::punct: return u_ispunct(c) != 0;
        case CharacterClass::cntrl: return u_iscntrl(c) != 0;
        case CharacterClass::xdigit: return u_isxdigit(c) != 0;
        case CharacterClass::print: return u_isprint(c) != 0;
        case CharacterClass::graph: return u_isgraph(c) != 0;
    }
    return false;
}

using Atom = Pattern::Atom;

Atom literal(std::string_view pattern, size_t at, size_t length) {
    Atom atom{Atom::Kind::literal};
    atom.bytes = std::string(pattern.substr(at, length));
    return atom;
}

// Sorted and without overlaps, so that a long set is searched, not walked.
void mergeRanges(std::vector<Pattern::Range>& ranges) {
    // With the lowest starts first, each range need only be compared with the last one merged.
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.low < b.low; });
    std::vector<Pattern::Range> merged;
    for (const Pattern::Range& range : ranges) {
        // The + 1 also joins ranges that merely touch: a-c and d-f become a-f.
        if (!merged.empty() && range.low <= merged.back().high + 1) {
            // The larger end is kept because a range may lie inside the one before it: a-z
            // followed by c-d still ends at z.
            merged.back().high = std::max(merged.back().high, range.high);
        } else {
            merged.push_back(range);
        }
    }
    ranges = std::move(merged);
}

// Relies on mergeRanges() having run. Only the last range that starts at or before `c` can hold
// it: with a-f and x-z, "h" finds x-z as the next one, steps back to a-f and fails because f is
// below h.
bool inRanges(const std::vector<Pattern::Range>& ranges, UChar32 c) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                        [](UChar32 code, const Pattern::Range& range) { return code < range.low; });
    return after != ranges.begin() && c <= std::prev(after)->high;
}

// The bracket expression at pattern[at] == '[' and the bytes it takes; nothing when it has no
// closing "]".
std::optional<std::pair<Atom, size_t>> bracket(std::string_view pattern, size_t at) {
    Atom set{Atom::Kind::set};
    size_t i = at + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        set.negated = true;
        ++i;
    }
    // Reads one member and leaves `pos` after it. A backslash is dropped only if something follows
    // it in the pattern.
    const auto literalAt = [&](size_t& pos) {
        if (pattern[pos] == '\\' && pos + 1 < pattern.size()) ++pos;
        const Character one = characterAt(pattern, pos);
        pos += one.length;
        return one.code;
    };
    bool first = true;
    while (i < pattern.size()) {
        // `first` is still true after a negation sign, so both "[]a]" and "[!]a]" have "]" as a
        // member.
        if (pattern[i] == ']' && !first) {
            mergeRanges(set.ranges);
            return std::pair{std::move(set), i + 1 - at};
        }
        first = false;
        // In "[[:digit:]x]" the name starts at 3 and `close` is 8, so reading goes on at 10, the
        // "x". If the name is unknown or ":]" is absent, the "[" falls through to be a plain
        // member.
        if (pattern[i] == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
            const size_t close = pattern.find(":]", i + 2);
            if (close != std::string_view::npos) {
                if (const auto kind = classNamed(pattern.substr(i + 2, close - i - 2))) {
                    set.classes.push_back(*kind);
                    i = close + 2;
                    continue;
                }
            }
        }
        const UChar32 low = literalAt(i);
        UChar32 high = low;
        // A "-" just before the closing "]" is no range, so "[a-]" holds "a" and "-".
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            high = literalAt(i);
        }
        // A reversed range adds nothing but does not spoil the set: "[z-a]" accepts no character
        // and "[!z-a]" accepts any one.
        if (low <= high) set.ranges.push_back({low, high});
    }
    return std::nullopt;
}

// `c` must be the character that starts at name[n]. Literals are compared as bytes, with no
// folding of case or of Unicode forms.
bool accepts(const Atom& atom, std::string_view name, size_t n, const Character& c) {
    switch (atom.kind) {
        case Atom::Kind::one: return true;
        case Atom::Kind::literal: return atom.bytes.size() == c.length && name.compare(n, c.length, atom.bytes) == 0;
        case Atom::Kind::set: {
            const bool found = inRanges(atom.ranges, c.code) ||
                               std::any_of(atom.classes.begin(), atom.classes.end(),
                                           [&](CharacterClass kind) { return inClass(kind, c.code); });
            return found != atom.negated;
        }
        // Not reached from matches(), which takes stars out before it calls this.
        case Atom::Kind::star: break;
    }
    return false;
}

}  // namespace

Pattern::Pattern(std::string_view pattern) {
    size_t p = 0;
    while (p < pattern.size()) {
        switch (pattern[p]) {
            case '*':
                // Neighbouring stars mean the same as one, so "a**b" makes three atoms. The end of
                // matches() relies on this.
                if (atoms_.empty() || atoms_.back().kind != Atom::Kind::star) atoms_.push_back(Atom{Atom::Kind::star});
                ++p;
                break;
            case '?':
                atoms_.push_back(Atom{Atom::Kind::one});
                ++p;
                break;
            case '[':
                if (auto set = bracket(pattern, p)) {
                    atoms_.push_back(std::move(set->first));
                    p += set->second;
                } else {
                    // Only the "[" is taken, and what follows keeps its meaning: "[a*" becomes
                    // "[", "a" and a star.
                    atoms_.push_back(literal(pattern, p, 1));
                    ++p;
                }
                break;
            case '\\':
                if (p + 1 == pattern.size()) {
                    atoms_.push_back(literal(pattern, p, 1));
                    ++p;
                } else {
                    // The whole character after the backslash is taken, so an escaped multi-byte
                    // character stays one atom.
                    const size_t length = characterAt(pattern, p + 1).length;
                    atoms_.push_back(literal(pattern, p + 1, length));
                    p += 1 + length;
                }
                break;
            default: {
                const size_t length = characterAt(pattern, p).length;
                atoms_.push_back(literal(pattern, p, length));
                p += length;
            }
        }
    }
}

// Keeps one point to return to, the last star. For "*ab" on "aab" the star first takes nothing,
// "a" fits, "b" fails on the second "a"; the star then takes one character and "ab" fits the rest.
bool Pattern::matches(std::string_view name) const {
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;  // atom after the last star seen
    size_t starN = 0;  // where that star's run currently ends in the name
    while (n < name.size()) {
        if (p < atoms_.size() && atoms_[p].kind == Atom::Kind::star) {
            // Earlier stars can be forgotten: the atoms before this star have matched as early as
            // they could, which leaves it the most of the name to work with.
            starP = ++p;
            starN = n;
            continue;
        }
        const Character c = characterAt(name, n);
        if (p < atoms_.size() && accepts(atoms_[p], name, n, c)) {
            ++p;
            n += c.length;
            continue;
        }
        // Also reached when the atoms run out before the name does, so "a" does not accept "ab".
        if (starP == std::string_view::npos) return false;
        // Let the last star take one more character and try again from there.
        starN += characterAt(name, starN).length;
        n = starN;
        p = starP;
    }
    // The name is used up, and a star left over may stand for the empty run. An empty pattern
    // accepts only the empty name.
    if (p < atoms_.size() && atoms_[p].kind == Atom::Kind::star) ++p;
    return p == atoms_.size();
}

bool matches(std::string_view pattern, std::string_view name) { return Pattern(pattern).matches(name); }

}  // namespace zarvo::Glob
