#pragma once
// The allocator keeps what a large piece of work freed for later use; at rest that is memory the
// process holds for nothing.

namespace zarvo::Memory {

// Hands the free memory of every allocator arena back to the system. Costs a walk over the free
// lists: call it once a large piece of work (a walk, a save, an answer) has ended, not in a loop.
void giveBackFree();

}  // namespace zarvo::Memory
