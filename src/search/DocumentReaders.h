#pragma once
// The PDF and word-processor readers run in a program of their own, which is killed once a document
// takes longer than the reading has left: a crafted document can keep a parser busy for minutes
// inside one call, where no test of the time can reach it. The program stays running between
// documents, so that its start is paid once. Poppler, libzip and libxml2 (some thirty shared
// libraries) so stay out of the command-line tool and every role too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace zarvo::DocumentReaders {

// The readers' program, in the folder the build puts the program's libraries in. It reads requests
// on its standard input, each a line "office LENGTH" or "pdf LENGTH PAGES" (-1: all) followed by the
// document's bytes, and answers each on its standard output with a line "1 LENGTH" and the text
// (for a PDF each page as its length in decimal, a line feed and its bytes), or "0 0" when the
// document cannot be read. It ends at the end of its input.
inline constexpr const char* programName = "zarvo-documents";
inline constexpr std::string_view officeRequest = "office";
inline constexpr std::string_view pdfRequest = "pdf";

// As PdfText::pages and OfficeText::anyKind; nothing when the program cannot be run, fails, or has
// not answered within `timeLimit`.
std::optional<std::vector<std::string>> pdfPages(std::string_view bytes, int maxPages, Duration timeLimit);
std::optional<std::string> officeText(std::string_view zipBytes, Duration timeLimit);

}  // namespace zarvo::DocumentReaders
