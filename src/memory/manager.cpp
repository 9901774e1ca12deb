// The memory manager: the host's internal heap, the process allocator with
// its out-of-memory report, guarded blocks and page protection.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "config/config.h"
#include "core/state.h"
#include "diag/message.h"
#include "memory/fault.h"
#include "memory/internal.h"
#include "memory/memory_state.h"

MemoryState memory;

namespace {

// Serialises the start and stop of the manager itself, which the first
// internal allocation may trigger from any thread.
pthread_mutex_t startLock = PTHREAD_MUTEX_INITIALIZER;

constexpr size_t INTERNAL_BLOCK_SIZE = sizeof(HeapState) + 8 + INTERNAL_REGION_SIZE;

uint8_t* internalRegion(HeapState* heap) {
  auto address = reinterpret_cast<uintptr_t>(heap + 1);
  return reinterpret_cast<uint8_t*>((address + 7) & ~uintptr_t(7));
}

// The internal heap, started on first use when the run sequence has not
// started it yet (unit tests, code that runs before the run sequence).
HeapState* internalHeap() {
  if (__atomic_load_n(&memory.internalHeap, __ATOMIC_ACQUIRE)) return memory.internalHeap;
  if (memoryManagerStart() != 0) return nullptr;
  return memory.internalHeap;
}

// 0 with the internal heap's mutex held. Fails rather than waits when this
// thread already holds it; no message is shown while it is held, since
// showing one may allocate from this heap.
int internalLock() { return pthread_mutex_lock(memory.internalMutex); }
void internalUnlock() { pthread_mutex_unlock(memory.internalMutex); }

int protectionOf(int32_t access) {
  int protection = PROT_NONE;
  if (access & MEMORY_READ) protection |= PROT_READ;
  if (access & MEMORY_WRITE) protection |= PROT_WRITE;
  if (access & MEMORY_EXECUTE) protection |= PROT_EXEC;
  return protection;
}

void markInsufficient() { memory.insufficient = 1; }

}  // namespace

int memoryManagerStart() {
  pthread_mutex_lock(&startLock);
  stateOnceInit(ONCE_MEMORY, &memory, sizeof memory);
  int result = 0;
  if (!memory.internalHeap) {
    auto* heap = static_cast<HeapState*>(calloc(1, INTERNAL_BLOCK_SIZE));
    auto* mutex = static_cast<pthread_mutex_t*>(calloc(1, sizeof(pthread_mutex_t)));
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    if (!heap || !mutex || pthread_mutex_init(mutex, &attributes) != 0) {
      free(heap);
      free(mutex);
      result = 1;
    } else {
      heapInit(heap, internalRegion(heap), INTERNAL_REGION_SIZE);
      heapSetGrowable(heap);
      heapSetNonContiguous(heap);
      memory.internalMutex = mutex;
      __atomic_store_n(&memory.internalHeap, heap, __ATOMIC_RELEASE);
    }
    pthread_mutexattr_destroy(&attributes);
  }
  pthread_mutex_unlock(&startLock);
  return result;
}

void memoryManagerStop() {
  pthread_mutex_lock(&startLock);
  if (HeapState* heap = memory.internalHeap) {
    __atomic_store_n(&memory.internalHeap, static_cast<HeapState*>(nullptr), __ATOMIC_RELEASE);
    heapReleaseExtensions(heap);
    heapForget(heap);
    free(heap);
    pthread_mutex_destroy(memory.internalMutex);
    free(memory.internalMutex);
    memory.internalMutex = nullptr;
  }
  stateOnceClear(ONCE_MEMORY);
  pthread_mutex_unlock(&startLock);
}

void internalHeapUnlockAfterFault() {
  // An error-checking mutex: unlocking one this thread does not hold fails
  // and changes nothing.
  if (memory.internalMutex) pthread_mutex_unlock(memory.internalMutex);
}

bool memoryInsufficientPending() { return memory.insufficient != 0; }
void memoryInsufficientClear() { memory.insufficient = 0; }

