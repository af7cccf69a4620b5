/*
 * Keeps the listeners of a thread as a chain, innermost first; they must be destroyed in reverse
 * order of creation, as scoped objects are.
 */
#include "platform/RequestLoad.h"

#include <utility>

namespace zarvo::RequestLoad {
namespace {

thread_local Listening* listening = nullptr;

}  // namespace

Listening::Listening(std::function<void()> heard) : heard_(std::move(heard)), outer_(listening) { listening = this; }

Listening::~Listening() { listening = outer_; }

void heavy() {
    if (!listening || !listening->heard_) return;
    // Emptied before the call, so heard() may itself reach heavy() without looping.
    const std::function<void()> heard = std::exchange(listening->heard_, nullptr);
    heard();
}

}  // namespace zarvo::RequestLoad
