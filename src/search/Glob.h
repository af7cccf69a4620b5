#pragma once
// The glob matcher of typed "*" and "?" terms: our own, so that neither the process locale nor
// invalid UTF-8 in a name can change what a pattern means.

#include <string_view>

namespace zarvo::Glob {

// Whether the pattern accepts the whole name. The rule, over UTF-8 characters:
//   *        any run of characters, the empty run included ("/" and a leading "." too)
//   ?        exactly one character
//   [set]    one character of the set; "!" or "^" first negates it; "]" first is a member;
//            a-z is a range of code points; [:alpha:] and the other POSIX class names test the
//            Unicode property of that name; "\" escapes the next character; a "[" without its
//            closing "]" is an ordinary character
//   \c       the character c itself; a "\" at the very end is itself
//   anything else: that character, byte for byte
// A byte that begins no valid UTF-8 sequence is one character of its own, equal only to itself.
// Time is at most pattern length times name length: a star never backtracks more than once.
bool matches(std::string_view pattern, std::string_view name);

}  // namespace zarvo::Glob
