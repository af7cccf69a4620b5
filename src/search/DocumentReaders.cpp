#include "search/DocumentReaders.h"

#include "platform/LoadedLibrary.h"
#include "search/OfficeText.h"

namespace zarvo::DocumentReaders {

namespace {

const DocumentReaderTable* table() {
    static const auto* const loaded = static_cast<const DocumentReaderTable*>(
        LoadedLibrary::table(libraryName, tableSymbol, "documents cannot be read"));
    return loaded;
}

}  // namespace

std::optional<std::vector<std::string>> pdfPages(std::string_view bytes, int maxPages) {
    const DocumentReaderTable* readers = table();
    if (!readers) return std::nullopt;
    return readers->pdfPages(bytes, maxPages);
}

std::optional<std::string> officeText(std::string_view zipBytes) {
    const DocumentReaderTable* readers = table();
    if (!readers) return std::nullopt;
    return readers->officeText(zipBytes, OfficeText::inflateCap);
}

}  // namespace zarvo::DocumentReaders
