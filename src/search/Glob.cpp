#include "search/Glob.h"

#include <cstdint>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zarvo::Glob {
namespace {

struct Character {
    UChar32 code;  // beyond U+10FFFF for a byte that begins no valid sequence
    size_t length;
};

constexpr UChar32 strayByteBase = 0x110000;

Character characterAt(std::string_view text, size_t at) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto next = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, next, static_cast<int32_t>(text.size()), c);
    if (c < 0) return {strayByteBase + bytes[at], 1};
    return {c, static_cast<size_t>(next) - at};
}

// Names of the POSIX classes, each tested by the Unicode property of that name.
std::optional<bool> inClass(std::string_view name, UChar32 c) {
    if (c >= strayByteBase) return false;
    if (name == "alpha") return u_isUAlphabetic(c) != 0;
    if (name == "digit") return u_isdigit(c) != 0;
    if (name == "alnum") return u_isUAlphabetic(c) || u_isdigit(c);
    if (name == "upper") return u_isUUppercase(c) != 0;
    if (name == "lower") return u_isULowercase(c) != 0;
    if (name == "space") return u_isUWhiteSpace(c) != 0;
    if (name == "blank") return u_isblank(c) != 0;
    if (name == "punct") return u_ispunct(c) != 0;
    if (name == "cntrl") return u_iscntrl(c) != 0;
    if (name == "xdigit") return u_isxdigit(c) != 0;
    if (name == "print") return u_isprint(c) != 0;
    if (name == "graph") return u_isgraph(c) != 0;
    return std::nullopt;
}

struct Atom {
    size_t length;  // bytes of the pattern it takes
    bool matched;
};

// A bracket expression at pattern[at] == '[' tested against c; nothing when it has no closing "]".
std::optional<Atom> bracket(std::string_view pattern, size_t at, UChar32 c) {
    size_t i = at + 1;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    while (i < pattern.size()) {
        if (pattern[i] == ']' && !first) return Atom{i + 1 - at, found != negated};
        first = false;
        if (pattern[i] == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
            const size_t close = pattern.find(":]", i + 2);
            if (close != std::string_view::npos) {
                if (auto member = inClass(pattern.substr(i + 2, close - i - 2), c)) {
                    found = found || *member;
                    i = close + 2;
                    continue;
                }
            }
        }
        auto literalAt = [&](size_t& pos) {
            if (pattern[pos] == '\\' && pos + 1 < pattern.size()) ++pos;
            const Character one = characterAt(pattern, pos);
            pos += one.length;
            return one.code;
        };
        const UChar32 low = literalAt(i);
        UChar32 high = low;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            high = literalAt(i);
        }
        found = found || (c >= low && c <= high);
    }
    return std::nullopt;
}

bool sameCharacter(std::string_view pattern, size_t at, std::string_view name, size_t n, const Character& c) {
    const size_t length = characterAt(pattern, at).length;
    return length == c.length && pattern.substr(at, length) == name.substr(n, length);
}

// The one-character atom at pattern[at] tested against the name's character c at name[n].
Atom atom(std::string_view pattern, size_t at, std::string_view name, size_t n, const Character& c) {
    switch (pattern[at]) {
    case '?':
        return {1, true};
    case '[':
        if (auto set = bracket(pattern, at, c.code)) return *set;
        return {1, c.length == 1 && name[n] == '['};
    case '\\':
        if (at + 1 == pattern.size()) return {1, c.length == 1 && name[n] == '\\'};
        return {1 + characterAt(pattern, at + 1).length, sameCharacter(pattern, at + 1, name, n, c)};
    default:
        return {characterAt(pattern, at).length, sameCharacter(pattern, at, name, n, c)};
    }
}

}  // namespace

bool matches(std::string_view pattern, std::string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;  // pattern position after the last star seen
    size_t starN = 0;                       // where that star's run currently ends in the name
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            starP = p;
            starN = n;
            continue;
        }
        const Character c = characterAt(name, n);
        if (p < pattern.size()) {
            const Atom one = atom(pattern, p, name, n, c);
            if (one.matched) {
                p += one.length;
                n += c.length;
                continue;
            }
        }
        if (starP == std::string_view::npos) return false;
        // Let the last star take one more character and try again from there.
        starN += characterAt(name, starN).length;
        n = starN;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace zarvo::Glob
