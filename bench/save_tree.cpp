// Saves index.bin for one folder tree, at its real absolute place below "/", in the support folder
// of the current environment: the comparison scripts time the tool on the saved index of exactly
// the tree that the other tools search.

#include <cstdio>
#include <filesystem>
#include <string>

#include "index/AppModel.h"
#include "index/FileIndex.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    using namespace zarvo;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string root = std::filesystem::absolute(argv[1]).lexically_normal().string();
    FileIndex index;
    int32_t parent = index.append("", -1, true, false, 0, 0);
    for (const auto& part : std::filesystem::path(root).relative_path()) {
        if (!part.empty()) parent = index.append(part.string(), parent, true, false, 0, 0);
    }
    index.graft(FileIndex::scan(root, {}, false), parent, false);
    if (!Paths::createSupportDir() || !AtomicFile::write(AppModel::indexURL(), index.serialize(1))) {
        std::fprintf(stderr, "could not write %s\n", AppModel::indexURL().c_str());
        return 1;
    }
    std::printf("%zu entries saved to %s\n", index.count(), AppModel::indexURL().c_str());
    return 0;
}