namespace {

// Taken under the mutex, shown once it is released.
uint32_t takeRefusedExtension(HeapState* heap) {
  uint32_t size = heap->refusedExtension;
  heap->refusedExtension = 0;
  return size;
}

void reportRefusedExtension(uint32_t size) {
  if (size) errorMessageAndBreak("Out of memory in ruqMallocOS allocating %d bytes", int(size));
}

}  // namespace

void* internalMalloc(size_t size) {
  HeapState* heap = internalHeap();
  void* block = nullptr;
  uint32_t refused = 0;
  const bool injected = faultAllocationFails(__builtin_return_address(0));
  if (heap && !injected && internalLock() == 0) {
    block = heapMalloc(heap, size);
    refused = takeRefusedExtension(heap);
    internalUnlock();
  }
  reportRefusedExtension(refused);
  if (!block) {
    errorMessageAndBreak("Internal out of memory in ruq loader heap [alloc size = %d] [total=%d]",
                         int(size), int(INTERNAL_REGION_SIZE));
    return nullptr;
  }
  memset(block, 0, size);
  return block;
}

void internalFree(void* block) {
  if (!block) return;
  HeapState* heap = internalHeap();
  if (!heap) {
    free(block);
    return;
  }
  if (internalLock() != 0) {
    // This thread holds the mutex already, in the middle of a change to the
    // heap: a block of ours cannot be freed now and is kept rather than
    // handed to the process allocator, which never owned it.
    if (!heapOwns(heap, block)) free(block);
    return;
  }
  bool ours = heapOwns(heap, block);
  // A block of ours that fails the heap's checks (freed twice) is left alone.
  if (ours) heapFree(heap, block);
  internalUnlock();
  if (!ours) free(block);
}

// Resizing takes the mutex too: the audio and network threads allocate
// queue entries from this heap at any time.
void* internalRealloc(void* block, size_t size) {
  if (!block) return internalMalloc(size);
  HeapState* heap = internalHeap();
  if (!heap || internalLock() != 0) return nullptr;
  void* resized = nullptr;
  bool inUse = heapOwns(heap, block) && heapBlockInUse(heap, block);
  if (inUse && !faultAllocationFails(__builtin_return_address(0))) resized = heapRealloc(heap, block, size);
  uint32_t refused = takeRefusedExtension(heap);
  internalUnlock();
  reportRefusedExtension(refused);
  if (inUse && !resized)
    errorMessageAndBreak("Internal out of memory in ruq loader heap [alloc size = %d]", int(size));
  return resized;
}

void* ruqMallocOS(size_t size, int report) {
  void* block = faultAllocationFails(__builtin_return_address(0)) ? nullptr : malloc(size);
  if (!block) {
    markInsufficient();
    if (report) errorMessageAndBreak("Out of memory in ruqMallocOS allocating %d bytes", int(size));
  }
  return block;
}

void* ruqReallocOS(void* block, size_t size, int report) {
  void* resized = size != 0 && faultAllocationFails(__builtin_return_address(0)) ? nullptr : realloc(block, size);
  // Resizing to nothing frees the block; that is no failure.
  if (!resized && size != 0) {
    markInsufficient();
    if (report) errorMessageAndBreak("Out of memory in ruqReallocOS allocating %d bytes", int(size));
  }
  return resized;
}

