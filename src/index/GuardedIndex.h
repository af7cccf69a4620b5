#pragma once
// An index together with the lock that guards it: readers come in through read(), which shares the
// lock with other readers around the reader; edits hold it alone.

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "index/FileIndex.h"
#include "platform/ReadWriteLock.h"

namespace zarvo {

class GuardedIndex {
public:
    GuardedIndex(ReadWriteLock& lock, const FileIndex& index) : lock_(lock), index_(index) {}

    // Runs reader(const FileIndex&) with the lock shared and answers its result, by value so that nothing
    // of the index leaves the lock.
    template <class Reader>
    auto read(Reader&& reader) const {
        std::shared_lock guard(lock_);
        return std::forward<Reader>(reader)(index_);
    }

private:
    ReadWriteLock& lock_;
    const FileIndex& index_;
};

}  // namespace zarvo
