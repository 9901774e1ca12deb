// Memory the host takes for itself and for the application, beyond the
// records of the internal heap (memory/internal.h): the process allocator
// with an out-of-memory report, page-guarded blocks, page protection and
// executable blocks for module code.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The process allocator. A failure sets the insufficient-memory mark and,
// when `report` is non-zero, shows "Out of memory in ruqMallocOS allocating
// %d bytes" (or ruqReallocOS); the result is then null.
void* ruqMallocOS(size_t size, int report);
void* ruqReallocOS(void* block, size_t size, int report);

// A block of whole pages with an inaccessible page on each side, so that an
// overrun either way faults at once. `tag` (copied; null records nothing)
// names the block in the crash report while the table has room. Null on
// failure, as ruqMallocOS.
void* ruqMallocOSGuarded(size_t size, const char* tag, int report);
// Null is ignored. Restores access to every page of the block, guard pages
// included, then gives it back.
void ruqFreeOSGuarded(void* block);

constexpr uint32_t MEMORY_PAGE_SIZE = 4096;
constexpr int GUARDED_TABLE_SIZE = 18;
constexpr int GUARDED_TAG_SIZE = 32;

struct GuardedBlock {
  uintptr_t base;       // the first guard page; 0 for a free table entry
  size_t totalSize;     // both guard pages included
  char tag[GUARDED_TAG_SIZE];
};

// The recorded block whose pages, guard pages included, hold `address`, or
// null. Reads only: safe inside a signal handler.
const GuardedBlock* guardedBlockFind(const void* address);

// Page access bits of memoryProtect.
enum : int32_t { MEMORY_READ = 1, MEMORY_WRITE = 2, MEMORY_EXECUTE = 4 };

// Sets the access of every page that [address, address + length) touches:
// 0, or 1 when address or length is 0 or the system refuses.
int32_t memoryProtect(void* address, uint32_t length, int32_t access);

// A guarded block tagged "Code" (no report) whose pages are readable,
// writable and executable; null on failure. Released with ruqFreeOSGuarded.
void* codeAlloc(size_t size);

// The total of the sizes of the application heaps created since the Memory
// device last started (the loader's insufficient-memory report shows it).
uint32_t memoryHeapTotal();

// The debug heap of the extension registry: one guarded block of
// "MemSizeDebugDevice" bytes tagged "debugheap", with report; null (after a
// message) on failure. The registry keeps it and releases it with
// ruqFreeOSGuarded.
void* debugHeapAllocate();
// The "MemSizeDebugDevice" setting.
int32_t debugHeapSize();

// Used by the Memory device and its tests: create a heap of the table (0, or
// 1 with the device's error set) and the largest block it could hand out.
int heapCreate(uint32_t heap, int report);
int32_t heapLargestFree(uint32_t heap);
