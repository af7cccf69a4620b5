#pragma once
// An index together with the lock that guards it: readers come in through read(), which holds the
// lock around the reader, so none of them needs to know which reads fill the index's caches.

#include <mutex>
#include <utility>

#include "index/FileIndex.h"

namespace zarvo {

class GuardedIndex {
public:
    GuardedIndex(std::mutex& lock, const FileIndex& index) : lock_(lock), index_(index) {}

    // Runs reader(const FileIndex&) under the lock and answers its result, by value so that nothing
    // of the index leaves the lock.
    template <class Reader>
    auto read(Reader&& reader) const {
        std::lock_guard guard(lock_);
        return std::forward<Reader>(reader)(index_);
    }

private:
    std::mutex& lock_;
    const FileIndex& index_;
};

}  // namespace zarvo