// The block's total size is kept in its first guard page, so freeing finds
// every page again whether or not the table had room for the block.
void* ruqMallocOSGuarded(size_t size, const char* tag, int report) {
  size_t pages = size / MEMORY_PAGE_SIZE + (size % MEMORY_PAGE_SIZE != 0);
  void* base = nullptr;
  if (pages > SIZE_MAX / MEMORY_PAGE_SIZE - 2 || faultAllocationFails(__builtin_return_address(0)) ||
      posix_memalign(&base, MEMORY_PAGE_SIZE, (pages + 2) * MEMORY_PAGE_SIZE) != 0) {
    markInsufficient();
    if (report) errorMessageAndBreak("Out of memory in ruqMallocOSGuarded allocating %d bytes", int(size));
    return nullptr;
  }
  size_t total = (pages + 2) * MEMORY_PAGE_SIZE;
  auto* bytes = static_cast<uint8_t*>(base);
  memcpy(bytes, &total, sizeof total);
  // A block without its guards would hide the overruns it is meant to
  // catch. The system refuses when it has no room left for the split
  // mappings, which is running out of memory as much as a failed allocation.
  bool guarded = mprotect(bytes, MEMORY_PAGE_SIZE, PROT_NONE) == 0;
  if (!guarded || mprotect(bytes + total - MEMORY_PAGE_SIZE, MEMORY_PAGE_SIZE, PROT_NONE) != 0) {
    // Freed only once nothing of it is inaccessible any more.
    if (!guarded || mprotect(bytes, MEMORY_PAGE_SIZE, PROT_READ | PROT_WRITE) == 0) free(base);
    markInsufficient();
    if (report) errorMessageAndBreak("Out of memory in ruqMallocOSGuarded allocating %d bytes", int(size));
    return nullptr;
  }
  if (tag) {
    for (GuardedBlock& entry : memory.guarded) {
      if (entry.base) continue;
      entry.totalSize = total;
      strncpy(entry.tag, tag, GUARDED_TAG_SIZE - 1);
      entry.tag[GUARDED_TAG_SIZE - 1] = 0;
      entry.base = reinterpret_cast<uintptr_t>(bytes);
      break;
    }
  }
  return bytes + MEMORY_PAGE_SIZE;
}

void ruqFreeOSGuarded(void* block) {
  if (!block) return;
  uint8_t* base = static_cast<uint8_t*>(block) - MEMORY_PAGE_SIZE;
  // Pages still inaccessible must not go back to the process allocator: it
  // writes into freed memory and hands it out again. A block whose access
  // cannot be restored (not a guarded block, or the system refuses) is kept.
  size_t total;
  if (mprotect(base, MEMORY_PAGE_SIZE, PROT_READ | PROT_WRITE) != 0) {
    errorMessageAndBreak("ruqFreeOSGuarded: the guard page before block %p cannot be made accessible "
                         "again (%s); the block is not released. Pass only blocks from "
                         "ruqMallocOSGuarded.",
                         block, strerror(errno));
    return;
  }
  memcpy(&total, base, sizeof total);
  if (mprotect(base, total, PROT_READ | PROT_WRITE) != 0) {
    errorMessageAndBreak("ruqFreeOSGuarded: the %llu bytes of block %p cannot be made accessible again (%s); "
                         "the block is not released.",
                         static_cast<unsigned long long>(total), block, strerror(errno));
    return;
  }
  for (GuardedBlock& entry : memory.guarded) {
    if (entry.base != reinterpret_cast<uintptr_t>(base)) continue;
    memset(&entry, 0, sizeof entry);
    break;
  }
  free(base);
}

const GuardedBlock* guardedBlockFind(const void* address) {
  auto value = reinterpret_cast<uintptr_t>(address);
  for (const GuardedBlock& entry : memory.guarded) {
    if (entry.base && value >= entry.base && value - entry.base < entry.totalSize) return &entry;
  }
  return nullptr;
}

int32_t memoryProtect(void* address, uint32_t length, int32_t access) {
  if (!address || !length) return 1;
  uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(MEMORY_PAGE_SIZE - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(address) + length;
  return mprotect(reinterpret_cast<void*>(start), end - start, protectionOf(access)) == 0 ? 0 : 1;
}

void* codeAlloc(size_t size) {
  void* block = ruqMallocOSGuarded(size, "Code", 0);
  if (!block || size == 0) return block;
  size_t dataBytes = (size + MEMORY_PAGE_SIZE - 1) & ~size_t(MEMORY_PAGE_SIZE - 1);
  if (memoryProtect(block, uint32_t(dataBytes), MEMORY_READ | MEMORY_WRITE | MEMORY_EXECUTE) != 0) {
    ruqFreeOSGuarded(block);
    return nullptr;
  }
  return block;
}

uint32_t memoryHeapTotal() { return memory.heapTotal; }

int32_t debugHeapSize() { return configGetRuqInt("MemSizeDebugDevice", 1048576); }

void* debugHeapAllocate() {
  int32_t size = debugHeapSize();
  void* block = ruqMallocOSGuarded(uint32_t(size), "debugheap", 1);
  if (!block)
    errorMessageAndBreak("Out of memory allocating %d bytes for debug heap. Debug heap is not available.", size);
  return block;
}
