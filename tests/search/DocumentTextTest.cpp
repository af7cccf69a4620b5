/*
 * Tests the extractors for office, RTF and PDF documents on bytes built in memory, and then the
 * reading of old .doc files through the external catdoc program. The extractor tests compare exact
 * text, or expect an empty result where a document is malformed, nested too deep or grows past its
 * cap. The catdoc tests put a shell script in front on PATH and go through ContentReader, so they
 * cover how the program is found, what it is given and how its exit status is judged.
 */
#include <sys/stat.h>

#include <random>

#include <gtest/gtest.h>

#include "search/ContentFixtures.h"
#include "search/ContentReader.h"
#include "search/DocText.h"
#include "search/OfficeText.h"
#include "search/PdfText.h"
#include "search/RtfText.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using test::docxXml;
using test::makeZip;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// Puts the XML into the archive exactly as given, so a test can pass a DOCTYPE or unclosed tags.
std::string docxWith(const std::string& documentXml) {
    return makeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", documentXml}});
}

TEST(OfficeText, KeepsRunsTabsBreaksAndParagraphs) {
    const std::string xml =
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
        "<w:p><w:r><w:t>Total</w:t><w:tab/><w:t>42</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">line </w:t><w:br/><w:t>two</w:t></w:r>"
        "<w:r><w:instrText>HYPERLINK x</w:instrText><w:delText>gone</w:delText></w:r></w:p></w:body></w:document>";
    // A paragraph's end and a break each give a line feed, and the space kept before the break
    // survives. Field instructions and deleted text are left out.
    EXPECT_EQ(OfficeText::docx(docxWith(xml)), "Total\t42\nline \ntwo\n");
}

TEST(OfficeText, OdtSpacesTabsAndHeadings) {
    const std::string xml =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
        "<office:font-face-decls><style>Liberation Serif</style></office:font-face-decls>"
        "<office:body><office:text><text:h>Title</text:h><text:p>a<text:s text:c=\"3\"/>b<text:tab/>c"
        "<text:line-break/>d</text:p></office:text></office:body></office:document-content>";
    // text:c="3" stands for three spaces. The font name lies outside the body and must not show up
    // in the text.
    EXPECT_EQ(OfficeText::odt(makeZip({{"content.xml", xml}})), "Title\na   b\tc\nd\n");
}

TEST(OfficeText, NeverLoadsExternalEntities) {
    TempDir dir;
    writeFile(dir / "secret.txt", "top secret words");
    // The entity names a file that really exists, by its full path, so a parser that loaded
    // external entities would bring its words into the text.
    const std::string prolog = "<!DOCTYPE w:document [<!ENTITY ext SYSTEM \"file://" + (dir / "secret.txt").string() +
                               "\"><!ENTITY inner \"expanded\">]>";
    const std::string xml = docxXml({"before &ext; &inner; after"}, prolog);
    const auto text = OfficeText::docx(docxWith(xml));
    // The document must still be read, with both entities left out. A refusal would pass the
    // checks for absent words without showing that the rest survives.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("secret"), std::string::npos);
    EXPECT_EQ(text->find("expanded"), std::string::npos);
    EXPECT_NE(text->find("before"), std::string::npos);
}

TEST(OfficeText, EntityExpansionCannotBlowUp) {
    std::string prolog = "<!DOCTYPE w:document [<!ENTITY a0 \"lol\">";
    // Each entity refers ten times to the one before it, so a11 would expand to 10^11 copies of
    // "lol", about 300 GB, from a prolog of a few hundred bytes.
    for (int i = 1; i < 12; ++i)
        prolog += "<!ENTITY a" + std::to_string(i) + " \"" + std::string() + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k) refs += "&a" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">";
    prolog += "]>";
    const auto text = OfficeText::docx(docxWith(docxXml({"&a11;"}, prolog)));
    // libxml2 may refuse the document outright; what it must not do is expand it.
    if (text) {
        EXPECT_LT(text->size(), 1000u);
    }
}

