/*
 * Passes allocations through to the internal heap, keeping one shared count of blocks outstanding.
 */
#include "loader/records.h"

#include "memory/internal.h"

namespace {
int32_t internalLive;
}  // namespace

void* loaderInternalAlloc(size_t size) {
  void* block = internalMalloc(size);
  if (block) internalLive++;
  return block;
}

void loaderInternalFree(void* block) {
  // A failed allocation was never counted, so its null must not lower the count.
  if (!block) return;
  internalLive--;
  internalFree(block);
}

int32_t loaderInternalLive() { return internalLive; }
