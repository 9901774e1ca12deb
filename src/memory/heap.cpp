#include "memory/heap.h"

#include <stdlib.h>
#include <string.h>

#include "memory/memory.h"

// Chunk layout, at an 8-byte aligned address c:
//   c + 0  previous size: the size of the chunk before, valid only while that
//          chunk is free (while it is in use these are its last payload bytes)
//   c + 4  size | PREV_IN_USE | MAPPED
//   c + 8  payload handed out; while free: forward and backward link
// The size of a free chunk is copied into the previous-size word of the chunk
// behind it, so freeing can find and merge the chunk before.
//
// The native build marks every byte of a heap that the caller may not touch
// (free chunks, headers, the tail behind a request) as poisoned for its
// address checker. This file is compiled without the checker's own
// instrumentation: it is the one place that walks that memory.

#if ZV_HEAP_POISON
extern "C" void __asan_poison_memory_region(void const volatile* address, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* address, size_t size);
#endif

// The group of hot sections starts on a page of its own: an empty section
// that only carries the alignment, then the chunk operations, then the
// application heap's functions (HEAP_HOT_PATH).
#if defined(__arm__)
asm(".pushsection .text.sorted.zv_heap_0,\"ax\",%progbits\n.balign 4096\n.popsection");
#define HOT __attribute__((section(".text.sorted.zv_heap_1")))
#else
#define HOT
#endif
// What the hot paths call into is inlined there; the rare work is kept out
// of their page.
#define INLINE inline __attribute__((always_inline))
#define COLD __attribute__((noinline, cold))

namespace {

constexpr uint32_t PREV_IN_USE = 1;
constexpr uint32_t MAPPED = 2;
constexpr uint32_t SIZE_BITS = PREV_IN_USE | MAPPED;

// Bits kept beside the fast-chunk limit.
constexpr uint32_t HAS_CHUNKS = 1;
constexpr uint32_t HAS_FAST_CHUNKS = 2;

constexpr uint32_t UNSORTED = 1;
constexpr uint32_t SMALL_LIMIT = 256;
// Freeing merges into a chunk this large: time to merge the fast chunks too.
constexpr uint32_t CONSOLIDATE_THRESHOLD = 131072;
constexpr uint32_t EXTENSION_MIN = 32768;
// What a request carries beyond its bytes: the size word.
constexpr uint32_t OVERHEAD = 4;

inline void poison(const void* address, size_t size) {
#if ZV_HEAP_POISON
  if (size) __asan_poison_memory_region(address, size);
#else
  (void)address;
  (void)size;
#endif
}

inline void unpoison(const void* address, size_t size) {
#if ZV_HEAP_POISON
  if (size) __asan_unpoison_memory_region(address, size);
#else
  (void)address;
  (void)size;
#endif
}

inline uint32_t& prevSizeWord(uint8_t* chunk) { return *reinterpret_cast<uint32_t*>(chunk); }
inline uint32_t& headWord(uint8_t* chunk) { return *reinterpret_cast<uint32_t*>(chunk + 4); }
inline uint32_t sizeOf(uint8_t* chunk) { return headWord(chunk) & ~SIZE_BITS; }
inline bool prevInUse(uint8_t* chunk) { return headWord(chunk) & PREV_IN_USE; }
// A chunk is in use when the chunk behind it says so.
inline bool inUse(uint8_t* chunk, uint32_t size) { return headWord(chunk + size) & PREV_IN_USE; }
inline void markInUse(uint8_t* chunk, uint32_t size) { headWord(chunk + size) |= PREV_IN_USE; }
inline void setHead(uint8_t* chunk, uint32_t value) { headWord(chunk) = value; }
inline void setHeadSize(uint8_t* chunk, uint32_t size) {
  headWord(chunk) = (headWord(chunk) & SIZE_BITS) | size;
}
inline void setFoot(uint8_t* chunk, uint32_t size) { prevSizeWord(chunk + size) = size; }

inline HeapLink* linkOf(uint8_t* chunk) { return reinterpret_cast<HeapLink*>(chunk + 8); }
inline uint8_t* chunkOf(HeapLink* link) { return reinterpret_cast<uint8_t*>(link) - 8; }
inline uint8_t*& fastNext(uint8_t* chunk) { return *reinterpret_cast<uint8_t**>(chunk + 8); }
inline uint8_t* payloadOf(uint8_t* chunk) { return chunk + 8; }
inline uint8_t* chunkOfPayload(void* pointer) { return static_cast<uint8_t*>(pointer) - 8; }

inline uint32_t fastLimitOf(const HeapState* state) { return state->fastLimit & ~SIZE_BITS; }

// A fast chunk carries this heap's key in its second link word while it sits
// in a fast bin: fast chunks stay marked in use, so the key is what shows a
// second free of one. A matching key is only a hint (the payload may hold
// the same word); the bin itself is searched to be sure.
inline uintptr_t fastKey(const HeapState* state) {
  return reinterpret_cast<uintptr_t>(state) ^ uintptr_t(0x5EC7F2A9u);
}
inline uintptr_t& fastMark(uint8_t* chunk) { return *reinterpret_cast<uintptr_t*>(chunk + 8 + sizeof(void*)); }
inline uint32_t topSizeOf(HeapState* state) { return state->top ? sizeOf(state->top) : 0; }

inline uint8_t* alignUp(uint8_t* address) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(address) + 7) & ~uintptr_t(7));
}

