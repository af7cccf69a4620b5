#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/quickbar/FinderBridge.h"

namespace zarvo {
namespace {

TEST(FileManagerLocation, AFileUriOfThisMachineGivesItsDecodedFolder) {
    const struct {
        const char* uri;
        std::optional<std::string> folder;
    } cases[] = {
        {"file:///home/ann/Documents", "/home/ann/Documents"},
        {"file:///home/ann/Documents/", "/home/ann/Documents"},
        {"file:///home/ann//", "/home/ann/"},
        {"file:///", "/"},
        {"file://localhost/srv/share", "/srv/share"},
        {"FILE:///srv/share", "/srv/share"},
        {"file:///home/ann/Tax%20Papers%2f2025", "/home/ann/Tax Papers/2025"},
        // Paths are bytes: what is no UTF-8 stays as it was named.
        {"file:///home/ann/caf%E9", "/home/ann/caf\xE9"},
        {"file:///home/ann/100%25", "/home/ann/100%"},
        {"file:///home/ann/%", std::nullopt},
        {"file:///home/ann/%4", std::nullopt},
        {"file:///home/ann/%zz", std::nullopt},
        {"file:///home/ann%00/x", std::nullopt},
        {"file://server/home/ann", std::nullopt},
        {"file://", std::nullopt},
        {"file:/home/ann", std::nullopt},
        {"trash:///", std::nullopt},
        {"sftp://server/home/ann", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FinderBridge::folderOfLocation(c.uri), c.folder) << c.uri;
}

}  // namespace
}  // namespace zarvo
