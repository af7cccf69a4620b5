// The program installed as a user installs it, into a prefix of its own, and run from there: it
// must find its own libraries beside its bin folder and nothing of the build folder.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index/FileIndex.h"
#include "platform/ChildProcess.h"
#include "search/ContentFixtures.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The lines of the dynamic loader's report (LD_DEBUG=files) that name a library it opened.
std::vector<std::string> loadedLibraries(const std::string& log) {
    std::vector<std::string> files;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("file=");
        if (at == std::string::npos || line.find("dynamically loaded by") == std::string::npos) continue;
        files.push_back(line.substr(at + 5, line.find(" [", at) - at - 5));
    }
    return files;
}

class InstalledTree : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir place;
    // A blank in the prefix, which the desktop entry's Exec line must quote.
    fs::path prefix = place / "my apps";
    test::TempDir tree;
    test::TempDir pictures;
    test::NoDeveloperSwitches noSwitches;
    test::ScopedEnv searchHome{"TOVRICK_HOME", tree.str()};
    test::ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};

    void SetUp() override {
        const auto installed = ChildProcess::run(
            {ZARVO_CMAKE_COMMAND, "--install", zarvo::test::binaryDir().string(), "--prefix", prefix.string()}, -1,
            1 << 20, 120s);
        ASSERT_TRUE(installed) << "cmake --install failed";
    }
};

TEST_F(InstalledTree, HoldsTheProgramItsLibrariesAndItsMenuEntry) {
    const struct {
        const char* path;
        fs::file_type type;
    } files[] = {
        {"bin/Zarvo", fs::file_type::regular},
        {"bin/zarvo", fs::file_type::symlink},
        {"lib/zarvo/libzarvo_windows.so", fs::file_type::regular},
        {"lib/zarvo/zarvo-documents", fs::file_type::regular},
        {"share/applications/zarvo.desktop", fs::file_type::regular},
        {"share/icons/hicolor/scalable/apps/zarvo.svg", fs::file_type::regular},
    };
    for (const auto& file : files) EXPECT_EQ(fs::symlink_status(prefix / file.path).type(), file.type) << file.path;
    EXPECT_EQ(fs::read_symlink(prefix / "bin/zarvo"), "Zarvo");
    EXPECT_EQ(::access((prefix / "bin/Zarvo").c_str(), X_OK), 0);
    EXPECT_EQ(::access((prefix / "lib/zarvo/zarvo-documents").c_str(), X_OK), 0);

    // Nothing installed names the build folder, which may be rebuilt elsewhere or gone.
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(test::readWhole(entry.path()).find(zarvo::test::binaryDir().string()), std::string::npos)
            << entry.path();
    }

    // The menu starts the installed program with no arguments: a second start brings the running
    // one's window forward.
    const std::string entry = test::readWhole(prefix / "share/applications/zarvo.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + (prefix / "bin/Zarvo").string() + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=zarvo\n"), std::string::npos) << entry;
    const auto validator = ChildProcess::findOnPath("desktop-file-validate");
    ASSERT_TRUE(validator) << "desktop-file-validate is missing (scripts/install-deps installs desktop-file-utils)";
    const auto validation =
        ChildProcess::run({*validator, (prefix / "share/applications/zarvo.desktop").string()}, -1, 1 << 16, 30s);
    ASSERT_TRUE(validation);
    EXPECT_EQ(validation->stdoutText, "");
}

// Run from the prefix, the command-line tool reads documents and the application shows its windows,
// each with what is installed beside bin.
TEST_F(InstalledTree, RunsFromThePrefixWithItsOwnLibraries) {
    const fs::path pdf = tree / "Letters/completion statement.pdf";
    test::writeFile(pdf, test::makePdf({"Stamp Duty Land Tax paid"}));
    test::writeFile(tree / "docs/report.txt", "report");
    test::writeFile(fs::path(home.str()) / ".config/Zarvo/settings.json", R"({"indexSystem": true})");
    test::MirrorIndex mirror{tree.path()};
    mirror.index.graft(FileIndex::scan(tree.str(), {}, false), mirror.folderId, false);
    const fs::path support = fs::path(home.str()) / ".local/share/Zarvo";
    fs::create_directories(support);
    std::ofstream(support / "index.bin", std::ios::binary) << mirror.index.serialize(1);

    const test::ScopedEnv loaderReport{"LD_DEBUG", "files"};
    const std::string builtLibraries = zarvo::test::binaryDir().string() + "/lib/";
    {
        const test::ProgramRun found =
            test::runProgram((prefix / "bin/zarvo").string(), {"-q", "stamp duty"}, place.path());
        EXPECT_EQ(found.status, 0) << found.err;
        // Read by the documents' program installed beside bin, the only one it looks for from there.
        EXPECT_EQ(found.out, pdf.string() + "\n") << found.err;
    }

    const test::ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
    const test::ScopedEnv folder{"TOVRICK_SNAPSHOT", pictures.str()};
    const test::ScopedEnv query{"TOVRICK_QUERY", "report"};
    const test::ScopedEnv delay{"TOVRICK_DELAY", "0.5"};
    const test::ScopedEnv exit{"TOVRICK_EXIT", ""};
    test::BackgroundProgram app((prefix / "bin/Zarvo").string(), place / "app.log");
    ASSERT_EQ(app.waitForEnd(90s), "exit 0") << app.log();
    const std::string log = app.log();
    EXPECT_NE(log.find("snapshot written\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(pictures / "main.png")) << log;
    const auto libraries = loadedLibraries(log);
    EXPECT_NE(std::find(libraries.begin(), libraries.end(), (prefix / "lib/zarvo/libzarvo_windows.so").string()),
              libraries.end())
        << log;
    for (const std::string& library : libraries) EXPECT_FALSE(library.starts_with(builtLibraries)) << library;
}

}  // namespace
}  // namespace zarvo
