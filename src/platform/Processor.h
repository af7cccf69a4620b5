#pragma once
// What the processor offers, as the C library found it when the process started. The compiler's
// own test asks the processor again at every start, which under a hypervisor costs a trap per
// question: a good part of a short-lived tool's start.

namespace zarvo::Processor {

// Whether 256-bit AVX2 instructions can run here (the processor has them and the system saves their
// registers). Callable from static initialisers.
bool hasAvx2();
// Whether the POPCNT instruction can run here.
bool hasPopcnt();

}  // namespace zarvo::Processor
