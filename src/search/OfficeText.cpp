/*
 * Turns the main XML part of a zipped document held in memory into plain text in one streaming
 * pass. The entry points open an archive over the caller's bytes, partText() finds the part and
 * lets libxml pull it through readEntry(), and extract() turns the reader's events into
 * characters. Each layer borrows from the one before, so the bytes must outlive the archive, the
 * archive its open entry and the entry the XML reader; the order of the locals sees to that. A
 * failure at any stage gives nullopt, never half a text.
 */
#include "search/OfficeText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <zip.h>

namespace zarvo::OfficeText {

namespace {

enum class Format { docx, odt };

// Discarding closes the archive without writing anything back, and frees the source that the
// archive took over.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ReaderCloser {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

// Refuses every external resource, whatever a document's DTD or XInclude asks for.
xmlParserInputPtr refuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void quietError(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

// The entity loader is one setting for the whole process, so it is put in place once, and before
// the first reader exists.
void setUpLibxml() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseExternal);
    });
}

// What readEntry() needs between calls. It borrows the entry and must stay at its address while
// the reader lives, which holds a pointer to it.
struct Inflating {
    zip_file_t* entry;
    size_t cap;
    size_t total = 0;
    bool overCap = false;
};

// Hands libxml the next inflated bytes: 0 at the end of the part, -1 on failure. With a cap of 10,
// reads of 8 and then 4 bytes bring the total to 12, so the second one fails; a part of exactly 10
// bytes passes.
int readEntry(void* context, char* buffer, int length) {
    auto* source = static_cast<Inflating*>(context);
    const zip_int64_t got = zip_fread(source->entry, buffer, static_cast<zip_uint64_t>(length));
    if (got < 0) return -1;
    source->total += static_cast<size_t>(got);
    if (source->total > source->cap) {
        source->overCap = true;
        return -1;
    }
    return static_cast<int>(got);
}

// The reader calls this when it is done with its input. EntryCloser owns the entry, so closing it
// here too would close it twice.
int keepOpen(void*) { return 0; }

// The 0 passed to zip_source_buffer_create leaves the buffer with the caller: libzip neither
// copies nor frees it.
std::unique_ptr<zip_t, ArchiveCloser> openArchive(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    // Only a successful open takes the source over. After a failure it is still ours to free;
    // freeing it after a success would free it twice.
    if (!archive) zip_source_free(source);
    zip_error_fini(&error);
    return std::unique_ptr<zip_t, ArchiveCloser>(archive);
}

// Compares the name without its prefix, so "t" matches w:t and equally a t of another namespace.
// Nodes without a name match nothing.
bool named(xmlTextReader* reader, const char* local) {
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name && std::strcmp(reinterpret_cast<const char*>(name), local) == 0;
}

