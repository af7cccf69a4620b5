#pragma once
// The text of an RTF document, by a small reader of our own: groups, control words, \'hh bytes in
// the document's ANSI code page, \u characters with their fallbacks, and the destinations that
// hold no text (font and colour tables, pictures, field instructions...) skipped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::RtfText {

// Deeper nesting than this is no document anyone writes; it makes the file unreadable.
inline constexpr size_t maxDepth = 200;

// The UTF-8 text, paragraphs ending in a newline; nullopt when the bytes do not start "{\rtf" or
// nest groups deeper than maxDepth.
std::optional<std::string> text(std::string_view rtf);

}  // namespace zarvo::RtfText
