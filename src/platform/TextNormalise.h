#pragma once
// The one form in which descriptions, language-pack words, word pairs and translations are
// compared. Pure functions; any thread.

#include <string>
#include <string_view>

namespace zarvo {

// Lower case, accents folded, U+2019 as "'", sharp s as "ss", every character other than a letter,
// a number, "'" and the space turned into a break, words of scripts written without spaces split
// apart, single spaces and no blank at either end.
std::string normalise(std::string_view text);

// True when the text holds Hiragana, Katakana, CJK ideographs or Thai.
bool isUnspaced(std::string_view text);

}  // namespace zarvo
