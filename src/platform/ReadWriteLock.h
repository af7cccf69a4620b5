#pragma once
// A lock that readers share and a writer holds alone, usable with std::shared_lock and
// std::lock_guard. A waiting writer goes before readers that come after it, so that a steady stream
// of overlapping readers cannot keep the writer out for ever. Not recursive: a reader that takes it
// again while a writer waits would wait for itself.

#include <pthread.h>

#include <cstdint>

namespace zarvo {

class ReadWriteLock {
public:
    ReadWriteLock() {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock_, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    ~ReadWriteLock() { pthread_rwlock_destroy(&lock_); }
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void lock() {
        pthread_rwlock_wrlock(&lock_);
        ++writeHolds_;
    }
    bool try_lock() {
        if (pthread_rwlock_trywrlock(&lock_) != 0) return false;
        ++writeHolds_;
        return true;
    }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

    // How many times a writer has held the lock: a reader that holds it now and compares the count
    // with an earlier one's knows whether anything could have changed in between.
    uint64_t writeHolds() const { return writeHolds_; }

private:
    pthread_rwlock_t lock_;
    uint64_t writeHolds_ = 0;  // changed only by the writer holding the lock
};

}  // namespace zarvo
