#pragma once
// The home folder /home/ann that the pictures show, the one scripts/make-screenshots pictures
// too: tests/fixtures/pictured-home.tsv, named to the window tests by $ZARVO_PICTURED_HOME. Each
// entry is dated whole days before `today`, files at 7 in the evening of the day before.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo::test {

struct PicturedEntry {
    std::string path;  // below the home folder
    bool folder = false;
    int64_t size = 0;
    int days = 0;

    time_t dated(time_t today) const { return today - days * 86400 - (folder ? 0 : 5 * 3600); }
};

inline std::vector<PicturedEntry> picturedHome() {
    const char* file = std::getenv("ZARVO_PICTURED_HOME");
    std::ifstream in(file ? file : "");
    if (!in) {
        ADD_FAILURE() << "ZARVO_PICTURED_HOME names no fixture";
        return {};
    }
    std::vector<PicturedEntry> entries;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') continue;
        const size_t first = line.find('\t'), second = line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        PicturedEntry entry;
        entry.days = std::stoi(line.substr(0, first));
        entry.size = std::stoll(line.substr(first + 1, second - first - 1));
        entry.path = line.substr(second + 1);
        entry.folder = entry.path.ends_with('/');
        if (entry.folder) entry.path.pop_back();
        entries.push_back(entry);
    }
    return entries;
}

// The home on disk below `tree`, at tree/home/ann; files hold `size` bytes of nothing.
inline void writePicturedHome(const std::filesystem::path& tree, time_t today) {
    const std::filesystem::path home = tree / "home/ann";
    const std::vector<PicturedEntry> entries = picturedHome();
    auto date = [](const std::filesystem::path& path, time_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    for (const PicturedEntry& entry : entries) {
        if (entry.folder) {
            std::filesystem::create_directories(home / entry.path);
            continue;
        }
        writeFile(home / entry.path, "");
        std::filesystem::resize_file(home / entry.path, static_cast<uintmax_t>(entry.size));
        date(home / entry.path, entry.dated(today));
    }
    // Folders last, deepest first: filling them moved their dates.
    std::vector<PicturedEntry> folders;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(folders), [](const auto& e) { return e.folder; });
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return std::count(a.path.begin(), a.path.end(), '/') > std::count(b.path.begin(), b.path.end(), '/');
    });
    for (const PicturedEntry& folder : folders) date(home / folder.path, folder.dated(today));
}

// The home as index entries below /home/ann of `index`, whose root it adds.
inline void appendPicturedHome(FileIndex& index, time_t today) {
    const int32_t root = test::addRoot(index);
    std::map<std::string, int32_t> folders{
        {"", test::add(index, {.name = "ann",
                               .in = test::add(index, {.name = "home", .in = root, .folder = true}),
                               .folder = true})}};
    for (const PicturedEntry& entry : picturedHome()) {
        const size_t slash = entry.path.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : entry.path.substr(0, slash);
        const std::string name = entry.path.substr(slash == std::string::npos ? 0 : slash + 1);
        const int32_t id = test::add(index, {.name = name,
                                             .in = folders.at(parent),
                                             .folder = entry.folder,
                                             .size = entry.size,
                                             .mtime = static_cast<uint32_t>(entry.dated(today))});
        if (entry.folder) folders[entry.path] = id;
    }
}

}  // namespace zarvo::test
