/*
 * Holds one process-wide backend pointer without owning it; release and acquire publish the
 * backend's prior setup to readers.
 */
#include "platform/TextSearch.h"

#include <atomic>

namespace zarvo {

namespace {
std::atomic<TextSearch*> current{nullptr};
}

TextSearch* TextSearch::installed() { return current.load(std::memory_order_acquire); }

void TextSearch::install(TextSearch* backend) { current.store(backend, std::memory_order_release); }

}  // namespace zarvo