// Each power of two from 256 bytes up is split into four bins.
uint32_t largeBinIndex(uint32_t size) {
  uint32_t units = size >> 8;
  if (units >= 65536) return HEAP_BINS - 1;
  uint32_t log = 31 - uint32_t(__builtin_clz(units));
  return 32 + 4 * log + ((size >> (log + 6)) & 3);
}

inline uint32_t binIndex(uint32_t size) { return size < SMALL_LIMIT ? size >> 3 : largeBinIndex(size); }

inline void markBin(HeapState* state, uint32_t index) {
  state->binMap[index >> 5] |= 1u << (index & 31);
}

inline void unlink(uint8_t* chunk) {
  HeapLink* link = linkOf(chunk);
  link->backward->forward = link->forward;
  link->forward->backward = link->backward;
}

void insertAfter(HeapLink* before, uint8_t* chunk) {
  HeapLink* link = linkOf(chunk);
  HeapLink* after = before->forward;
  link->backward = before;
  link->forward = after;
  after->backward = link;
  before->forward = link;
}

void initState(HeapState* state) {
  for (uint32_t i = 0; i < HEAP_BINS; i++) state->bins[i].forward = state->bins[i].backward = &state->bins[i];
  state->fastLimit = HEAP_FAST_LIMIT | (state->fastLimit & (HAS_CHUNKS | HAS_FAST_CHUNKS));
}

// Puts a chunk taken from the unsorted bin into its own bin; large bins stay
// sorted from the largest at the head to the smallest at the tail.
INLINE void placeInBin(HeapState* state, uint8_t* chunk, uint32_t size) {
  uint32_t index = binIndex(size);
  HeapLink* before = &state->bins[index];
  if (size >= SMALL_LIMIT && before->forward != before) {
    if (size < sizeOf(chunkOf(before->backward))) {
      before = before->backward;
    } else {
      HeapLink* after = before->forward;
      while (size < sizeOf(chunkOf(after))) after = after->forward;
      before = after->backward;
    }
  }
  markBin(state, index);
  insertAfter(before, chunk);
}

// Frees `chunk` into its free neighbours: the merged chunk goes to the front
// of `unsorted`, or becomes the top when the top follows it. Its size.
INLINE uint32_t mergeFree(HeapState* state, uint8_t* chunk, HeapLink* unsorted) {
  uint32_t size = sizeOf(chunk);
  uint8_t* next = chunk + size;
  uint32_t nextSize = sizeOf(next);
  if (!prevInUse(chunk)) {
    uint32_t previousSize = prevSizeWord(chunk);
    size += previousSize;
    chunk -= previousSize;
    unlink(chunk);
  }
  if (next == state->top) {
    size += nextSize;
    setHead(chunk, size | PREV_IN_USE);
    state->top = chunk;
    return size;
  }
  bool nextInUse = inUse(next, nextSize);
  setHead(next, nextSize);
  if (!nextInUse) {
    unlink(next);
    size += nextSize;
  }
  insertAfter(unsorted, chunk);
  setHead(chunk, size | PREV_IN_USE);
  setFoot(chunk, size);
  return size;
}

