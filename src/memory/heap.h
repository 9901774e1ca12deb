// The general-purpose allocator behind every application heap and the host's
// internal heap: boundary tags, fast bins for small requests, an unsorted bin,
// 96 size-ordered bins and a top chunk, working inside a region handed to it
// at creation. Memory is never given back; only a growable heap reaches
// beyond its region, through extension blocks from the process allocator.
//
// Callers serialise: nothing in here locks.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Chunk sizes are multiples of 8. A free chunk holds two links behind its
// 8-byte header, so on a 64-bit build the smallest chunk is 24 bytes.
constexpr uint32_t HEAP_MIN_CHUNK = 8 + 2 * sizeof(void*) > 16 ? 8 + 2 * sizeof(void*) : 16;
// Requests up to 64 bytes (chunks up to 72) go to the fast bins.
constexpr uint32_t HEAP_FAST_LIMIT = 72;
constexpr uint32_t HEAP_FAST_BINS = 10;
constexpr uint32_t HEAP_BINS = 96;
// Requests of this many bytes or more fail at once.
constexpr size_t HEAP_MAX_REQUEST = 0xFFFFFFE0u;

// The two links of a free chunk, 8 bytes into it; bin heads are bare links.
struct HeapLink {
  HeapLink* forward;
  HeapLink* backward;
};

struct HeapState {
  // The fast-chunk limit; bit 0 once the heap holds chunks, bit 1 while a
  // fast bin holds one.
  uint32_t fastLimit;
  uint8_t* fastBins[HEAP_FAST_BINS];
  uint8_t* top;
  uint8_t* lastRemainder;
  // Bin 1 is the unsorted bin, 2 to 31 hold one size each, 32 to 95 ranges.
  HeapLink bins[HEAP_BINS];
  // One bit per bin: clear means empty, set may be stale.
  uint32_t binMap[3];
  uint32_t topPad;
  uint32_t contiguous;
  uint32_t claimedBytes;
  uint32_t highestClaimed;
  uint32_t highestTotal;
  uint8_t* regionBase;
  uint32_t regionUsed;
  uint32_t regionSize;
  uint32_t growable;
  // Extension blocks start with the link to the next one and their end.
  void* extensions;
  uint8_t* extensionEnd;
  // The size of the last extension block the process allocator refused. The
  // heap shows nothing itself: its caller may hold a lock that showing a
  // message needs, so it reports this once the lock is released.
  uint32_t refusedExtension;
};

struct HeapStats {
  uint32_t claimedBytes;
  uint32_t freeChunks;       // in the bins, the top counted as one
  uint32_t fastChunks;
  uint32_t mappedChunks;     // always 0
  uint32_t mappedBytes;      // always 0
  uint32_t highestTotal;
  uint32_t fastFreeBytes;
  uint32_t usedBytes;        // claimed minus all free bytes
  uint32_t freeBytes;        // bins, fast chunks and top
  uint32_t topSize;
  uint32_t largestFreeBlock;
  int32_t largestTopRequest;
};

// Under qemu-arm a jump to another 4 KiB page (and every return) costs a
// lookup, one within the page is chained: the paths every allocation and
// free takes, from the application heap's functions down to the chunk
// operations, are kept together in one page-aligned group of sections,
// which the ARM build's linker places side by side in name order.
#if defined(__arm__)
#define HEAP_HOT_PATH __attribute__((section(".text.sorted.zv_heap_2")))
#else
#define HEAP_HOT_PATH
#endif

void heapInit(HeapState* state, void* region, uint32_t size);
void* heapMalloc(HeapState* state, size_t bytes);
// 0 when the block was freed (or the pointer is null); 1, with nothing
// changed, when the pointer fails the checks of heapBlockInUse.
int heapFree(HeapState* state, void* pointer);
// The same two for callers that report failures: where heapMalloc returns
// null, heapMallocOr returns what `onFailure(bytes)` returns; where heapFree
// returns 1, heapFreeOr calls `onRefused(pointer)` first. The application
// heap's functions end in these calls, so the heap returns straight to the
// game.
void* heapMallocOr(HeapState* state, size_t bytes, void* (*onFailure)(size_t bytes));
int heapFreeOr(HeapState* state, void* pointer, void (*onRefused)(void* pointer));
// Null for a pointer that fails the checks of heapBlockInUse, as when no
// room is found; the block is left as it was either way.
void* heapRealloc(HeapState* state, void* pointer, size_t bytes);
// 1 when `pointer` passes the cheap checks for a block of this heap that is
// in use: aligned, in claimed memory outside the top, a chunk size that
// fits, the chunk behind marking it in use, a free chunk before it matching
// its size copy, and not waiting in a fast bin. A second free and a pointer
// into the middle of a block fail them.
int heapBlockInUse(HeapState* state, const void* pointer);
void heapConsolidate(HeapState* state);
HeapStats heapStats(HeapState* state);
// The largest request a single free chunk could serve, without merging any
// fast chunks first.
uint32_t heapLargestFreeBlock(HeapState* state);
void heapSetNonContiguous(HeapState* state);
// Lets the heap append extension blocks once its region is used up.
void heapSetGrowable(HeapState* state);
// Gives the extension blocks back to the process allocator; the heap is dead
// afterwards.
void heapReleaseExtensions(HeapState* state);
// 1 when `pointer` lies in the heap's region or one of its extension blocks.
// Inline: every free of an application block asks it first.
int heapOwnsExtension(const HeapState* state, const void* pointer);
inline int heapOwns(const HeapState* state, const void* pointer) {
  if (reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(state->regionBase) < state->regionSize)
    return 1;
  return state->extensions ? heapOwnsExtension(state, pointer) : 0;
}
// The chunk size (flags masked) behind a pointer the heap handed out.
uint32_t heapChunkSize(const void* pointer);
// The bin a free chunk of this size belongs in: 2 to 31 for the sizes below
// 256, 32 to 95 for the larger ones (four bins per power of two).
uint32_t heapBinIndex(uint32_t chunkSize);
// The request size turned into a chunk size (requests must be below
// HEAP_MAX_REQUEST).
uint32_t heapRequestToChunk(size_t bytes);
// Before the region of a heap is used for anything else (only needed where
// the native build marks free heap memory as inaccessible to its checker).
void heapForget(HeapState* state);
