// Memory: the application's heaps and its replaceable memory manager.
#ifndef RUQ_MEMORY_H
#define RUQ_MEMORY_H

#include "types.h"

// Error codes of the Memory device, beside the common ones.
enum {
  RUQ_MEMORY_ERR_INVALID_POINTER = 1000,  // a pointer into no heap
  RUQ_MEMORY_ERR_OUT_OF_MEMORY = 1001,    // also a heap that cannot be created
  RUQ_MEMORY_ERR_HEAP_STATE = 1002        // not created, already created, not empty
};

// Heaps are numbered 0 to 7.
enum { RUQ_MEMORY_HEAPS = 8 };

// Flags of a heap (the "MemFlags" setting and property RUQ_MEMORY_FLAGS).
enum {
  RUQ_MEMORY_NO_MSG_ON_FAIL = 0x1,       // failures set the error code but show nothing
  RUQ_MEMORY_USE_STACK_ALLOCATOR = 0x2,  // space is reclaimed from the top down only
  RUQ_MEMORY_INACTIVE = 0x4,             // not created at start, or destroyed
  RUQ_MEMORY_OS_DIRECT = 0x8             // allocations go to the system allocator
};

// Properties of ruqMemoryGetInt; only RUQ_MEMORY_CURRENT_HEAP can be set.
enum {
  RUQ_MEMORY_CURRENT_HEAP = 0,
  RUQ_MEMORY_SIZE = 1,           // the current heap's configured size
  RUQ_MEMORY_FREE = 2,           // free bytes of the current heap
  RUQ_MEMORY_USED = 3,           // configured size minus free bytes
  RUQ_MEMORY_LARGEST_FREE = 4,   // the largest block that could be allocated now
  RUQ_MEMORY_FLAGS = 5
};

// The functions behind ruqMalloc, ruqRealloc and ruqFree.
typedef struct ruqMemoryManager {
  void* (*allocate)(int32_t size);
  void* (*reallocate)(void* pointer, int32_t size);
  void (*release)(void* pointer);
} ruqMemoryManager;
RUQ_LAYOUT(sizeof(ruqMemoryManager) == 12);
RUQ_LAYOUT(offsetof(ruqMemoryManager, reallocate) == 4);
RUQ_LAYOUT(offsetof(ruqMemoryManager, release) == 8);

RUQ_EXTERN_C_BEGIN

// Slots 376, 408 and 432: through the installed memory manager.
void ruqFree(void* pointer);
void* ruqMalloc(int32_t size);
void* ruqRealloc(void* pointer, int32_t size);

// Slots 377, 409 and 433: the heaps themselves. Allocation uses the current
// heap; freeing and resizing use the heap that holds the pointer.
void ruqFreeBase(void* pointer);
void* ruqMallocBase(int32_t size);
void* ruqReallocBase(void* pointer, int32_t size);

// Slots 410 and 411 are declared in errors.h.

int32_t ruqMemoryGetInt(int32_t property);                        // 412, -1 on error
int32_t ruqMemoryGetManager(ruqMemoryManager* manager);           // 413
void* ruqMemoryHeapAddress(int32_t heap);                         // 414
int32_t ruqMemoryHeapCreate(int32_t heap);                        // 415
int32_t ruqMemoryHeapDestroy(int32_t heap, int32_t check);        // 416
int32_t ruqMemorySetInt(int32_t property, int32_t value);         // 417
// Null restores the default manager (the heaps themselves).
int32_t ruqMemorySetManager(const ruqMemoryManager* manager);     // 418

RUQ_EXTERN_C_END

#endif