COLD void consolidate(HeapState* state) {
  state->fastLimit &= ~HAS_FAST_CHUNKS;
  HeapLink* unsorted = &state->bins[UNSORTED];
  for (uint32_t bin = 0; bin < HEAP_FAST_BINS; bin++) {
    uint8_t* chunk = state->fastBins[bin];
    state->fastBins[bin] = nullptr;
    while (chunk) {
      uint8_t* nextFast = fastNext(chunk);
      mergeFree(state, chunk, unsorted);
      chunk = nextFast;
    }
  }
}

INLINE void freeChunk(HeapState* state, uint8_t* chunk) {
  uint32_t size = sizeOf(chunk);
  // Fast chunks stay marked in use, so nothing merges with them until the
  // next consolidation.
  if (size <= fastLimitOf(state)) {
    state->fastLimit |= HAS_CHUNKS | HAS_FAST_CHUNKS;
    uint32_t bin = (size >> 3) - 2;
    fastNext(chunk) = state->fastBins[bin];
    fastMark(chunk) = fastKey(state);
    state->fastBins[bin] = chunk;
    return;
  }
  state->fastLimit |= HAS_CHUNKS;
  size = mergeFree(state, chunk, &state->bins[UNSORTED]);
  if (__builtin_expect(size >= CONSOLIDATE_THRESHOLD, 0) && (state->fastLimit & HAS_FAST_CHUNKS)) consolidate(state);
}

// New space for the top: from the region, else (growable heaps only) from an
// extension block. Space that does not follow the old top becomes the top,
// and the old top is closed with two fence posts and freed.
COLD bool grow(HeapState* state, uint32_t chunkSize) {
  uint32_t topSize = topSizeOf(state);
  uint64_t ask = uint64_t(chunkSize) + state->topPad + HEAP_MIN_CHUNK;
  if (state->contiguous && state->top) ask -= topSize;
  if (ask > 0xFFFFFFF0u) return false;

  uint8_t* space;
  uint32_t spaceSize;
  if (ask <= state->regionSize - state->regionUsed) {
    space = state->regionBase + state->regionUsed;
    spaceSize = uint32_t(ask);
    state->regionUsed += spaceSize;
  } else if (state->growable) {
    uint64_t blockSize = (ask > EXTENSION_MIN ? ask : EXTENSION_MIN) + 16;
    if (blockSize > 0xFFFFFFF0u) return false;
    auto* block = static_cast<uint8_t*>(ruqMallocOS(size_t(blockSize), 0));
    if (!block) {
      state->refusedExtension = uint32_t(blockSize);
      return false;
    }
    uint8_t* end = block + blockSize;
    reinterpret_cast<void**>(block)[0] = state->extensions;
    reinterpret_cast<uint8_t**>(block)[1] = end;
    state->extensions = block;
    state->extensionEnd = end;
    space = alignUp(block + 15);
    spaceSize = uint32_t(end - space) & ~7u;
    poison(space, spaceSize);
  } else {
    return false;
  }

  state->claimedBytes += spaceSize;
  if (state->claimedBytes > state->highestClaimed) state->highestClaimed = state->claimedBytes;
  if (state->claimedBytes > state->highestTotal) state->highestTotal = state->claimedBytes;

  if (state->top && space == state->top + topSize) {
    setHead(state->top, (topSize + spaceSize) | PREV_IN_USE);
    return true;
  }
  uint8_t* oldTop = state->top;
  uint8_t* newTop = alignUp(space);
  uint32_t newSize = uint32_t(space + spaceSize - newTop) & ~7u;
  state->top = newTop;
  setHead(newTop, newSize | PREV_IN_USE);
  if (oldTop && topSize >= 12) {
    // The fence posts look like a chunk in use behind the old top, so it
    // never merges forward into memory that is not the heap's.
    uint32_t oldSize = (topSize - 12) & ~7u;
    setHead(oldTop, oldSize | PREV_IN_USE);
    headWord(oldTop + oldSize) = 4 | PREV_IN_USE;
    headWord(oldTop + oldSize + 4) = 4 | PREV_IN_USE;
    if (oldSize >= HEAP_MIN_CHUNK) freeChunk(state, oldTop);
  }
  return true;
}

