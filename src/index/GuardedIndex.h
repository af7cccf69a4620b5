#pragma once
// An index together with the lock that guards it: readers come in through read(), which shares the
// lock with other readers around the reader; edits hold it alone.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "index/FileIndex.h"
#include "platform/ReadWriteLock.h"

namespace zarvo {

class GuardedIndex {
public:
    // `serial`, when given, changes under the lock whenever the index is replaced as a whole.
    // `started`: while it reads false, nothing but the index's owner changes the index (a saved
    // index loaded for one search); none: the index may change at any time.
    GuardedIndex(ReadWriteLock& lock, const FileIndex& index, const uint64_t* serial = nullptr,
                 const std::atomic<bool>* started = nullptr)
        : lock_(lock), index_(index), serial_(serial), started_(started) {}

    // Whether the index may change between two reads, so that what outlasts a read must be copied,
    // and a long read is worth letting writers in.
    bool mayChange() const { return started_ == nullptr || started_->load(); }

    // Runs reader(const FileIndex&) with the lock shared and answers its result, by value so that nothing
    // of the index leaves the lock.
    template <class Reader>
    auto read(Reader&& reader) const {
        std::shared_lock guard(lock_);
        return std::forward<Reader>(reader)(index_);
    }

    // What tells the index as one read finds it from the same index after a writer held it or it
    // was replaced.
    struct Version {
        uint64_t serial = 0;
        uint64_t writes = 0;
        bool operator==(const Version&) const = default;
    };

    // read() for a reader(const FileIndex&, Version) that keeps something made of the index.
    template <class Reader>
    auto readWithVersion(Reader&& reader) const {
        std::shared_lock guard(lock_);
        return std::forward<Reader>(reader)(index_, Version{serial_ ? *serial_ : 0, lock_.writeHolds()});
    }

    // What became of the index between one stretch of a reader and its next.
    struct Since {
        bool replaced = false;  // it is another index now
        bool edited = false;  // a writer held it: entries may have been added, removed or retimed
    };

    // Runs stretch(const FileIndex&, Since) with the lock shared, again and again until it answers
    // true, letting go of the lock between calls: a writer waiting for it goes first, and the readers
    // that come after that writer wait for it no longer than one stretch. For a reader that would
    // otherwise hold the index for long.
    template <class Stretch>
    void readInStretches(Stretch&& stretch) const {
        uint64_t serial = 0, writes = 0;
        for (bool first = true;; first = false) {
            std::shared_lock guard(lock_);
            const uint64_t serialNow = serial_ ? *serial_ : 0;
            const Since since{!first && serialNow != serial, !first && lock_.writeHolds() != writes};
            serial = serialNow;
            writes = lock_.writeHolds();
            if (stretch(index_, since)) return;
        }
    }

private:
    ReadWriteLock& lock_;
    const FileIndex& index_;
    const uint64_t* serial_;
    const std::atomic<bool>* started_;
};

}  // namespace zarvo
