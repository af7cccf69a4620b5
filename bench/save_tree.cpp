// Saves index.bin for one folder tree, at its real absolute place below "/", in the support folder
// of the current environment: the comparison scripts time the tool on the saved index of exactly
// the tree that the other tools search. The application's own build is timed by
// compare-start.sh, from the start of its process.

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/AppModel.h"
#include "index/FileIndex.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    using namespace zarvo;
    const std::string usage = std::string("usage: ") + argv[0] + " <folder>\n";
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    // Anything but one existing folder would replace the saved index with a near-empty one.
    std::error_code error;
    if (argc != 2 || argv[1][0] == '-' || !std::filesystem::is_directory(argv[1], error)) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    std::filesystem::path root = std::filesystem::absolute(argv[1]).lexically_normal();
    if (root.has_relative_path() && !root.has_filename()) root = root.parent_path();
    FileIndex index;
    int32_t parent = -1;
    if (root.has_relative_path()) {
        parent = index.append("", -1, true, false, 0, 0);
        for (const auto& part : root.relative_path().parent_path()) {
            if (!part.empty()) parent = index.append(part.string(), parent, true, false, 0, 0);
        }
    }
    FileIndex::scanInto(index, parent, root.string(), {});
    if (!Paths::createSupportDir() || !index.writeFile(AppModel::indexURL(), 1)) {
        std::fprintf(stderr, "could not write %s\n", AppModel::indexURL().c_str());
        return 1;
    }
    std::printf("%zu entries saved to %s\n", index.count(), AppModel::indexURL().c_str());
    return 0;
}