INLINE uint8_t* splitTop(HeapState* state, uint32_t chunkSize) {
  uint8_t* chunk = state->top;
  uint32_t size = topSizeOf(state);
  if (!chunk || uint64_t(size) < uint64_t(chunkSize) + HEAP_MIN_CHUNK) return nullptr;
  state->top = chunk + chunkSize;
  setHead(chunk, chunkSize | PREV_IN_USE);
  setHead(state->top, (size - chunkSize) | PREV_IN_USE);
  return chunk;
}

// Takes `chunk` (already unlinked) for a request of `chunkSize`; a remainder
// big enough for a chunk becomes the only chunk of the (empty) unsorted bin.
INLINE uint8_t* takeAndSplit(HeapState* state, uint8_t* chunk, uint32_t size, uint32_t chunkSize) {
  uint32_t remainderSize = size - chunkSize;
  if (remainderSize < HEAP_MIN_CHUNK) {
    markInUse(chunk, size);
    return chunk;
  }
  uint8_t* remainder = chunk + chunkSize;
  HeapLink* unsorted = &state->bins[UNSORTED];
  unsorted->forward = unsorted->backward = linkOf(remainder);
  linkOf(remainder)->forward = linkOf(remainder)->backward = unsorted;
  if (chunkSize < SMALL_LIMIT) state->lastRemainder = remainder;
  setHead(chunk, chunkSize | PREV_IN_USE);
  setHead(remainder, remainderSize | PREV_IN_USE);
  setFoot(remainder, remainderSize);
  return chunk;
}

// The first request of a heap that was never used.
COLD uint8_t* firstChunk(HeapState* state, uint32_t chunkSize) {
  initState(state);
  if (uint8_t* chunk = splitTop(state, chunkSize)) return chunk;
  return grow(state, chunkSize) ? splitTop(state, chunkSize) : nullptr;
}

INLINE uint8_t* mallocChunk(HeapState* state, uint32_t chunkSize) {
  // A state never used has a fast limit of 0, so nothing is taken from the
  // fast bins before it is set up.
  if (chunkSize <= fastLimitOf(state)) {
    uint32_t bin = (chunkSize >> 3) - 2;
    if (uint8_t* chunk = state->fastBins[bin]) {
      state->fastBins[bin] = fastNext(chunk);
      fastMark(chunk) = 0;
      return chunk;
    }
  }
  if (__builtin_expect(state->fastLimit == 0, 0)) return firstChunk(state, chunkSize);

  uint32_t index;
  if (chunkSize < SMALL_LIMIT) {
    index = chunkSize >> 3;
    HeapLink* bin = &state->bins[index];
    HeapLink* last = bin->backward;
    if (last != bin) {
      uint8_t* chunk = chunkOf(last);
      bin->backward = last->backward;
      last->backward->forward = bin;
      markInUse(chunk, chunkSize);
      return chunk;
    }
  } else {
    index = largeBinIndex(chunkSize);
    if (state->fastLimit & HAS_FAST_CHUNKS) consolidate(state);
  }

  HeapLink* unsorted = &state->bins[UNSORTED];
  for (;;) {
    // Sort out the unsorted bin, handing out an exact fit at once. A small
    // request that finds only the last remainder there carves it further,
    // which keeps runs of small requests next to each other.
    HeapLink* last;
    while ((last = unsorted->backward) != unsorted) {
      uint8_t* chunk = chunkOf(last);
      uint32_t size = sizeOf(chunk);
      HeapLink* before = last->backward;
      if (chunkSize < SMALL_LIMIT && before == unsorted && chunk == state->lastRemainder &&
          size > chunkSize + HEAP_MIN_CHUNK) {
        uint8_t* remainder = chunk + chunkSize;
        uint32_t remainderSize = size - chunkSize;
        state->lastRemainder = remainder;
        unsorted->forward = unsorted->backward = linkOf(remainder);
        linkOf(remainder)->forward = linkOf(remainder)->backward = unsorted;
        setHead(chunk, chunkSize | PREV_IN_USE);
        setHead(remainder, remainderSize | PREV_IN_USE);
        setFoot(remainder, remainderSize);
        return chunk;
      }
      unsorted->backward = before;
      before->forward = unsorted;
      if (size == chunkSize) {
        markInUse(chunk, size);
        return chunk;
      }
      placeInBin(state, chunk, size);
    }

    // A large request: the smallest chunk of its own bin that fits.
    if (chunkSize >= SMALL_LIMIT) {
      HeapLink* bin = &state->bins[index];
      for (HeapLink* link = bin->backward; link != bin; link = link->backward) {
        uint8_t* chunk = chunkOf(link);
        uint32_t size = sizeOf(chunk);
        if (size >= chunkSize) {
          unlink(chunk);
          return takeAndSplit(state, chunk, size, chunkSize);
        }
      }
    }

    // The smallest chunk of the first non-empty bin above, found through the
    // bin map; stale map bits are cleared on the way.
    uint32_t bin = index + 1;
    uint32_t block = bin >> 5;
    if (block < 3) {
      uint32_t bit = 1u << (bin & 31);
      uint32_t map = state->binMap[block];
      for (;;) {
        if (bit == 0 || bit > map) {
          do {
            if (++block >= 3) break;
          } while ((map = state->binMap[block]) == 0);
          if (block >= 3) break;
          bin = block << 5;
          bit = 1;
        }
        // The lowest set bit at or above `bit` (the map holds one: it is not
        // below `bit`).
        uint32_t above = map & ~(bit - 1);
        bin = (block << 5) + uint32_t(__builtin_ctz(above));
        bit = above & (0u - above);
        HeapLink* head = &state->bins[bin];
        HeapLink* tail = head->backward;
        if (tail == head) {
          state->binMap[block] = map &= ~bit;
          bin++;
          bit <<= 1;
          continue;
        }
        uint8_t* chunk = chunkOf(tail);
        unlink(chunk);
        return takeAndSplit(state, chunk, sizeOf(chunk), chunkSize);
      }
    }

    if (uint8_t* chunk = splitTop(state, chunkSize)) return chunk;
    if (state->fastLimit & HAS_FAST_CHUNKS) {
      consolidate(state);
      continue;
    }
    return grow(state, chunkSize) ? splitTop(state, chunkSize) : nullptr;
  }
}

