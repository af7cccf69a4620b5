#pragma once
// Trees whose folders are named like the system's top-level folders (a project's lib/ and bin/, a
// Python environment), and the paths below a folder as `find` lists them and as an index holds
// them, to tell whether the index kept every entry of such a tree.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "support/TestSupport.h"

namespace zarvo::test {

// A project whose subfolders carry the names that are system folders directly below "/", each with
// a file two levels down.
inline void writeSystemNamedProject(const std::filesystem::path& at) {
    for (const char* folder : {"lib", "bin", "src", "docs", "etc", "var", "opt", "usr", "tmp", "lib64", "mnt"})
        writeFile(at / folder / "deep" / ("zq_" + std::string(folder) + ".txt"), folder);
}

// What `python3 -m venv` makes, in small.
inline void writeVenv(const std::filesystem::path& at) {
    namespace fs = std::filesystem;
    writeFile(at / "pyvenv.cfg", "home = /usr/bin\n");
    writeFile(at / "bin/activate", "# source me\n");
    fs::create_symlink("/usr/bin/python3", at / "bin/python3");
    fs::create_symlink("python3", at / "bin/python");
    writeFile(at / "lib/python3.11/site-packages/pkg/__init__.py", "");
    writeFile(at / "lib/python3.11/site-packages/pkg-1.0.dist-info/METADATA", "Name: pkg\n");
    fs::create_directories(at / "include/python3.11");
    fs::create_symlink("lib", at / "lib64");
}

// `folder` and every path below it, links not followed, as index paths of an index built from `root`.
inline std::set<std::string> pathsOnDisk(const std::filesystem::path& root, const std::filesystem::path& folder) {
    std::set<std::string> paths{"/" + folder.lexically_relative(root).string()};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.insert("/" + entry.path().lexically_relative(root).string());
    return paths;
}

// The folder at the index path `folder` and every live entry below it; empty when it is not there.
inline std::set<std::string> pathsInIndex(const FileIndex& index, const std::string& folder) {
    std::set<std::string> paths;
    const auto top = index.lookup(folder);
    if (!top) return paths;
    std::vector<int32_t> stack{*top};
    while (!stack.empty()) {
        const int32_t id = stack.back();
        stack.pop_back();
        paths.insert(index.pathBytes(id));
        for (const int32_t child : index.children(id)) stack.push_back(child);
    }
    return paths;
}

}  // namespace zarvo::test
