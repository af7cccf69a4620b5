#pragma once
// The live index behind its lock, with the serial queue on which every change to it runs. Any
// thread reads it through read() or reader(), sharing the lock with other readers; only the
// queue's tasks change it, holding the lock alone, and they read it without the lock, since
// nothing else changes it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "index/FileIndex.h"
#include "index/IndexReader.h"
#include "platform/IndexSettings.h"
#include "platform/ReadWriteLock.h"
#include "platform/SerialQueue.h"

namespace zarvo {

class LiveIndex {
public:
    // `settings`: those of the index's owner, which its searches follow.
    explicit LiveIndex(const IndexSettings& settings) : settings_(settings) {}

    // Runs reader(const FileIndex&) with the lock shared among readers and answers its result by
    // value. Never a disk walk, file read or model call inside the reader.
    template <class Reader>
    auto read(Reader&& readIndex) const {
        return reader().read(std::forward<Reader>(readIndex));
    }
    // The same door, with the index's serial, for the searches and the helpers that serve indexes
    // of their own as well.
    IndexReader reader() const { return IndexReader(lock_, index_, serial_, &started_, &settings_); }
    // Queues editor(FileIndex&) on the queue, where it runs under the lock after the changes queued
    // before it.
    void edit(std::function<void(FileIndex&)> editor);
    // Puts `next` in place, as a new index, on the queue, and waits until it is in.
    void install(FileIndex next);
    // On the queue, or before anything is queued: puts `next` in place, as a new index.
    void replace(FileIndex next);

    // Until then, nothing but the owner changes the index: a loaded one stays as it was read.
    // Set once, on the main thread; read by searchers.
    bool isStarted() const { return started_; }
    void markStarted() { started_ = true; }

    // For the queue's own tasks: the index, which they read without the lock, and the lock they
    // hold alone to change it.
    FileIndex& index() { return index_; }
    ReadWriteLock& lock() const { return lock_; }
    // Of the index in place, on the queue: no index of any live index in the process had it before,
    // so caches shared by the process can tell indexes apart.
    uint64_t serial() const { return serial_; }
    SerialQueue& queue() { return queue_; }

private:
    static uint64_t newSerial();

    const IndexSettings& settings_;
    mutable ReadWriteLock lock_;
    FileIndex index_;
    // Changes, under the lock, each time the index is replaced.
    uint64_t serial_ = newSerial();
    std::atomic<bool> started_{false};
    SerialQueue queue_{"tovrick.index"};
};

}  // namespace zarvo