// The same search for the rarer callers, out of the hot page.
__attribute__((noinline)) uint8_t* mallocChunkApart(HeapState* state, uint32_t chunkSize) {
  return mallocChunk(state, chunkSize);
}

// The extension block of a growable heap that holds `chunk`; false when
// none does.
COLD bool extensionOf(const HeapState* state, const uint8_t* chunk, const uint8_t** start,
                                           const uint8_t** end) {
  for (auto* block = static_cast<uint8_t* const*>(state->extensions); block;
       block = reinterpret_cast<uint8_t* const*>(block[0])) {
    if (chunk >= reinterpret_cast<const uint8_t*>(block) && chunk < block[1]) {
      *start = reinterpret_cast<const uint8_t*>(block);
      *end = block[1];
      return true;
    }
  }
  return false;
}

// The checks a pointer handed back must pass before anything is changed:
// it is 8-byte aligned in the heap's claimed memory, outside the top, its
// chunk has a sane size that ends before the top (or inside its extension
// block), the chunk behind says it is in use, a free chunk before it has the
// size its copy claims, and a fast-sized chunk is not waiting in its fast
// bin. They catch a second free and pointers that are not the start of a
// block; they cannot catch a forged header that is consistent.
//
// This is the part for a chunk inside the claimed segment [start, end). Each
// branch ends a translated block under qemu, so the tests that can be made
// together are folded into one condition (the compiler makes most of them
// conditional instructions); a header is only read once the tests before it
// showed it lies inside the segment.
INLINE bool chunkInUseIn(HeapState* state, uint8_t* chunk, const uint8_t* start, const uint8_t* end) {
  // A chunk in use ends at the top when the top lies in its segment, else
  // leaves room for the fence posts before the segment's end; a chunk at or
  // above the top of its segment is no chunk.
  uint8_t* top = state->top;
  bool topHere = uintptr_t(top - start) < uintptr_t(end - start);
  const uint8_t* limit = topHere ? top : end - 8;
  intptr_t room = limit - chunk;
  uint32_t head = headWord(chunk);
  uint32_t size = head & ~7u;
  if ((room <= 0) | ((head & (MAPPED | 4)) != 0) | (size < HEAP_MIN_CHUNK) | (size > uintptr_t(room)))
    return false;
  uint8_t* next = chunk + size;
  uint32_t nextHead = headWord(next);
  uint32_t previousSize = prevSizeWord(chunk);
  bool previousFree = !(head & PREV_IN_USE);
  if (((nextHead & PREV_IN_USE) == 0) | ((next != top) & ((nextHead & ~SIZE_BITS) > uintptr_t(end - next))) |
      (previousFree & (((previousSize & 7) != 0) | (previousSize < HEAP_MIN_CHUNK) |
                       (previousSize > uintptr_t(chunk - start)))))
    return false;
  if (previousFree && sizeOf(chunk - previousSize) != previousSize) return false;
  if (__builtin_expect(int(size <= fastLimitOf(state)) & int(fastMark(chunk) == fastKey(state)), 0)) {
    for (uint8_t* waiting = state->fastBins[(size >> 3) - 2]; waiting; waiting = fastNext(waiting))
      if (waiting == chunk) return false;
  }
  return true;
}

