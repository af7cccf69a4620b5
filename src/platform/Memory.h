#pragma once
// The allocator keeps what a large piece of work freed for later use; at rest that is memory the
// process holds for nothing.

namespace zarvo::Memory {

// For a long-running process, before its threads start. By default the allocator raises the size
// from which a block gets a mapping of its own to the largest block freed so far, and keeps the free
// end of a thread's heap up to twice that: after one large answer each worker's heap holds tens of
// megabytes that no trim reaches, since a trim shortens only the main heap's end. Fixed thresholds
// unmap large blocks as they are freed and shorten every heap's free end as it grows.
void giveBackLargeBlocksAtOnce();

// Hands the free memory of every allocator arena back to the system. Costs a walk over the free
// lists: call it once a large piece of work (a walk, a save, an answer) has ended, not in a loop.
void giveBackFree();

}  // namespace zarvo::Memory
