// Sequences of allocations, frees and resizes on a small fixed region: every
// live block keeps its bytes, and blocks never overlap. The address checker
// sees every byte outside the live blocks as marked.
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

bool intact(const Live& block) {
  return memcmp(block.pointer, pattern.bytes + block.fill, block.size) == 0;
}

void fill(const Live& block) { memcpy(block.pointer, pattern.bytes + block.fill, block.size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint64_t> storage(8192);  // 64 KiB
  HeapState state;
  heapInit(&state, storage.data(), uint32_t(storage.size() * 8));
  uint8_t* base = reinterpret_cast<uint8_t*>(storage.data());
  std::vector<Live> live;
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
      for (const Live& other : live)
        if (pointer < other.pointer + other.size && other.pointer < pointer + request) abort();
      live.push_back({pointer, request, data[at + 1]});
      fill(live.back());
    } else {
      size_t index = amount % live.size();
      Live& block = live[index];
      if (!intact(block)) abort();
      if (action == 2) {
        heapFree(&state, block.pointer);
        live[index] = live.back();
        live.pop_back();
      } else {
        auto* pointer = static_cast<uint8_t*>(heapRealloc(&state, block.pointer, request));
        if (!pointer) {
          if (!intact(block)) abort();
          continue;
        }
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
