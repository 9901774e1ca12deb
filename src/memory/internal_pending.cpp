// Until the host's internal heap exists its records come from the process's
// general allocator.
#include <stdlib.h>

#include "memory/internal.h"

void* internalMalloc(size_t size) { return malloc(size); }
void internalFree(void* block) { free(block); }
void* internalRealloc(void* block, size_t size) { return realloc(block, size); }
int memoryManagerStart() { return 0; }
void memoryManagerStop() {}
bool memoryInsufficientPending() { return false; }
void memoryInsufficientClear() {}
