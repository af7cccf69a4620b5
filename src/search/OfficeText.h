#pragma once
// The text of word-processor documents stored as zipped XML: docx (word/document.xml) and odt
// (content.xml). The XML is streamed out of the archive and never trusted: no network, no DTD
// loading, no entity substitution, and at most inflateCap bytes of XML inflated.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::OfficeText {

inline constexpr size_t inflateCap = size_t{128} << 20;

// The document's text, paragraphs ending in a newline; nullopt when the bytes are not a zip with
// the document part, the part inflates beyond the cap, its text would grow beyond the cap, or its
// XML does not parse.
std::optional<std::string> docx(std::string_view zipBytes, size_t cap = inflateCap);
std::optional<std::string> odt(std::string_view zipBytes, size_t cap = inflateCap);

// Whichever of the two the archive holds.
std::optional<std::string> anyKind(std::string_view zipBytes, size_t cap = inflateCap);

}  // namespace zarvo::OfficeText
