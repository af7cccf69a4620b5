#pragma once
// Text bound for a terminal: made safe to print, and measured in the columns a terminal gives it.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo::CLI {

// A file name made safe to print to a terminal: control characters (C0, DEL, C1) become "?", so
// that a crafted name cannot move the cursor or talk to the terminal, and so do the invisible
// format characters (direction marks and controls, zero-width spaces, line and paragraph
// separators, the byte order mark, tags), so that a shown name cannot read otherwise than its
// bytes. Invalid UTF-8 becomes U+FFFD.
std::string terminalSafe(std::string_view text);

// The columns a terminal gives the text (made safe first): 2 a wide or full-width character
// (Chinese, Japanese, Korean, emoji), 0 a combining mark or an invisible format character, 1
// everything else.
size_t terminalColumns(std::string_view text);

// The leading characters (grapheme clusters, never split) of the text that fit in `columns`.
std::string_view leadingColumns(std::string_view text, size_t columns);

}  // namespace zarvo::CLI
