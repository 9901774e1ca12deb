// The heap check mode ([RUQ] "MemCheckGuards", off by default): every block
// of the application heaps gets a guard word before and after it and a
// record of where the module asked for it. The guards are checked when the
// block is freed or resized and, for the blocks still held, when the module
// ends; a damaged guard is reported with the block's size and its
// allocation site.
//
// Layout of a checked block (the heap's own block, 8-aligned):
//   [next, previous, three sites, size, front guard][payload][back guard]
// The payload stays 8-aligned; the back guard starts at the payload's last
// byte + 1, so a write of one byte too many lands in it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Where the module's calls come from: supplied by the loader, which knows
// the module's code (memory lies below it).
constexpr int HEAP_CHECK_SITES = 3;
struct HeapCheckSites {
  // The return addresses into the module of the allocation call in
  // progress, innermost first: how many were found (0 to `count`).
  int (*capture)(uintptr_t* sites, int count);
  // Appends one site as "game.ruq+0x1c4 (main+0x1c)".
  void (*describe)(char* buffer, size_t size, size_t* used, uintptr_t site);
};
void heapCheckSetSites(const HeapCheckSites* sites);

// Read on every application free: one byte.
extern uint8_t heapCheckEnabled;
// Carried in every heap's flags while the mode is on (never shown to the
// application): the allocation's fast path tests the flags anyway.
constexpr uint32_t HEAP_FLAG_CHECKED = 0x80000000u;

// Memory device start: the mode for this module, with no block recorded.
void heapCheckStart(bool enabled);

// The checked forms of ruqMallocBase, ruqFreeBase and ruqReallocBase.
void* heapCheckMalloc(int32_t size);
void heapCheckFree(void* pointer);
void* heapCheckRealloc(void* pointer, int32_t size);

// The end of the module: every block still held is checked and reported
// when damaged.
void heapCheckAll();

// A heap's block is released: its recorded blocks are forgotten unchecked.
void heapCheckForget(const void* begin, const void* end);

// The heaps' unchecked operations, for the checked ones above.
void* memoryMallocUnchecked(int32_t size);
void memoryFreeUnchecked(void* pointer);
void* memoryReallocUnchecked(void* pointer, int32_t size);
// 1 when `pointer` lies in one of the application heaps' regions, or may be
// a block of an OS_DIRECT heap.
bool memoryMayHold(const void* pointer);
