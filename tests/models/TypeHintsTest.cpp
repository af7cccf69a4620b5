// Type names of files and the hint lines of figures from the index.

#include <gtest/gtest.h>

#include "app/AppModel.h"
#include "models/TypeHints.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"

namespace zarvo {
namespace {

using Groups = std::vector<std::vector<std::string>>;

TEST(TypeNames, FromTheTableElseTheExtensionElseNothing) {
    // Pins the size of the table: adding or removing a type has to be matched here.
    EXPECT_EQ(AISearch::typeNames().size(), 80u);
    const struct {
        const char* name;
        // Empty where the name has no extension. The dot that opens .profile does not start one.
        std::optional<std::string> type;
    } cases[] = {
        {"Q3 report.pdf", "PDF document"},
        {"photo.JPG", "photo"},
        {"backup.tar.gz", "GZ file"},
        {"index.htm", "HTM file"},
        {"NOTES", std::nullopt},
        {".profile", std::nullopt},
        {"talk.key", "presentation"},
        {"logo.ai", "Illustrator design"},
        {"notes.md", "Markdown note (plain text, often notes or drafts)"},
        {"zarvo_1.0_amd64.deb", "Debian package (app installer)"},
        {"tool.x86_64.rpm", "RPM package (app installer)"},
        {"Paint.flatpak", "Flatpak bundle (app installer)"},
        {"Paint.flatpakref", "Flatpak app link (app installer)"},
        {"hello_1.0.snap", "Snap package (app installer)"},
        {"Editor-3.2.AppImage", "AppImage app"},
        {"org.example.Paint.desktop", "app launcher"},
        {"backup.tar.xz", "archive"},
        {"logs.txz", "archive"},
        {"dump.tar.zst", "archive"},
        {"old.tbz2", "archive"},
        {"src.tar.bz2", "archive"},
        {"budget.ods", "spreadsheet"},
        {"talk.odp", "presentation"},
    };
    // Only the last extension counts: backup.tar.gz is looked up as gz, which the table lacks, and
    // becomes "GZ file" from the upper-cased extension, while backup.tar.xz finds xz in the table.
    // The case of the extension in the name makes no difference.
    for (const auto& c : cases) EXPECT_EQ(AISearch::fileTypeName(c.name), c.type) << c.name;
}

// Tests first describe files by stem, extension and count, then call hints(), which installs the
// collected index in the model and asks for the lines of a plan built from the given groups.
class TypeHintsTest : public ::testing::Test, protected test::StandaloneModel {
protected:
    test::IndexBuilder files_;
    int32_t folder_ = -1;

