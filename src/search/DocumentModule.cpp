// The one entry point of the document readers' library (see DocumentReaders.h).

#include "search/DocumentReaders.h"
#include "search/OfficeText.h"
#include "search/PdfText.h"

extern "C" __attribute__((visibility("default"))) const void* zarvoDocumentReaders() {
    static const zarvo::DocumentReaderTable table{&zarvo::PdfText::pages, &zarvo::OfficeText::anyKind};
    return &table;
}