// The checks for any pointer: in the region, else (growable heaps) in an
// extension block.
INLINE bool chunkInUse(HeapState* state, void* pointer) {
  uint8_t* chunk = chunkOfPayload(pointer);
  if (reinterpret_cast<uintptr_t>(pointer) & 7) return false;
  if (uintptr_t(chunk - state->regionBase) < state->regionUsed)
    return chunkInUseIn(state, chunk, state->regionBase, state->regionBase + state->regionUsed);
  const uint8_t* start;
  const uint8_t* end;
  return extensionOf(state, chunk, &start, &end) && chunkInUseIn(state, chunk, start, end);
}

// What the caller of a block may touch: the request's bytes, nothing behind.
inline void exposeOnly(uint8_t* chunk, uint32_t chunkSize, size_t bytes) {
  poison(payloadOf(chunk), chunkSize - OVERHEAD);
  unpoison(payloadOf(chunk), bytes);
}

}  // namespace

uint32_t heapBinIndex(uint32_t chunkSize) { return binIndex(chunkSize); }

uint32_t heapRequestToChunk(size_t bytes) {
  uint32_t size = uint32_t(bytes + OVERHEAD + 7) & ~7u;
  return size < HEAP_MIN_CHUNK ? HEAP_MIN_CHUNK : size;
}

void heapInit(HeapState* state, void* region, uint32_t size) {
  memset(state, 0, sizeof *state);
  auto* base = static_cast<uint8_t*>(region);
  uint8_t* aligned = alignUp(base);
  uint32_t skip = uint32_t(aligned - base);
  size = size > skip ? (size - skip) & ~7u : 0;
  state->regionBase = aligned;
  state->regionSize = size;
  state->contiguous = 1;
  poison(aligned, size);
  // Claim the whole region as the top chunk: one request that leaves exactly
  // the smallest chunk behind, given straight back.
  if (size >= HEAP_MIN_CHUNK + OVERHEAD) heapFree(state, heapMalloc(state, size - HEAP_MIN_CHUNK - OVERHEAD));
}

namespace {

// Everything but a fast chunk handed out again: apart from the fast path, so
// that path needs no stack frame (the search below needs all the registers).
__attribute__((noinline)) HOT void* mallocSearch(HeapState* state, size_t bytes, void* (*onFailure)(size_t bytes)) {
  uint8_t* chunk = bytes < HEAP_MAX_REQUEST ? mallocChunk(state, heapRequestToChunk(bytes)) : nullptr;
  if (__builtin_expect(!chunk, 0)) return onFailure ? onFailure(bytes) : nullptr;
  unpoison(payloadOf(chunk), bytes);
  return payloadOf(chunk);
}

}  // namespace

// The first two steps of mallocChunk, taken here: most requests are small,
// and most of those find a chunk waiting in their fast bin or an exact fit
// in their small bin.
HOT void* heapMallocOr(HeapState* state, size_t bytes, void* (*onFailure)(size_t bytes)) {
  // Requests whose chunks are below SMALL_LIMIT.
  if (bytes < SMALL_LIMIT - OVERHEAD - 7) {
    uint32_t chunkSize = heapRequestToChunk(bytes);
    uint32_t limit = state->fastLimit;
    uint8_t* chunk = nullptr;
    if (chunkSize <= (limit & ~SIZE_BITS)) {
      uint8_t** fast = &state->fastBins[(chunkSize >> 3) - 2];
      if ((chunk = *fast) != nullptr) {
        *fast = fastNext(chunk);
        fastMark(chunk) = 0;
      }
    }
    // A state never used has a limit of 0 and empty bins not yet linked.
    if (!chunk && limit != 0) {
      HeapLink* bin = &state->bins[chunkSize >> 3];
      HeapLink* last = bin->backward;
      if (last != bin) {
        chunk = chunkOf(last);
        bin->backward = last->backward;
        last->backward->forward = bin;
        markInUse(chunk, chunkSize);
      }
    }
    if (chunk) {
      unpoison(payloadOf(chunk), bytes);
      return payloadOf(chunk);
    }
  }
  return mallocSearch(state, bytes, onFailure);
}