TEST(OfficeText, InflatedXmlIsCapped) {
    const std::string xml = docxXml({std::string(200'000, 'z')});
    const std::string zip = docxWith(xml);
    EXPECT_LT(zip.size(), 10'000u);  // highly compressible, a small zip that inflates far
    // The cap applies to the inflated XML, not to the archive: the zip is smaller than both caps,
    // but its 200,000 letters fit only under the second.
    EXPECT_FALSE(OfficeText::docx(zip, 100'000));
    EXPECT_TRUE(OfficeText::docx(zip, 300'000));
}

TEST(OfficeText, RepeatedSpacesCannotOutgrowTheCap) {
    std::string spaces;
    for (int i = 0; i < 2'000; ++i) spaces += "<text:s text:c=\"1000\"/>";
    const std::string xml =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
        "<office:body><office:text><text:p>" +
        spaces + "</text:p></office:text></office:body></office:document-content>";
    const std::string zip = makeZip({{"content.xml", xml}});
    ASSERT_LT(xml.size(), 100'000u);
    // The XML is well below this cap, so the refusal comes from the text it produces: 2,000
    // elements of 1,000 spaces each make 2,000,000 characters.
    EXPECT_FALSE(OfficeText::odt(zip, 1'000'000));
    const auto text = OfficeText::odt(zip, 3'000'000);
    ASSERT_TRUE(text);
    // The extra character is the line feed that ends the paragraph.
    EXPECT_EQ(text->size(), 2'000'001u);
}

TEST(OfficeText, MissingPartOrNoArchive) {
    // Each reader looks for its own part by name, so an archive that lacks it is refused even when
    // it holds other XML.
    EXPECT_FALSE(OfficeText::docx(makeZip({{"other.xml", "<a/>"}})));
    EXPECT_FALSE(OfficeText::odt(makeZip({{"word/document.xml", "<a/>"}})));
    EXPECT_FALSE(OfficeText::anyKind("not a zip at all"));
    EXPECT_FALSE(OfficeText::docx(docxWith("<w:document><unclosed>")));
}

TEST(RtfText, ReadsTextAndSkipsDestinations) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\\rtf1 Hello\\par World}", "Hello\nWorld"},
        {"{\\rtf1\\ansi {\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1;}{\\stylesheet{Normal;}}Body}", "Body"},
        {"{\\rtf1 a{\\*\\unknowndest hidden}b}", "ab"},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt shown}}}", "shown"},
        {"{\\rtf1 \\'e9t\\'e9}", "\xC3\xA9t\xC3\xA9"},
        {"{\\rtf1\\ansicpg1251 \\'cf\\'f0\\'e8}", "\xD0\x9F\xD1\x80\xD0\xB8"},  // Cyrillic
        {"{\\rtf1\\uc2 \\u8364??x}",
         "\xE2\x82\xAC"
         "x"},
        {"{\\rtf1 \\u-10179?\\u-8694?}", "\xF0\x9F\x98\x8A"},  // a surrogate pair
        {"{\\rtf1 braces \\{ \\} and \\\\}", "braces { } and \\"},
        {"{\\rtf1 {\\pict\\bin4 {{{{}after}", "after"},
        {"{\\rtf1 unclosed", "unclosed"},
    };
    for (const auto& [rtf, expected] : cases) EXPECT_EQ(RtfText::text(rtf), expected) << rtf;
}

TEST(RtfText, RefusesWhatIsNotRtfOrNestsTooDeep) {
    EXPECT_FALSE(RtfText::text("plain text"));
    const auto deep = [](size_t depth) {
        return "{\\rtf1 " + std::string(depth, '{') + "x" + std::string(depth, '}') + "}";
    };
    // The outer group counts too: maxDepth - 1 inner groups bring the depth to exactly maxDepth,
    // which is still read, and one more is refused.
    EXPECT_EQ(RtfText::text(deep(RtfText::maxDepth - 1)), "x");
    EXPECT_FALSE(RtfText::text(deep(RtfText::maxDepth)));
    // Nesting this deep must end in a refusal as well, not in an exhausted stack.
    EXPECT_FALSE(RtfText::text(deep(100'000)));
}

// Random damage to every kind of document: truncations, flipped bytes, inserted braces. The
// readers may give up, but never crash or hang (the sanitizer run checks their memory use).
TEST(DocumentReaders, SurviveDamagedInput) {
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}}\\f0 caf\\'e9 \\u8364? {\\*\\x y}\\bin3 abc\\par end}";
    const std::string docx = test::makeDocx({"first paragraph", "second &amp; last"});
    const std::string odt = test::makeOdt({"one", "two"});
    const std::string pdf = test::makePdf({"page one text", "page two"});
    // The fixed seed makes every run damage the documents in the same way, so a crash can be
    // repeated.
    std::mt19937 random(515);
    // Takes its bytes by value, so each round starts from an intact document.
    const auto damaged = [&](std::string bytes) {
        switch (random() % 3) {
            // The new length runs from 0 to the full size, so empty input and undamaged input both
            // occur.
            case 0: bytes.resize(random() % (bytes.size() + 1)); break;
            case 1:
                for (int i = 0; i < 4 && !bytes.empty(); ++i)
                    bytes[random() % bytes.size()] = static_cast<char>(random());
                break;
            // Inserts 1 to 40 copies of one character that has a meaning in RTF: a brace, a
            // backslash or a quote.
            default: bytes.insert(random() % (bytes.size() + 1), std::string(1 + random() % 40, "{}\\'"[random() % 4]));
        }
        return bytes;
    };
    for (int round = 0; round < 3000; ++round) {
        (void)RtfText::text(damaged(rtf));
        (void)OfficeText::anyKind(damaged(docx));
        (void)OfficeText::anyKind(damaged(odt));
    }
    for (int round = 0; round < 200; ++round) (void)PdfText::pages(damaged(pdf));
}

class FakeCatdoc : public ::testing::Test {
protected:
    TempDir bin;
    TempDir docs;
    // The script needs its execute bit, or it could not be started as a program from PATH.
    void install(const std::string& script) {
        writeFile(bin / "catdoc", "#!/bin/sh\n" + script);
        ::chmod((bin / "catdoc").c_str(), 0755);
    }
};

TEST_F(FakeCatdoc, ReadsTheDocumentThroughCatdocOnStandardInput) {
    // The fake echoes its arguments and standard input, so the test sees exactly what catdoc got.
    install("echo \"args: $*\"; cat\n");
    // The fake's folder comes first so that it wins over an installed catdoc. The system folders
    // stay because the script itself calls cat.
    ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
    // The name starts with a dash and holds a space, so it would be taken for options if it were
    // passed as an argument.
    writeFile(docs / "-rf old.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 legacy words");
    const std::string file = (docs / "-rf old.doc").string();
    const auto text = ContentReader::text(file);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("args: -w -d utf-8\n"), std::string::npos);
    EXPECT_EQ(text->find("-rf"), std::string::npos);  // the path never reaches the argument list
    EXPECT_TRUE(ContentReader::contains(file, "legacy words"));
}

TEST_F(FakeCatdoc, MissingOrFailingCatdocMeansUnreadable) {
    writeFile(docs / "old.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 legacy words");
    const std::string file = (docs / "old.doc").string();
    {
        // PATH is this one empty folder, so a catdoc installed on the machine cannot be found
        // either. The inner block restores PATH before the second half sets it again.
        ScopedEnv path("PATH", bin.str());  // no catdoc there
        EXPECT_FALSE(ContentReader::contains(file, "legacy"));
        EXPECT_FALSE(ContentReader::opening(file, 3));
    }
    // This fake prints the whole document and then fails, so the needle is in its output: a
    // non-zero exit status must discard text that has already arrived.
    install("cat; exit 3\n");
    ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
    EXPECT_FALSE(ContentReader::contains(file, "legacy"));
}

}  // namespace
}  // namespace zarvo
