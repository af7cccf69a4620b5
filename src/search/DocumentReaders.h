#pragma once
// The PDF and word-processor readers live in a library of their own, loaded on the first document
// read: poppler, libzip and libxml2 pull in some thirty shared libraries, which the command-line
// tool and every role that never reads a document would otherwise load at each start.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// What the readers' library hands over, through its one exported function.
struct DocumentReaderTable {
    std::optional<std::vector<std::string>> (*pdfPages)(std::string_view bytes, int maxPages);
    std::optional<std::string> (*officeText)(std::string_view zipBytes, size_t cap);
};

namespace DocumentReaders {

// The file name of the readers' library, in the folder the build puts it in.
inline constexpr const char* libraryName = "libzarvo_documents.so";
// The name of the function it exports, which returns its DocumentReaderTable.
inline constexpr const char* tableSymbol = "zarvoDocumentReaders";

// As PdfText::pages and OfficeText::anyKind; nothing when the library cannot be loaded.
std::optional<std::vector<std::string>> pdfPages(std::string_view bytes, int maxPages);
std::optional<std::string> officeText(std::string_view zipBytes);

}  // namespace DocumentReaders
}  // namespace zarvo