void* heapMalloc(HeapState* state, size_t bytes) { return heapMallocOr(state, bytes, nullptr); }

namespace {

// A null pointer, a misaligned one, or one outside the region: rare, so out
// of the hot page.
COLD int freeApart(HeapState* state, void* pointer, void (*onRefused)(void* pointer)) {
  if (!pointer) return 0;
  if (!chunkInUse(state, pointer)) {
    if (onRefused) onRefused(pointer);
    return 1;
  }
  uint8_t* chunk = chunkOfPayload(pointer);
  poison(pointer, sizeOf(chunk) - OVERHEAD);
  freeChunk(state, chunk);
  return 0;
}

}  // namespace

HOT int heapFreeOr(HeapState* state, void* pointer, void (*onRefused)(void* pointer)) {
  uint8_t* chunk = chunkOfPayload(pointer);
  uint8_t* base = state->regionBase;
  uint32_t used = state->regionUsed;
  if (__builtin_expect((reinterpret_cast<uintptr_t>(pointer) & 7) | (uintptr_t(chunk - base) >= used), 0))
    return freeApart(state, pointer, onRefused);
  if (__builtin_expect(!chunkInUseIn(state, chunk, base, base + used), 0)) {
    if (onRefused) onRefused(pointer);
    return 1;
  }
  poison(pointer, sizeOf(chunk) - OVERHEAD);
  freeChunk(state, chunk);
  return 0;
}

int heapFree(HeapState* state, void* pointer) { return heapFreeOr(state, pointer, nullptr); }

int heapBlockInUse(HeapState* state, const void* pointer) {
  return chunkInUse(state, const_cast<void*>(pointer)) ? 1 : 0;
}

void* heapRealloc(HeapState* state, void* pointer, size_t bytes) {
  if (!pointer) return heapMalloc(state, bytes);
  if (bytes >= HEAP_MAX_REQUEST || !chunkInUse(state, pointer)) return nullptr;
  uint32_t chunkSize = heapRequestToChunk(bytes);
  uint8_t* chunk = chunkOfPayload(pointer);
  uint32_t oldSize = sizeOf(chunk);
  uint32_t newSize = oldSize;

  if (oldSize < chunkSize) {
    uint8_t* next = chunk + oldSize;
    uint32_t nextSize = sizeOf(next);
    if (next == state->top && uint64_t(oldSize) + nextSize >= uint64_t(chunkSize) + HEAP_MIN_CHUNK) {
      setHeadSize(chunk, chunkSize);
      state->top = chunk + chunkSize;
      setHead(state->top, (oldSize + nextSize - chunkSize) | PREV_IN_USE);
      exposeOnly(chunk, chunkSize, bytes);
      return pointer;
    }
    if (next != state->top && !inUse(next, nextSize) && uint64_t(oldSize) + nextSize >= chunkSize) {
      unlink(next);
      newSize = oldSize + nextSize;
    } else {
      uint8_t* fresh = mallocChunkApart(state, chunkSize);
      if (!fresh) return nullptr;
      if (fresh == next) {
        // The new chunk is the one behind: grow in place after all.
        newSize = oldSize + sizeOf(fresh);
      } else {
        unpoison(pointer, oldSize - OVERHEAD);
        unpoison(payloadOf(fresh), bytes);
        memcpy(payloadOf(fresh), pointer, oldSize - OVERHEAD);
        heapFree(state, pointer);
        return payloadOf(fresh);
      }
    }
  }

  // The old request's bytes may reach into what is split off below.
  poison(pointer, newSize - OVERHEAD);
  uint32_t remainderSize = newSize - chunkSize;
  if (remainderSize < HEAP_MIN_CHUNK) {
    setHeadSize(chunk, newSize);
    markInUse(chunk, newSize);
  } else {
    uint8_t* remainder = chunk + chunkSize;
    setHeadSize(chunk, chunkSize);
    setHead(remainder, remainderSize | PREV_IN_USE);
    markInUse(remainder, remainderSize);
    freeChunk(state, remainder);
  }
  unpoison(pointer, bytes);
  return pointer;
}

