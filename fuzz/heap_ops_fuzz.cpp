// Sequences of allocations, frees and resizes on a small fixed region: every
// live block keeps its bytes, and blocks never overlap. The address checker
// sees every byte outside the live blocks as marked. The overlap check of a
// new block asks an index of the live blocks by address (below) for its two
// neighbours: scanning every live block made long inputs quadratic.
#include <stddef.h>
#include <stdint.h>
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
// filling and checking are one memcpy and one memcmp (byte loops here would
// be instrumented for coverage and dominate every run).
struct Pattern {
  uint8_t bytes[65536 + 256];
  Pattern() {
    for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = uint8_t(i);
  }
};
const Pattern pattern;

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

bool intact(const Live& block) {
  return memcmp(block.pointer, pattern.bytes + block.fill, block.size) == 0;
}

void fill(const Live& block) { memcpy(block.pointer, pattern.bytes + block.fill, block.size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint64_t> storage(kRegionBytes / 8);
  HeapState state;
  heapInit(&state, storage.data(), uint32_t(storage.size() * 8));
  uint8_t* base = reinterpret_cast<uint8_t*>(storage.data());
  std::vector<Live> live;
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
      if (extents.overlaps(uint32_t(pointer - base), request)) abort();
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
        if (extents.overlaps(uint32_t(pointer - base), request)) abort();
        extents.add(uint32_t(pointer - base), request);
        Live moved = {pointer, request, block.fill};
        uint32_t kept = request < block.size ? request : block.size;
        if (memcmp(pointer, pattern.bytes + block.fill, kept) != 0) abort();
        moved.fill = uint8_t(block.fill + 1);
        block = moved;
        fill(block);
      }
    }
    if (at % 96 == 0) heapConsolidate(&state);
  }
  for (const Live& block : live)
    if (!intact(block)) abort();
  HeapStats stats = heapStats(&state);
  if (stats.usedBytes + stats.freeBytes != stats.claimedBytes) abort();
  heapForget(&state);
  return 0;
}
