#pragma once
// The PDF and word-processor readers run in a program of their own, a child started for each
// document and killed once it takes longer than the reading has left: a crafted document can keep
// a parser busy for minutes inside one call, where no test of the time can reach it. Poppler,
// libzip and libxml2 (some thirty shared libraries) so stay out of the command-line tool and every
// role too.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace zarvo::DocumentReaders {

// The readers' program, in the folder the build puts the program's libraries in. Its document is
// its standard input; it writes the text, or for a PDF each page as its length in decimal, a line
// feed and its bytes, and exits with 0, else with 1.
inline constexpr const char* programName = "zarvo-documents";
inline constexpr const char* officeArgument = "office";  // then the most bytes to read
inline constexpr const char* pdfArgument = "pdf";  // then the most bytes and the most pages (-1: all)

// As PdfText::pages and OfficeText::anyKind of the open regular file `fd`, read from its start, at
// most `maxBytes` of it; nothing when the program cannot be run, fails, or has not answered within
// `timeLimit`.
std::optional<std::vector<std::string>> pdfPages(int fd, size_t maxBytes, int maxPages, Duration timeLimit);
std::optional<std::string> officeText(int fd, size_t maxBytes, Duration timeLimit);

}  // namespace zarvo::DocumentReaders
