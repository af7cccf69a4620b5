#pragma once
// Splits one large read (a scan of every name) across the processor's cores. Chunks are taken by
// whichever thread comes free: the caller and the helpers of one process-wide pool, started on the
// first large read, each kept to a processor of its own. Helpers that find nothing to do wait
// without waking. A read of a thread below the helpers' priority is helped by helpers of its own at
// the lowest priority, so that it takes no processor from the reads of the others.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zarvo::ParallelChunks {

// work(chunk, onCaller) for every chunk from 0 to chunks - 1, each once; returns when all have run.
// The calling thread runs chunk 0 itself (onCaller true), then helps with the rest, so that work
// that must stay on the caller's thread (a cancel test) can be done there. An exception thrown by
// any chunk is thrown again here once every chunk has ended.
void run(size_t chunks, const std::function<void(size_t chunk, bool onCaller)>& work);

// How many threads can work on chunks at once, the caller included.
size_t threads();

// Lowers `thread`, of this process, by `steps` steps of niceness, to the lowest at most, with the
// reads it is running: their chunks not yet taken go to the helpers below.
void lowerPriority(pid_t thread, int steps);

// While it lives, the processor time the helpers spend on the calling thread's chunks is added to
// `nanoseconds`: what the thread's reads cost in all, beyond its own clock.
class ChargedTo {
public:
    explicit ChargedTo(std::atomic<int64_t>& nanoseconds);
    ~ChargedTo();
    ChargedTo(const ChargedTo&) = delete;
    ChargedTo& operator=(const ChargedTo&) = delete;

private:
    std::atomic<int64_t>* outer_;
};

}  // namespace zarvo::ParallelChunks