// Walks the XML once, keeping the characters of text runs and turning paragraph ends, tabs and
// breaks into their characters. The text is held to the cap of the XML too: one short odt space
// element stands for up to 1,000 blanks, so a small part could otherwise fill memory.
std::optional<std::string> extract(xmlTextReader* reader, Format format, size_t cap) {
    std::string text;
    // For <w:p><w:r><w:t>Hi</w:t><w:tab/><w:t>x</w:t></w:r></w:p> the depth is set at each w:t and
    // cleared at its end, which the reader reports at the same depth, giving "Hi", a tab, "x" and
    // a newline. Characters outside a w:t are dropped.
    int textDepth = -1;  // docx: inside a w:t element at this depth
    bool inBody = format == Format::docx;
    int result;
    while ((result = xmlTextReaderRead(reader)) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        switch (type) {
            case XML_READER_TYPE_ELEMENT: {
                // The reader reports no end for an element written as <w:p/>. Empty paragraphs
                // therefore get their newline at the start, and an empty w:t or body must not
                // switch text on, as nothing would switch it off.
                const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
                if (format == Format::docx) {
                    if (named(reader, "t") && !empty) textDepth = depth;
                    else if (named(reader, "tab")) text.push_back('\t');
                    else if (named(reader, "br") || named(reader, "cr")) text.push_back('\n');
                    else if (named(reader, "p") && empty) text.push_back('\n');
                } else {
                    // Text counts only between the body's start and end, which keeps out what
                    // stands before it in the part. The break below leaves the switch, not the
                    // loop.
                    if (named(reader, "body")) inBody = !empty;
                    else if (!inBody) break;
                    else if (named(reader, "tab")) text.push_back('\t');
                    else if (named(reader, "line-break")) text.push_back('\n');
                    else if ((named(reader, "p") || named(reader, "h")) && empty) text.push_back('\n');
                    else if (named(reader, "s")) {
                        // Without a count the element is one blank. A count of 0 or one that is no
                        // number also gives 1, and 5000 gives 1000.
                        int spaces = 1;
                        if (xmlChar* c = xmlTextReaderGetAttributeNs(
                                reader, reinterpret_cast<const xmlChar*>("c"),
                                reinterpret_cast<const xmlChar*>("urn:oasis:names:tc:opendocument:xmlns:text:1.0"))) {
                            spaces = std::atoi(reinterpret_cast<const char*>(c));
                            xmlFree(c);
                        }
                        text.append(static_cast<size_t>(std::clamp(spaces, 1, 1000)), ' ');
                    }
                }
                break;
            }
            case XML_READER_TYPE_END_ELEMENT:
                if (format == Format::docx) {
                    if (depth == textDepth) textDepth = -1;
                    else if (named(reader, "p")) text.push_back('\n');
                } else if (named(reader, "body")) {
                    inBody = false;
                } else if (inBody && (named(reader, "p") || named(reader, "h"))) {
                    text.push_back('\n');
                }
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            // A text node of blanks alone arrives as this type; without it a run holding just a
            // space would vanish and join the words around it.
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                if (format == Format::docx ? textDepth >= 0 : inBody) {
                    if (const xmlChar* value = xmlTextReaderConstValue(reader))
                        text += reinterpret_cast<const char*>(value);
                }
                break;
            default: break;
        }
        // Checked after every node, so the text passes the cap by at most what one node adds
        // before the walk stops.
        if (text.size() > cap) return std::nullopt;
    }
    // The reader answers 0 at the end of a well-formed document and a negative number on an error;
    // the text gathered before an error is thrown away.
    if (result != 0) return std::nullopt;
    return text;
}

std::optional<std::string> partText(zip_t* archive, const char* part, Format format, size_t cap) {
    const zip_int64_t index = zip_name_locate(archive, part, 0);
    if (index < 0) return std::nullopt;
    zip_stat_t info;
    zip_stat_init(&info);
    // Turns down a part that declares itself too large before any of it is inflated. A part
    // without a known size goes on to the count in readEntry().
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE) &&
        info.size > cap)
        return std::nullopt;
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!entry) return std::nullopt;

    setUpLibxml();
    // The stored size may lie; the reader callback counts what really comes out of the inflater.
    Inflating source{entry.get(), cap};
    // Declared after the entry and the source, so it is destroyed before them.
    std::unique_ptr<xmlTextReader, ReaderCloser> reader(
        xmlReaderForIO(readEntry, keepOpen, &source, nullptr, nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!reader) return std::nullopt;
    xmlTextReaderSetErrorHandler(reader.get(), quietError, nullptr);
    auto text = extract(reader.get(), format, cap);
    // Asked separately, so that going over the cap is refused however the parser took the failed
    // read.
    if (source.overCap) return std::nullopt;
    return text;
}

std::optional<std::string> read(std::string_view zipBytes, Format format, size_t cap) {
    auto archive = openArchive(zipBytes);
    if (!archive) return std::nullopt;
    return partText(archive.get(), format == Format::docx ? "word/document.xml" : "content.xml", format, cap);
}

}  // namespace

std::optional<std::string> docx(std::string_view zipBytes, size_t cap) { return read(zipBytes, Format::docx, cap); }

std::optional<std::string> odt(std::string_view zipBytes, size_t cap) { return read(zipBytes, Format::odt, cap); }

// An archive holding both parts is read as docx, and a docx part that fails is not followed by a
// try at the other. With neither part, the lookup of content.xml gives nullopt.
std::optional<std::string> anyKind(std::string_view zipBytes, size_t cap) {
    auto archive = openArchive(zipBytes);
    if (!archive) return std::nullopt;
    if (zip_name_locate(archive.get(), "word/document.xml", 0) >= 0)
        return partText(archive.get(), "word/document.xml", Format::docx, cap);
    return partText(archive.get(), "content.xml", Format::odt, cap);
}

}  // namespace zarvo::OfficeText
