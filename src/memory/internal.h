// Memory for the host's own records (callback entries, configuration store,
// loader bookkeeping), kept apart from the application heaps.
#pragma once

#include <stddef.h>

void* internalMalloc(size_t size);
void internalFree(void* block);
void* internalRealloc(void* block, size_t size);

// The memory manager of the whole process: 0 when it started.
int memoryManagerStart();
void memoryManagerStop();
// After a fault on this thread inside the internal heap's lock: the lock is
// released (nothing happens when this thread does not hold it).
void internalHeapUnlockAfterFault();
// The same for the lock of the C library's allocations (ruqMalloc and its kin).
void managerUnlockAfterFault();
// Set when an allocation failed in a way the user must be told about.
bool memoryInsufficientPending();
void memoryInsufficientClear();