    TypeHintsTest() { folder_ = files_.add({.name = "docs", .folder = true}); }
    void files(const std::string& stem, const std::vector<std::pair<std::string, int>>& extensions) {
        // Runs on across the extensions, so names stay distinct: thirty PDFs take 1 to 30 and the
        // first Word document is "invoice 31.docx". An empty extension adds no dot.
        int k = 0;
        for (const auto& [extension, count] : extensions)
            for (int i = 0; i < count; ++i)
                files_.add({.name = stem + " " + std::to_string(++k) + (extension.empty() ? "" : "." + extension),
                            .in = folder_,
                            .size = 10,
                            .mtime = 1'700'000'000});
    }
    void folders(const std::string& stem, int count) {
        for (int i = 0; i < count; ++i)
            files_.add({.name = stem + " folder " + std::to_string(i), .in = folder_, .folder = true});
    }
    std::vector<std::string> hints(Groups names, std::optional<std::vector<int64_t>> own = std::nullopt) {
        SearchPlan plan;
        plan.names = std::move(names);
        plan.own = std::move(own);
        // Installed on each call, so files added since the last one are counted too.
        files_.installIn(model);
        return AISearch::typeHints(plan, model.reader());
    }
};

TEST_F(TypeHintsTest, TheCommonestThreeTypesOfTheFilesNamedWithEachWord) {
    // The shares are of 40 files: 30 give 75%, 6 give 15% and 4 give 10%. If the seven folders
    // counted, the PDFs would drop to 64%.
    files("invoice", {{"pdf", 30}, {"docx", 6}, {"xlsx", 4}});
    folders("invoice", 7);
    // Four types, of which a line names three. The five files without an extension are 5 of 8,
    // 62.5%, rounded up to 63%; the others tie at one each, so the test does not say which two are
    // named.
    files("scan", {{"jpg", 1}, {"png", 1}, {"pdf", 1}, {"", 5}});
    files("memo", {{"txt", 2}, {"md", 2}, {"rtf", 2}});
    files("cake", {{"txt", 4}});
    folders("cake", 3);
    files("pie", {{"txt", 5}});
    const std::vector<std::string> lines = hints({{"invoice", "invoices"}, {"scan"}, {"memo"}, {"cake"}});
    // Four groups but three lines: cake has only four files, and its three folders do not help it
    // reach the five that are needed.
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(
        lines[0],
        "Files named with \u201Cinvoice\u201D on this computer: PDF document 75%, Word document 15%, spreadsheet 10%")
        << "folders count neither to a type nor to the total";
    EXPECT_TRUE(lines[1].starts_with("Files named with \u201Cscan\u201D on this computer: no type 63%, ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" 13%")) << "1 of 8 rounds up from 12.5: " << lines[1];
    // Three equal types of two files each give 33% apiece, 99% in sum, because nothing is adjusted
    // to reach 100. Their order is left open.
    for (const char* share :
         {"plain text file 33%", "Markdown note (plain text, often notes or drafts) 33%", "rich text document 33%"})
        EXPECT_NE(lines[2].find(share), std::string::npos) << "each share is rounded on its own: " << lines[2];
    EXPECT_EQ(hints({{"pie"}}),
              (std::vector<std::string>{"Files named with \u201Cpie\u201D on this computer: plain text file 100%"}))
        << "five files are enough, four are not";
}

TEST_F(TypeHintsTest, OnlyTheOwnFirstWordsOfTheFirstFourGroupsAreLookedAt) {
    files("invoice", {{"pdf", 6}});
    const std::string line = "Files named with \u201Cinvoice\u201D on this computer: PDF document 100%";
    const struct {
        const char* what;
        Groups names;
        // One count per group. Absent, the first word is used; 0 rules the group out, and so does
        // a list that ends before the group.
        std::optional<std::vector<int64_t>> own;
        std::vector<std::string> expected;
    } cases[] = {
        {"no groups", {}, std::nullopt, {}},
        {"a fifth group is never used", {{"ab"}, {"cd"}, {"ef"}, {"gh"}, {"invoice"}}, std::nullopt, {}},
        {"own absent: the first word", {{"invoice", "bill"}}, std::nullopt, {line}},
        {"own 0: none", {{"invoice"}}, std::vector<int64_t>{0}, {}},
        {"own shorter than the groups: the uncounted group gives none",
         {{"ab"}, {"invoice"}},
         std::vector<int64_t>{1},
         {}},
        {"a word under 3 characters is skipped, later groups still count",
         {{"ab"}, {"invoice"}},
         std::vector<int64_t>{1, 1},
         {line}},
    };
    // Each case uses the same six PDFs, so an expected line is the same text and only the choice
    // of groups varies.
    for (const auto& c : cases) EXPECT_EQ(hints(c.names, c.own), c.expected) << c.what;
}

TEST_F(TypeHintsTest, OnlyTheFirst3000MatchesInIdOrderAreCounted) {
    // The text files are added first and so come first in id order, filling the 3000 that are
    // counted. Were the 50 PDFs included, the share would be 98% instead of 100%.
    files("zeta", {{"txt", 3000}, {"pdf", 50}});
    EXPECT_EQ(hints({{"zeta"}}),
              (std::vector<std::string>{"Files named with \u201Czeta\u201D on this computer: plain text file 100%"}));
}

}  // namespace
}  // namespace zarvo
