#include "search/DocumentReaders.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "search/OfficeText.h"

namespace zarvo::DocumentReaders {

namespace {

// Loaded once and never unloaded: readers may run on several threads until the process ends.
const DocumentReaderTable* table() {
    static const DocumentReaderTable* const loaded = [] {
        const std::string path = std::string(ZARVO_LIBRARY_DIR) + "/" + libraryName;
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "zarvo: documents cannot be read: %s\n", ::dlerror());
            return static_cast<const DocumentReaderTable*>(nullptr);
        }
        using Entry = const DocumentReaderTable* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(library, tableSymbol));
        return entry ? entry() : nullptr;
    }();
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
