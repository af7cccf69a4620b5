/*
 * Edits run later on the queue, while an install waits there for its swap.
 */
#include "index/LiveIndex.h"

#include <mutex>

namespace zarvo {

void LiveIndex::edit(std::function<void(FileIndex&)> editor) {
    queue_.async([this, editor = std::move(editor)] {
        std::lock_guard guard(lock_);
        editor(index_);
    });
}

void LiveIndex::install(FileIndex next) {
    queue_.sync([&] { replace(std::move(next)); });
}

void LiveIndex::replace(FileIndex next) {
    std::lock_guard guard(lock_);
    index_ = std::move(next);
    // Under the same lock, so no reader pairs the new index with the old serial.
    serial_ = newSerial();
}

uint64_t LiveIndex::newSerial() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace zarvo
