// Sequences of allocations, frees and resizes on a small fixed region: every
// live block keeps its bytes, and blocks never overlap. The address checker
// sees every byte outside the live blocks as marked. The overlap check of a
// new block asks an index of the live blocks by address (below) for its two
// neighbours: scanning every live block made long inputs quadratic.
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "memory/heap.h"

namespace {

struct Live {
  uint8_t* pointer;
  uint32_t size;
  uint8_t fill;
};

// Block bytes run fill, fill + 1, ...: a window of one pattern, so that
// filling and checking are one copy and one comparison. They call the C
// library's own routines, not the address checker's interceptors, which
// checked the pattern's bytes and the block's on every call and were the
// larger part of every run; that a live block is addressable is checked
// when the allocator hands it out and once more at the end of the input
// (checkedOut below).
struct Pattern {
  uint8_t bytes[65536 + 256];
  Pattern() {
    for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = uint8_t(i);
  }
};
const Pattern pattern;

template <typename Function>
Function libraryOwn(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (!found) {
    fprintf(stderr, "heap_ops_fuzz: the C library's %s cannot be found (%s)\n", name, dlerror());
    abort();
  }
  return reinterpret_cast<Function>(found);
}

const auto plainCompare = libraryOwn<int (*)(const void*, const void*, size_t)>("memcmp");
const auto plainCopy = libraryOwn<void* (*)(void*, const void*, size_t)>("memcpy");

extern "C" void* __asan_region_is_poisoned(void* begin, size_t size);

// The allocator unmarked every byte of the block it handed out.
bool checkedOut(uint8_t* pointer, uint32_t size) {
  return size == 0 || !__asan_region_is_poisoned(pointer, size);
}

constexpr uint32_t kRegionBytes = 65536;
constexpr uint32_t kGranule = 8;  // every block starts on one
constexpr uint32_t kGranules = kRegionBytes / kGranule;

// The live blocks by address: a bit per granule where a block starts, with a
// summary bit per word of them, and each start's end offset. Blocks never
// overlap, so a new one meets a live block only if one starts inside it or
// the nearest one below it reaches into it.
struct Extents {
  uint64_t starts[kGranules / 64];
  uint64_t summary[kGranules / 64 / 64];
  uint32_t end[kGranules];

  void clear() {
    memset(starts, 0, sizeof starts);
    memset(summary, 0, sizeof summary);
  }
  void add(uint32_t offset, uint32_t size) {
    uint32_t granule = offset / kGranule;
    starts[granule / 64] |= uint64_t(1) << (granule % 64);
    summary[granule / 4096] |= uint64_t(1) << (granule / 64 % 64);
    end[granule] = offset + size;
  }
  void remove(uint32_t offset) {
    uint32_t granule = offset / kGranule;
    starts[granule / 64] &= ~(uint64_t(1) << (granule % 64));
    if (!starts[granule / 64]) summary[granule / 4096] &= ~(uint64_t(1) << (granule / 64 % 64));
  }
  // The granule of the last start at or below `granule`, or -1.
  int32_t startAtOrBelow(int32_t granule) const {
    if (granule < 0) return -1;
    int32_t word = granule / 64;
    uint64_t bits = starts[word] & (~uint64_t(0) >> (63 - granule % 64));
    if (bits) return word * 64 + 63 - __builtin_clzll(bits);
    for (int32_t group = (word - 1) / 64; word > 0 && group >= 0; group--) {
      uint64_t words = summary[group];
      if (group == (word - 1) / 64) words &= ~uint64_t(0) >> (63 - (word - 1) % 64);
      if (words) {
        int32_t found = group * 64 + 63 - __builtin_clzll(words);
        return found * 64 + 63 - __builtin_clzll(starts[found]);
      }
    }
    return -1;
  }
  bool overlaps(uint32_t offset, uint32_t size) const {
    int32_t first = int32_t(offset / kGranule);
    if (size == 0) {  // an empty block owns its address all the same
      int32_t below = startAtOrBelow(first);
      return below >= 0 && (below == first || end[below] > offset);
    }
    int32_t last = int32_t((offset + size - 1) / kGranule);
    int32_t below = startAtOrBelow(last);
    return below >= 0 && (below >= first || end[below] > offset);
  }
};

// Not instrumented for coverage: the indirect calls would be traced on every
// block, and their targets say nothing about the allocator.
#define HEAP_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))

HEAP_FUZZ_UNTRACED bool intact(const Live& block) {
  return plainCompare(block.pointer, pattern.bytes + block.fill, block.size) == 0;
}

HEAP_FUZZ_UNTRACED void fill(const Live& block) { plainCopy(block.pointer, pattern.bytes + block.fill, block.size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint64_t> storage(kRegionBytes / 8);
  HeapState state;
  heapInit(&state, storage.data(), uint32_t(storage.size() * 8));
  uint8_t* base = reinterpret_cast<uint8_t*>(storage.data());
  // Kept from input to input: nothing is allocated per input.
  static std::vector<Live> live(kGranules);
  live.clear();
  static Extents extents;
  extents.clear();
  for (size_t at = 0; at + 3 <= size; at += 3) {
    uint8_t action = data[at] % 4;
    uint32_t amount = uint32_t(data[at + 1]) | uint32_t(data[at + 2]) << 8;
    // Mostly small requests, now and then a large one.
    uint32_t request = data[at] & 0x80 ? amount : amount % 300;
    if (action <= 1 || live.empty()) {
      auto* pointer = static_cast<uint8_t*>(heapMalloc(&state, request));
      if (!pointer) continue;
      if (reinterpret_cast<uintptr_t>(pointer) % 8 != 0) abort();
      if (pointer < base || pointer + request > base + storage.size() * 8) abort();
      if (extents.overlaps(uint32_t(pointer - base), request) || !checkedOut(pointer, request)) abort();
      extents.add(uint32_t(pointer - base), request);
      live.push_back({pointer, request, data[at + 1]});
      fill(live.back());
    } else {
      size_t index = amount % live.size();
      Live& block = live[index];
      if (!intact(block)) abort();
      if (action == 2) {
        heapFree(&state, block.pointer);
        extents.remove(uint32_t(block.pointer - base));
        live[index] = live.back();
        live.pop_back();
      } else {
        auto* pointer = static_cast<uint8_t*>(heapRealloc(&state, block.pointer, request));
        if (!pointer) {
          if (!intact(block)) abort();
          continue;
        }
        extents.remove(uint32_t(block.pointer - base));
        if (pointer < base || pointer + request > base + kRegionBytes) abort();
        if (extents.overlaps(uint32_t(pointer - base), request) || !checkedOut(pointer, request)) abort();
        extents.add(uint32_t(pointer - base), request);
        Live moved = {pointer, request, block.fill};
        uint32_t kept = request < block.size ? request : block.size;
        if (!intact({pointer, kept, block.fill})) abort();
        moved.fill = uint8_t(block.fill + 1);
        block = moved;
        fill(block);
      }
    }
    if (at % 96 == 0) heapConsolidate(&state);
  }
  // No later operation marked a live block's bytes again.
  for (const Live& block : live)
    if (!intact(block) || !checkedOut(block.pointer, block.size)) abort();
  HeapStats stats = heapStats(&state);
  if (stats.usedBytes + stats.freeBytes != stats.claimedBytes) abort();
  heapForget(&state);
  return 0;
}
