#pragma once
// Documents written by the tests themselves: a hand-made PDF, zipped docx and odt, an index that
// mirrors a real temporary folder so that FileIndex::path gives real paths, and a ticking clock.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zip.h>

#include "index/FileIndex.h"
#include "platform/Clock.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo::test {

// One page per content stream (PDF text operators), Helvetica in WinAnsi encoding as font F1.
inline std::string makePdfFromStreams(const std::vector<std::string>& streams) {
    std::vector<std::string> objects;
    const size_t pages = streams.size();
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (size_t i = 0; i < pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(streams[i].size()) + " >>\nstream\n" + streams[i] +
                          "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// One page per text; text is PDF string syntax (octal escapes allowed).
inline std::string makePdf(const std::vector<std::string>& pageTexts) {
    std::vector<std::string> streams;
    for (const std::string& text : pageTexts) streams.push_back("BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET");
    return makePdfFromStreams(streams);
}

// A zip archive holding the given (name, content) entries, deflated.
inline std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    TempDir dir;
    const std::string path = (dir / "archive.zip").string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string docxXml(const std::vector<std::string>& paragraphs, std::string_view prolog = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + std::string(prolog) +
                      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (const std::string& p : paragraphs) xml += "<w:p><w:r><w:t xml:space=\"preserve\">" + p + "</w:t></w:r></w:p>";
    return xml + "</w:body></w:document>";
}

inline std::string makeDocx(const std::vector<std::string>& paragraphs) {
    return makeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", docxXml(paragraphs)}});
}

// A small docx whose one paragraph holds 250,000 attributes: libxml2 compares each attribute with
// those before it, and so reads this one for minutes.
inline std::string stallingDocx() {
    std::string paragraph = "<w:p";
    for (int i = 0; i < 250'000; ++i) {
        paragraph += " a";
        paragraph += std::to_string(i);
        paragraph += "=\"x\"";
    }
    paragraph += "/>";
    std::string xml = docxXml({});
    xml.insert(xml.find("</w:body>"), paragraph);
    return makeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
}

inline std::string makeOdt(const std::vector<std::string>& paragraphs) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:automatic-styles/>"
        "<office:body><office:text>";
    for (const std::string& p : paragraphs) xml += "<text:p>" + p + "</text:p>";
    xml += "</office:text></office:body></office:document-content>";
    return makeZip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", xml}});
}

// prefix + number + suffix, built by appending (GCC 12 warns falsely on operator+ with to_string).
inline std::string numbered(std::string_view prefix, uint64_t number, std::string_view suffix) {
    std::string name(prefix);
    name += std::to_string(number);
    name += suffix;
    return name;
}

// An index whose root is "/" and which holds every folder from "/" down to `folder`, so that
// files appended below `folderId` have their real paths.
struct MirrorIndex {
    FileIndex index;
    int32_t folderId = 0;

    explicit MirrorIndex(const std::filesystem::path& folder) {
        test::addRoot(index, "/");
        for (const auto& part : std::filesystem::relative(folder, "/")) {
            folderId = test::add(index, {.name = part.string(), .in = folderId, .folder = true});
            // /tmp may count as a system folder; the tests want ordinary files below it.
            index.flags[static_cast<size_t>(folderId)] &= static_cast<uint8_t>(~EntryFlag::noisy);
        }
    }

    int32_t add(std::string_view name, uint32_t mtime, bool dir = false, int32_t under = -1) {
        return test::add(index, {.name = name, .in = under < 0 ? folderId : under, .folder = dir, .mtime = mtime});
    }
};

// A clock that moves one second each time it is read, for the reading budgets.
class TickingClock final : public Clock {
public:
    TimePoint now() const override { return TimePoint{} + std::chrono::seconds(++ticks_); }

private:
    mutable int ticks_ = 0;
};

}  // namespace zarvo::test
