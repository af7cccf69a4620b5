#include <gtest/gtest.h>

#include <cstdint>

#include "index/FileIndex.h"
#include "index/IndexReader.h"
#include "platform/ReadWriteLock.h"
#include "support/FakeIndexSettings.h"

namespace zarvo {
namespace {

// Searches through a reader leave noisy entries out as its owner's settings say at the time they
// ask, so that a search started after the setting changed follows it.
TEST(IndexReader, LeavesOutNoisyEntriesUnlessTheOwnersSettingsIndexTheSystem) {
    ReadWriteLock lock;
    const FileIndex index;
    const uint64_t serial = 1;
    EXPECT_TRUE(IndexReader(lock, index, serial).leavesOutNoisy()) << "an index of nobody's";

    test::FakeIndexSettings settings;
    const IndexReader reader(lock, index, serial, nullptr, &settings);
    EXPECT_TRUE(reader.leavesOutNoisy());
    settings.setIndexSystem(true);
    EXPECT_FALSE(reader.leavesOutNoisy());
}

}  // namespace
}  // namespace zarvo