void heapConsolidate(HeapState* state) {
  if (state->fastLimit == 0) {
    initState(state);
    return;
  }
  consolidate(state);
}

uint32_t heapLargestFreeBlock(HeapState* state) {
  if (state->fastLimit == 0) initState(state);
  uint32_t topSize = topSizeOf(state);
  uint32_t largest = topSize > HEAP_MIN_CHUNK ? topSize - HEAP_MIN_CHUNK : 0;
  for (uint8_t* fast : state->fastBins)
    for (uint8_t* chunk = fast; chunk; chunk = fastNext(chunk))
      if (sizeOf(chunk) > largest) largest = sizeOf(chunk);
  for (uint32_t bin = UNSORTED; bin < HEAP_BINS; bin++) {
    HeapLink* head = &state->bins[bin];
    for (HeapLink* link = head->forward; link != head; link = link->forward)
      if (sizeOf(chunkOf(link)) > largest) largest = sizeOf(chunkOf(link));
  }
  return largest ? largest - OVERHEAD : 0;
}

HeapStats heapStats(HeapState* state) {
  if (state->fastLimit == 0) initState(state);
  HeapStats stats = {};
  uint32_t topSize = topSizeOf(state);
  uint32_t freeBytes = topSize;
  stats.freeChunks = 1;
  for (uint8_t* fast : state->fastBins) {
    for (uint8_t* chunk = fast; chunk; chunk = fastNext(chunk)) {
      stats.fastChunks++;
      stats.fastFreeBytes += sizeOf(chunk);
    }
  }
  freeBytes += stats.fastFreeBytes;
  for (uint32_t bin = UNSORTED; bin < HEAP_BINS; bin++) {
    HeapLink* head = &state->bins[bin];
    for (HeapLink* link = head->forward; link != head; link = link->forward) {
      stats.freeChunks++;
      freeBytes += sizeOf(chunkOf(link));
    }
  }
  stats.claimedBytes = state->claimedBytes;
  stats.highestTotal = state->highestTotal;
  stats.usedBytes = state->claimedBytes - freeBytes;
  stats.freeBytes = freeBytes;
  stats.topSize = topSize;
  stats.largestFreeBlock = heapLargestFreeBlock(state);
  stats.largestTopRequest = int32_t(topSize - state->topPad - HEAP_MIN_CHUNK - OVERHEAD) +
                            ((state->fastLimit & HAS_CHUNKS) ? 0 : 4);
  return stats;
}

void heapSetNonContiguous(HeapState* state) { state->contiguous = 0; }

void heapSetGrowable(HeapState* state) { state->growable = 1; }

int heapOwnsExtension(const HeapState* state, const void* pointer) {
  auto* address = static_cast<const uint8_t*>(pointer);
  for (auto* block = static_cast<uint8_t* const*>(state->extensions); block;
       block = reinterpret_cast<uint8_t* const*>(block[0])) {
    if (address >= reinterpret_cast<const uint8_t*>(block) && address < block[1]) return 1;
  }
  return 0;
}

uint32_t heapChunkSize(const void* pointer) {
  return sizeOf(chunkOfPayload(const_cast<void*>(pointer)));
}

void heapForget(HeapState* state) {
  unpoison(state->regionBase, state->regionSize);
  for (auto* block = static_cast<uint8_t**>(state->extensions); block;
       block = reinterpret_cast<uint8_t**>(block[0])) {
    unpoison(block, size_t(block[1] - reinterpret_cast<uint8_t*>(block)));
  }
}

void heapReleaseExtensions(HeapState* state) {
  heapForget(state);
  auto* block = static_cast<void**>(state->extensions);
  while (block) {
    auto* next = static_cast<void**>(block[0]);
    free(block);
    block = next;
  }
  state->extensions = nullptr;
  state->extensionEnd = nullptr;
}
