// Allocation failure injection, built only into the test build
// (ZV_FAULT_INJECTION): the reliability tests arm a count N, and the Nth
// allocation from then on, whichever allocator it asks (the process
// allocator, ruqMallocOS / ruqReallocOS, the internal heap, the application
// heaps), fails as if memory had run out. Either every later allocation
// succeeds again, so what is seen is how the code around that one site
// copes, or every later one fails too, as when memory is truly gone and the
// code that handles the first failure must manage without allocating.
#pragma once

#include <stdint.h>

#ifdef ZV_FAULT_INJECTION

// True when the allocation asked for by `caller` (the address it returns to)
// must fail. Counts only while armed.
bool faultAllocationFails(const void* caller);

// Arms the count: the `failAt`th allocation from now fails (0 disarms), and
// with `fromThereOn` every one after it as well.
void faultArm(long failAt, bool fromThereOn = false);
// Stops counting; what was seen stays readable.
void faultDisarm();
// Allocations counted since the last faultArm.
long faultAllocationsSeen();
// Whether the armed allocation was reached, and where it (the first one to
// fail) was asked for, as
// an offset from a fixed function of this program (the same in every run of
// one build, whatever address the program was loaded at).
bool faultFired();
intptr_t faultFiredSite();

#else

inline bool faultAllocationFails(const void*) { return false; }

#endif
