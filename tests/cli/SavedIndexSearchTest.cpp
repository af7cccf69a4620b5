// The tool's own search of the saved index reads the file mapped and counts names as it goes: its
// answers must be those of the index read in full, as the application reads it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "cli/Requests.h"
#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "platform/AtomicFile.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"
#include "support/TestSupport.h"

namespace zarvo::CLI {
namespace {

constexpr uint32_t day = 86400;
constexpr uint32_t now = 1'780'000'000;

// Below /home/ann: twins that differ in case, a hidden and a noisy folder, a name that is not
// UTF-8, a folder the settings may exclude, and, when asked, a folder removed before the save.
FileIndex fixture(bool withDeleted) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t home = test::add(index, {.name = "home", .in = root, .folder = true, .mtime = now});
    const int32_t ann = test::add(index, {.name = "ann", .in = home, .folder = true, .mtime = now});
    const int32_t docs = test::add(index, {.name = "docs", .in = ann, .folder = true, .mtime = now});
    const int32_t old = test::add(index, {.name = "old", .in = ann, .folder = true, .mtime = now});
    const int32_t git = test::add(index, {.name = ".git", .in = ann, .folder = true, .mtime = now});
    const int32_t modules = test::add(index, {.name = "node_modules", .in = ann, .folder = true, .mtime = now});
    const int32_t reports = test::add(index, {.name = "reports", .in = docs, .folder = true, .mtime = now - 400 * day});
    const struct {
        int32_t folder;
        const char* name;
        uint32_t age;
    } files[] = {
        {docs, "report.pdf", 2},
        {docs, "Report.PDF", 40},
        {docs, "annual report 2023.pdf", 500},
        {reports, "q1 report.txt", 3},
        {reports, "report.doc", 1000},
        {reports, "sportreport.txt", 1},
        {old, "report.pdf", 5},
        {old, "invoice14826.jpg", 9},
        {git, "report-hook", 1},
        {modules, "report.js", 1},
        {ann, "r\xE9sum\xE9 report.txt", 7},
        {ann, "resume.txt", 8},
        {ann, "invoice14826.jpg", 20},
        {ann, "Budget sheet.ods", 30},
        {ann, "receipt.pdf", 60},
    };
    for (const auto& file : files)
        test::add(index, {.name = file.name, .in = file.folder, .size = 100, .mtime = now - file.age * day});
    if (withDeleted) {
        const int32_t gone = test::add(index, {.name = "gone", .in = ann, .folder = true, .mtime = now});
        test::add(index, {.name = "report.pdf", .in = gone, .size = 1, .mtime = now});
        index.remove(gone);
    }
    return index;
}

bool sameResponse(const Response& a, const Response& b) {
    return a.paths == b.paths && a.total == b.total && a.hint == b.hint && a.error == b.error;
}

TEST(SavedIndexSearch, MappedAndCountedAsItGoesAnswersAsTheFullRead) {
    const std::vector<Request> requests = {
        {"report", false, false, false, 50},
        {"report", false, false, true, 0},
        {"report", false, false, false, 0},
        {"e", false, false, false, 0},
        {"e", false, false, false, 3},
        {"reprot", false, false, false, 20},
        {"invoice14826", false, false, true, 0},
        {"invoice14826", false, false, false, 20},
        {"resume", false, false, false, 20},
        {"r\xE9sum\xE9", false, false, false, 20},
        {"ext:pdf report", false, false, false, 0},
        {"in:/home/ann/docs report", false, false, false, 0},
        {"annual report", false, false, false, 20},
        {"budget shet", false, false, false, 20},
        {"report.pdf", false, false, false, 0},
    };
    test::StandaloneModel standalone;
    std::filesystem::create_directories(std::filesystem::path(AppModel::indexURL()).parent_path());
    for (const bool withDeleted : {false, true}) {
        for (const bool indexSystem : {true, false}) {
            for (const bool excluding : {false, true}) {
                Settings::d().setBool(SettingsKey::indexSystem, indexSystem);
                Settings::d().setStringList(
                    SettingsKey::excludedFolders,
                    excluding ? std::vector<std::string>{"/home/ann/old"} : std::vector<std::string>{});
                ASSERT_TRUE(AtomicFile::write(AppModel::indexURL(), fixture(withDeleted).serialize(1), 0600));
                const AppModel::Services services{standalone.main, standalone.center, standalone.timers,
                                                  [](EventStream::Handler) { return nullptr; }};
                AppModel read(services), mapped(services);
                ASSERT_TRUE(read.keeper().loadForTesting());
                ASSERT_TRUE(mapped.keeper().loadForTesting(/*searchedOnce=*/true));
                const std::string setting = std::string(withDeleted ? "deleted entries, " : "") +
                                            (indexSystem ? "full index" : "lean index") +
                                            (excluding ? ", a folder excluded" : "");
                for (const Request& request : requests) {
                    const Response expected = search(request, read);
                    EXPECT_TRUE(sameResponse(search(request, mapped), expected))
                        << request.words << (request.countOnly ? " counted" : "") << ", " << setting;
                    EXPECT_EQ(expected.error, std::nullopt) << request.words;
                }
                // Unless the loader had to change it, the searches read the file in place.
                const bool keptAsSaved = !withDeleted && indexSystem && !excluding;
                mapped.read([&](const FileIndex& index) {
                    EXPECT_EQ(index.lower.isView() && index.names.isView() && index.parent.isView(), keptAsSaved)
                        << setting;
                });
            }
        }
    }
}

// Old files that most names hold the letter of, and newer folders that come first: the tool's
// listing, which prints no total, takes the first rows from the newest entries noted beside the
// settled file and stops there; they are the full read's rows, and every answer that tells a total
// tells the full read's.
TEST(SavedIndexSearch, AListingThatPrintsNoTotalStopsAtTheNewestAndAnswersTheFullReadsRows) {
    const auto clock = static_cast<uint32_t>(std::time(nullptr));
    FileIndex saved;
    const int32_t home = test::add(saved, {.name = "home", .in = test::addRoot(saved), .folder = true});
    for (int i = 0; i < 4000; ++i)
        test::add(saved, {.name = "e-" + std::to_string(i) + ".txt", .in = home, .mtime = clock - 900 * day});
    for (int i = 0; i < 200; ++i)
        test::add(saved, {.name = "export " + std::to_string(i), .in = home, .folder = true, .mtime = clock});
    test::StandaloneModel standalone;
    std::filesystem::create_directories(std::filesystem::path(AppModel::indexURL()).parent_path());
    ASSERT_TRUE(AtomicFile::write(AppModel::indexURL(), saved.serialize(1), 0600));
    struct stat status {};
    ASSERT_EQ(::stat(AppModel::indexURL().c_str(), &status), 0);
    ASSERT_TRUE(test::eventually([&] { return std::time(nullptr) > status.st_ctim.tv_sec + 2; }));
    const AppModel::Services services{standalone.main, standalone.center, standalone.timers,
                                      [](EventStream::Handler) { return nullptr; }};
    AppModel read(services), mapped(services);
    ASSERT_TRUE(read.keeper().loadForTesting());
    ASSERT_TRUE(mapped.keeper().loadForTesting(/*searchedOnce=*/true));
    const struct Case {
        Request request;
        bool stopsEarly;
    } cases[] = {
        {{"e", false, false, false, 50, false, false}, true},
        {{"e", false, false, false, 3, true, false}, true},
        {{"e", false, false, false, 200, false, false}, true},
        {{"ex", false, false, false, 150, false, false}, false},  // every match is among the newest
        {{"e", false, false, false, 201, false, false}, false},
        {{"e", false, false, false, 50}, false},
        {{"e", false, false, true}, false},
    };
    for (const Case& c : cases) {
        const Request& request = c.request;
        Request exact = request;
        exact.exactTotal = true;
        const Response expected = search(exact, read);
        // The tool's own read of the file, and the application's index with the newest it keeps.
        for (AppModel* model : {&mapped, &read}) {
            const std::string label = request.words + " " + std::to_string(request.limit) +
                                      (request.exactTotal ? " exact" : "") + (request.countOnly ? " counted" : "") +
                                      (model == &read ? " application" : " tool");
            const Response listed = search(request, *model);
            EXPECT_EQ(listed.paths, expected.paths) << label;
            EXPECT_EQ(listed.hint, expected.hint) << label;
            EXPECT_EQ(listed.total < expected.total, c.stopsEarly) << label << ": " << listed.total;
            if (c.stopsEarly) {
                EXPECT_GT(listed.total, request.limit) << label;
            }
        }
    }
}

}  // namespace
}  // namespace zarvo::CLI
