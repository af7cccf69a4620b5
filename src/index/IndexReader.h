#pragma once
// What the searches need of the live index: its reads under the lock, and the serial that tells one
// index from the one that replaces it, read under the same lock since the swap changes both at once.

#include <atomic>
#include <cstdint>
#include <utility>

#include "index/FileIndex.h"
#include "index/GuardedIndex.h"
#include "platform/IndexSettings.h"
#include "platform/ReadWriteLock.h"

namespace zarvo {

class IndexReader : public GuardedIndex {
public:
    // `started` as GuardedIndex takes it; `settings`, those of the index's owner.
    IndexReader(ReadWriteLock& lock, const FileIndex& index, const uint64_t& serial,
                const std::atomic<bool>* started = nullptr, const IndexSettings* settings = nullptr)
        : GuardedIndex(lock, index, &serial, started), serial_(serial), settings_(settings) {}

    // Whether searches leave out system and application files, as the owner's settings say now
    // (not "indexSystem"); an index without an owner's settings leaves them out.
    bool leavesOutNoisy() const { return !settings_ || !settings_->indexSystem(); }

    // The serial of the index live now.
    uint64_t serial() const {
        return read([this](const FileIndex&) { return serial_; });
    }

    // Runs reader(const FileIndex&, uint64_t serial) under the lock, with the serial of the index it reads.
    template <class Reader>
    auto readWithSerial(Reader&& reader) const {
        return read([&](const FileIndex& index) { return std::forward<Reader>(reader)(index, serial_); });
    }

private:
    const uint64_t& serial_;
    const IndexSettings* settings_;
};

}  // namespace zarvo
