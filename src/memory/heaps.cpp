// The Memory device: the application's eight heaps, its allocation functions
// and its replaceable memory manager.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <ruq/errors.h>
#include <ruq/memory.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/thunk.h"
#include "diag/format.h"
#include "diag/message.h"
#include "memory/fault.h"
#include "memory/heap_check.h"
#include "memory/internal.h"
#include "memory/memory_state.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t DEFAULT_HEAP0_SIZE = 3145728;
constexpr uint32_t DEFAULT_HEAP7_SIZE = 5120;
// What the device start makes sure the process can still allocate.
constexpr size_t START_PROBE_SIZE = 70000;
constexpr int FLAG_WORD_SIZE = 128;

// Stack-heap block header: the previous last block, then the freed bit, the
// request size in bits 1 to 30 and a bit 31 that is left as it was.
struct StackBlock {
  uint32_t link;
  uint32_t word;
};
constexpr uint32_t STACK_FREED = 1;
constexpr uint32_t STACK_KEPT = 0x80000000u;

const struct {
  const char* name;
  uint32_t flag;
} flagNames[] = {
    {"NO_MSG_ON_FAIL", RUQ_MEMORY_NO_MSG_ON_FAIL},
    {"USE_STACK_ALLOCATOR", RUQ_MEMORY_USE_STACK_ALLOCATOR},
    {"INACTIVE", RUQ_MEMORY_INACTIVE},
    {"OS_DIRECT", RUQ_MEMORY_OS_DIRECT},
};

inline uint32_t roundUp4(uint32_t value) { return (value + 3) & ~3u; }
inline uint8_t* alignUp8(void* address) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(address) + 7) & ~uintptr_t(7));
}
inline bool silent(const HeapEntry& entry) { return entry.flags & RUQ_MEMORY_NO_MSG_ON_FAIL; }
inline bool created(const HeapEntry& entry) { return entry.general || entry.stack; }

// ---- The stack allocator ----

inline uint8_t* stackEnd(const StackHeap* heap) { return heap->regionStart + heap->regionSize; }
inline bool stackHolds(const StackHeap* heap, const void* pointer) {
  auto* address = static_cast<const uint8_t*>(pointer);
  return address >= heap->regionStart && address < stackEnd(heap);
}
inline uint32_t stackRecordedSize(const StackBlock* block) { return (block->word >> 1) & 0x3FFFFFFF; }
inline void stackRecordSize(StackBlock* block, uint32_t size) {
  block->word = (block->word & (STACK_KEPT | STACK_FREED)) | ((size & 0x3FFFFFFF) << 1);
}

// Links are 32-bit words: the block's address on the 32-bit target, its
// distance from the heap's header elsewhere (0 is no block either way).
inline uint32_t stackLinkOf(const StackHeap* heap, const uint8_t* block) {
  if (!block) return 0;
  if (sizeof(void*) == 4) return uint32_t(reinterpret_cast<uintptr_t>(block));
  return uint32_t(block - reinterpret_cast<const uint8_t*>(heap));
}
inline uint8_t* stackBlockOf(StackHeap* heap, uint32_t link) {
  if (!link) return nullptr;
  if (sizeof(void*) == 4) return reinterpret_cast<uint8_t*>(uintptr_t(link));
  return reinterpret_cast<uint8_t*>(heap) + link;
}

void* stackMalloc(StackHeap* heap, int32_t size) {
  if (size < 0) return nullptr;
  uint32_t room = uint32_t(stackEnd(heap) - heap->top);
  if (uint64_t(roundUp4(uint32_t(size))) + sizeof(StackBlock) > room) return nullptr;
  auto* block = reinterpret_cast<StackBlock*>(heap->top);
  block->link = stackLinkOf(heap, heap->lastBlock);
  block->word &= STACK_KEPT;
  stackRecordSize(block, uint32_t(size));
  heap->lastBlock = heap->top;
  heap->top += sizeof(StackBlock) + roundUp4(uint32_t(size));
  return block + 1;
}

// The checks a block handed back must pass before anything is changed: its
// header is word-aligned in the used part of the region, its freed bit is
// clear, its recorded size ends at or below the top, and its link names an
// earlier block of the region that ends at or before it (only the region's
// first block has none). A second free and a pointer into the middle of a
// block fail them.
bool stackBlockInUse(StackHeap* heap, void* pointer) {
  auto* header = static_cast<uint8_t*>(pointer) - sizeof(StackBlock);
  if ((reinterpret_cast<uintptr_t>(pointer) & 3) || header < heap->regionStart ||
      header + sizeof(StackBlock) > heap->top)
    return false;
  auto* block = reinterpret_cast<StackBlock*>(header);
  if (block->word & STACK_FREED) return false;
  if (roundUp4(stackRecordedSize(block)) > uint32_t(heap->top - static_cast<uint8_t*>(pointer))) return false;
  if (!block->link) return header == heap->regionStart;
  uint8_t* previous = stackBlockOf(heap, block->link);
  if ((reinterpret_cast<uintptr_t>(previous) & 3) || previous < heap->regionStart || previous >= header)
    return false;
  auto* before = reinterpret_cast<StackBlock*>(previous);
  return roundUp4(stackRecordedSize(before)) <= uint32_t(header - previous - sizeof(StackBlock));
}

// Space is reclaimed only from the top down: a block freed out of order
// waits until everything allocated after it has been freed too. 1, with
// nothing changed, for a pointer that fails the checks above.
int stackFree(StackHeap* heap, void* pointer) {
  if (!stackBlockInUse(heap, pointer)) return 1;
  reinterpret_cast<StackBlock*>(static_cast<uint8_t*>(pointer) - sizeof(StackBlock))->word |= STACK_FREED;
  while (heap->lastBlock && (reinterpret_cast<StackBlock*>(heap->lastBlock)->word & STACK_FREED)) {
    heap->top = heap->lastBlock;
    heap->lastBlock = stackBlockOf(heap, reinterpret_cast<StackBlock*>(heap->lastBlock)->link);
  }
  return 0;
}

// The pointer has passed stackBlockInUse.
void* stackRealloc(StackHeap* heap, void* pointer, int32_t size) {
  if (size < 0) return nullptr;
  auto* header = static_cast<uint8_t*>(pointer) - sizeof(StackBlock);
  auto* block = reinterpret_cast<StackBlock*>(header);
  uint32_t recorded = stackRecordedSize(block);
  if (uint32_t(size) <= recorded) {
    stackRecordSize(block, uint32_t(size));
    return pointer;
  }
  if (header == heap->lastBlock) {
    uint64_t end = uint64_t(uintptr_t(pointer)) + roundUp4(uint32_t(size));
    if (end <= uint64_t(uintptr_t(stackEnd(heap)))) {
      stackRecordSize(block, uint32_t(size));
      heap->top = static_cast<uint8_t*>(pointer) + roundUp4(uint32_t(size));
      return pointer;
    }
  }
  void* fresh = stackMalloc(heap, size);
  if (!fresh) return nullptr;
  memcpy(fresh, pointer, recorded);
  stackFree(heap, pointer);
  return fresh;
}

// ---- The heap table ----

int32_t freeBytes(const HeapEntry& entry) {
  if (entry.general) return int32_t(entry.general->regionSize - heapStats(entry.general).usedBytes);
  if (entry.stack) return int32_t(stackEnd(entry.stack) - entry.stack->top);
  return 0;
}

void settingName(char* out, uint32_t size, const char* stem, uint32_t heap) {
  formatTextN(out, size, "%s%d", stem, int(heap));
}

inline __attribute__((always_inline)) int heapHolding(const void* pointer) {
  for (uint32_t heap = 0; heap < RUQ_MEMORY_HEAPS; heap++) {
    const HeapEntry& entry = memory.heaps[heap];
    if (entry.general && heapOwns(entry.general, pointer)) return int(heap);
    if (entry.stack && stackHolds(entry.stack, pointer)) return int(heap);
  }
  return -1;
}

bool anyOsDirect() {
  for (const HeapEntry& entry : memory.heaps)
    if (entry.flags & RUQ_MEMORY_OS_DIRECT) return true;
  return false;
}

void releaseBlock(HeapEntry& entry) {
  if (heapCheckEnabled) {
    if (entry.general) heapCheckForget(entry.general, reinterpret_cast<uint8_t*>(entry.general) + entry.size + 4096);
    if (entry.stack) heapCheckForget(entry.stack, reinterpret_cast<uint8_t*>(entry.stack) + entry.size + 4096);
  }
  if (entry.general) {
    heapForget(entry.general);
    ruqFreeOSGuarded(entry.general);
  }
  ruqFreeOSGuarded(entry.stack);
  entry.general = nullptr;
  entry.stack = nullptr;
  entry.flags |= RUQ_MEMORY_INACTIVE;
}

}  // namespace

// Words separated by "," or "|", blanks around them ignored.
uint32_t memoryParseFlags(const char* text, const char* setting) {
  uint32_t flags = 0;
  const char* cursor = text;
  for (;;) {
    while (*cursor == ' ' || *cursor == '\t') cursor++;
    const char* end = cursor;
    while (*end && *end != ',' && *end != '|') end++;
    const char* last = end;
    while (last > cursor && (last[-1] == ' ' || last[-1] == '\t')) last--;
    char word[FLAG_WORD_SIZE];
    size_t length = size_t(last - cursor);
    if (length > FLAG_WORD_SIZE - 1) length = FLAG_WORD_SIZE - 1;
    memcpy(word, cursor, length);
    word[length] = 0;
    if (length) {
      bool known = false;
      for (const auto& entry : flagNames) {
        if (strcmp(word, entry.name) == 0) {
          flags |= entry.flag;
          known = true;
        }
      }
      if (!known) errorMessageAndBreak("Invalid flag %s in %s setting", word, setting);
    }
    if (!*end) break;
    cursor = end + 1;
  }
  return flags;
}

namespace {

// ---- The application's memory manager ----

// The manager's functions are application code, or dynamic entry points to
// the heap functions below: either way they run on the application's stack.
void* managerAllocate(int32_t size) {
  return reinterpret_cast<void*>(uintptr_t(callApp(reinterpret_cast<const void*>(memory.manager.allocate),
                                                   uint32_t(size))));
}
void* managerReallocate(void* pointer, int32_t size) {
  return reinterpret_cast<void*>(uintptr_t(callApp(reinterpret_cast<const void*>(memory.manager.reallocate),
                                                   uintptr_t(pointer), uint32_t(size))));
}
void managerRelease(void* pointer) {
  callApp(reinterpret_cast<const void*>(memory.manager.release), uintptr_t(pointer));
}

// The export flags of every slot, from the manifest.
enum : uint32_t {
#define RUQ_API(slot, name, flags) EXPORT_FLAGS_##name = flags,
#include <ruq/exports.inc>
#undef RUQ_API
#undef RUQ_EGL
#undef RUQ_GLES
#undef RUQ_RESERVED
};

// The entry point the application calls for one of our functions, with the
// thunk its export flags ask for.
template <typename Function>
Function defaultEntry(Function target, uint32_t exportFlags) {
  return reinterpret_cast<Function>(dynamicEntry(reinterpret_cast<const void*>(target), exportFlags & 15,
                                                 (exportFlags & 0x10) != 0, (exportFlags & 0x40) != 0));
}

int installDefaultManager() {
  ruqMemoryManager manager = {
      .allocate = defaultEntry(&ruqMallocBase, EXPORT_FLAGS_ruqMallocBase),
      .reallocate = defaultEntry(&ruqReallocBase, EXPORT_FLAGS_ruqReallocBase),
      .release = defaultEntry(&ruqFreeBase, EXPORT_FLAGS_ruqFreeBase),
  };
  if (!manager.allocate || !manager.reallocate || !manager.release) {
    errorSet(DEV_MEMORY, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  memory.manager = manager;
  return 0;
}

void showOutOfMemory(uint32_t heap, int32_t size) {
  const HeapEntry& entry = memory.heaps[heap];
  char setting[16];
  if (heap == 0)
    strcpy(setting, "MemSize");
  else
    settingName(setting, sizeof setting, "MemSize", heap);
  errorMessageAndBreak(
      "Heap %d out of memory. Allocating %d bytes but only %d available (%d LFB). \n"
      "Increase yve setting [ruq] %s (current value is %d).",
      int(heap), int(size), int(freeBytes(entry)), int(heapLargestFree(heap)), setting,
      int(entry.size));
}

// A start that fails gives back the heaps it created: the device's stop
// never runs for it.
int startFailed() {
  for (HeapEntry& entry : memory.heaps)
    if (created(entry)) releaseBlock(entry);
  return 1;
}

int memoryDeviceStart() {
  // The device's state lives in the manager's block, which the manager's
  // first start zero-fills: that start must not come after this one.
  if (memoryManagerStart() != 0) return 1;
  memset(memory.heaps, 0, sizeof memory.heaps);
  memset(&memory.manager, 0, sizeof memory.manager);
  memory.heapTotal = 0;
  memory.noMsgOnFail = configGetRuqBool("MemNoMsgOnFail", 0);
  heapCheckStart(configGetRuqBool("MemCheckGuards", 0) != 0);
  for (uint32_t heap = 0; heap < RUQ_MEMORY_HEAPS; heap++) {
    HeapEntry& entry = memory.heaps[heap];
    char key[16];
    settingName(key, sizeof key, "MemSize", heap);
    int32_t value = 0;
    if (configGetIntFromSections("ruq", "core", key, &value) == 0) {
      entry.size = roundUp4(uint32_t(value));
      if (heap == 0 && value < 1) entry.size = DEFAULT_HEAP0_SIZE;
    } else if (heap == 0) {
      entry.size = DEFAULT_HEAP0_SIZE;
      if (configGetIntFromSections("ruq", "core", "MemSize", &value) == 0 && value >= 1)
        entry.size = roundUp4(uint32_t(value));
    }
    if (heap == 7 && int32_t(entry.size) < 1) entry.size = DEFAULT_HEAP7_SIZE;

    settingName(key, sizeof key, "MemFlags", heap);
    char flags[CONFIG_VALUE_SIZE];
    if (configGetStringFromSections("ruq", "core", key, flags) == 0) entry.flags = memoryParseFlags(flags, key);
    if (memory.noMsgOnFail) entry.flags |= RUQ_MEMORY_NO_MSG_ON_FAIL;
    if (heapCheckEnabled) entry.flags |= HEAP_FLAG_CHECKED;

    if (int32_t(entry.size) > 0 && !(entry.flags & RUQ_MEMORY_INACTIVE) && heapCreate(heap, 0) != 0)
      return startFailed();
  }
  void* probe = malloc(START_PROBE_SIZE);
  if (!probe) {
    memory.insufficient = 1;
    return startFailed();
  }
  free(probe);
  memory.currentHeap = 0;
  // Without a manager every ruqMalloc would call through a null pointer: the
  // device does not start (installing has set the error).
  if (installDefaultManager() != 0) return startFailed();
  return 0;
}

void memoryDeviceStop() {
  heapCheckAll();
  for (HeapEntry& entry : memory.heaps) {
    if (created(entry))
      releaseBlock(entry);
    else
      errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_HEAP_STATE, SEV_FAILURE);
  }
}

}  // namespace

const Device memoryDevice = {
    .name = "Memory",
    .switchBit = SW_MEMORY,
    .onFailure = StartFailure::Required,
    .start = memoryDeviceStart,
    .stop = memoryDeviceStop,
};

int heapCreate(uint32_t heap, int report) {
  HeapEntry& entry = memory.heaps[heap];
  if (created(entry)) {
    errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_HEAP_STATE, SEV_FAILURE);
    return 1;
  }
  if (entry.flags & RUQ_MEMORY_OS_DIRECT) {
    entry.flags &= ~RUQ_MEMORY_INACTIVE;
    return 0;
  }
  memory.heapTotal += entry.size;
  bool stack = entry.flags & RUQ_MEMORY_USE_STACK_ALLOCATOR;
  size_t header = stack ? sizeof(StackHeap) : sizeof(HeapState);
  size_t total = size_t(entry.size) + 8 + header;
  char tag[16];
  settingName(tag, sizeof tag, "heap", heap);
  void* block = int32_t(entry.size) >= 0 ? ruqMallocOSGuarded(total, tag, 0) : nullptr;
  if (!block) {
    if (report)
      errorMessageAndBreak("Out of system memory creating game heap %d [%d bytes] (%d bytes free)",
                           int(heap), int(entry.size), int(platformMemory().freeBytes));
    errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_OUT_OF_MEMORY, SEV_MISUSE);
    return 1;
  }
  memset(block, 0, total);
  uint8_t* region = alignUp8(static_cast<uint8_t*>(block) + header);
  if (stack) {
    auto* stackHeap = static_cast<StackHeap*>(block);
    *stackHeap = {.regionStart = region, .regionSize = entry.size, .top = region, .lastBlock = nullptr};
    entry.stack = stackHeap;
  } else {
    auto* general = static_cast<HeapState*>(block);
    heapInit(general, region, entry.size);
    entry.general = general;
  }
  entry.flags &= ~RUQ_MEMORY_INACTIVE;
  return 0;
}

int32_t heapLargestFree(uint32_t heap) {
  const HeapEntry& entry = memory.heaps[heap];
  if (entry.general) {
    heapConsolidate(entry.general);
    return int32_t(heapLargestFreeBlock(entry.general));
  }
  if (entry.stack) {
    int32_t room = int32_t(stackEnd(entry.stack) - entry.stack->top) - int32_t(sizeof(StackBlock));
    return room > 0 ? room : 0;
  }
  return 0;
}

namespace {

// The C library's malloc, realloc and free come here from the game's main
// loop and from its sound callbacks, which run on the mixer's thread (an
// SDL game's audio callback that allocates, say): the manager's heaps are
// not made for two threads at once. Error-checking, so that a call nested
// on the same thread (a callback run while the manager shows its report)
// goes on instead of waiting for itself.
pthread_mutex_t managerMutex = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;

struct ManagerLock {
  bool held = pthread_mutex_lock(&managerMutex) == 0;
  ~ManagerLock() {
    if (held) pthread_mutex_unlock(&managerMutex);
  }
};

}  // namespace

void managerUnlockAfterFault() {
  // Unlocking what this thread does not hold fails and changes nothing.
  pthread_mutex_unlock(&managerMutex);
}

extern "C" {

void* ruqMalloc(int32_t size) {
  if (!deviceEnabled(SW_MEMORY)) {
    errorSet(DEV_MEMORY, ERR_UNAVAIL, SEV_FAILURE);
    return nullptr;
  }
  ManagerLock lock;
  return managerAllocate(size);
}

void* ruqRealloc(void* pointer, int32_t size) {
  if (!deviceEnabled(SW_MEMORY)) {
    errorSet(DEV_MEMORY, ERR_UNAVAIL, SEV_FAILURE);
    return nullptr;
  }
  ManagerLock lock;
  return managerReallocate(pointer, size);
}

void ruqFree(void* pointer) {
  if (!deviceEnabled(SW_MEMORY)) {
    errorSet(DEV_MEMORY, ERR_UNAVAIL, SEV_FAILURE);
    return;
  }
  if (!pointer) return;
  ManagerLock lock;
  managerRelease(pointer);
}

namespace {

// A general heap's failures, reported from inside its calls so that
// ruqMallocBase and ruqFreeBase can end in them.
void* generalMallocFailed(size_t bytes) {
  uint32_t heap = memory.currentHeap;
  errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_OUT_OF_MEMORY, SEV_MISUSE);
  if (!silent(memory.heaps[heap])) showOutOfMemory(heap, int32_t(bytes));
  return nullptr;
}

void refusedPointer(void*) { errorSet(DEV_MEMORY, ERR_PARAM, SEV_MISUSE); }

}  // namespace

namespace {

// `checked`: the heap check mode is looked for, in the test the fast path
// makes anyway (a heap in that mode carries HEAP_FLAG_CHECKED).
extern "C++" {
template <bool checked>
inline __attribute__((always_inline)) void* mallocBase(int32_t size) {
  uint32_t heap = memory.currentHeap;
  HeapEntry& entry = memory.heaps[heap];
  HeapState* general = entry.general;
  constexpr uint32_t slowFlags = RUQ_MEMORY_OS_DIRECT | (checked ? HEAP_FLAG_CHECKED : 0);
  if (__builtin_expect(general && !(entry.flags & slowFlags), 1))
    return heapMallocOr(general, uint32_t(size), generalMallocFailed);
  if (checked && (entry.flags & HEAP_FLAG_CHECKED)) return heapCheckMalloc(size);
  if (entry.flags & RUQ_MEMORY_OS_DIRECT) {
    if (void* block = malloc(uint32_t(size))) return block;
    memory.insufficient = 1;
    if (!silent(entry)) errorMessageAndBreak("Out of memory in ruqMallocOS allocating %d bytes", int(size));
  } else if (entry.general || entry.stack) {
    // An injected failure is taken as the heap running out, below.
    if (!faultAllocationFails(__builtin_return_address(0))) {
      void* block = entry.general ? heapMalloc(entry.general, uint32_t(size)) : stackMalloc(entry.stack, size);
      if (block) return block;
    }
  } else {
    errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_HEAP_STATE, SEV_MISUSE);
    if (!silent(entry))
      errorMessageAndBreak("ruqMallocBase [%d bytes] failed because heap %d is not created", int(size), int(heap));
    return nullptr;
  }
  errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_OUT_OF_MEMORY, SEV_MISUSE);
  if (!silent(entry)) showOutOfMemory(heap, size);
  return nullptr;
}
}  // extern "C++"

inline __attribute__((always_inline)) void freeBase(void* pointer) {
  // heapHolding, with the heap it finds used at once.
  for (HeapEntry& entry : memory.heaps) {
    if (HeapState* general = entry.general; general && heapOwns(general, pointer)) {
      heapFreeOr(general, pointer, refusedPointer);
      return;
    }
    if (entry.stack && stackHolds(entry.stack, pointer)) {
      if (stackFree(entry.stack, pointer)) refusedPointer(pointer);
      return;
    }
  }
  if (anyOsDirect()) {
    free(pointer);
    return;
  }
  errorMessageAndBreak("Invalid pointer %p passed to ruqFreeBase", pointer);
}

void* reallocBase(void* pointer, int32_t size) {
  if (!pointer) return mallocBase<false>(size);
  int heap = heapHolding(pointer);
  if (heap < 0) {
    if (anyOsDirect()) return ruqReallocOS(pointer, uint32_t(size), 1);
    errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_INVALID_POINTER, SEV_MISUSE);
    if (!memory.noMsgOnFail) errorMessageAndBreak("Invalid pointer %p passed to ruqReallocBase", pointer);
    return nullptr;
  }
  HeapEntry& entry = memory.heaps[heap];
  if (entry.general ? !heapBlockInUse(entry.general, pointer) : !stackBlockInUse(entry.stack, pointer)) {
    errorSet(DEV_MEMORY, ERR_PARAM, SEV_MISUSE);
    return nullptr;
  }
  void* resized = faultAllocationFails(__builtin_return_address(0)) ? nullptr
                  : entry.general ? heapRealloc(entry.general, pointer, uint32_t(size))
                                  : stackRealloc(entry.stack, pointer, size);
  if (resized) return resized;
  errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_OUT_OF_MEMORY, SEV_MISUSE);
  if (!silent(entry))
    errorMessageAndBreak("ruq ruqReallocBase failed on heap %d allocating %d bytes (%d free, %d LFB)", heap,
                         int(size), int(freeBytes(entry)), int(heapLargestFree(uint32_t(heap))));
  return nullptr;
}

}  // namespace

// The heap check mode costs the hot calls little: allocation finds it in the
// flags its fast path tests, a free in the test of the first heap. Each hot
// call tests for its common case first and ends in the heap's call,
// with everything else in a function of its own: the common case then needs
// no stack frame of its own.
namespace {

__attribute__((noinline)) void* mallocBaseApart(int32_t size) { return mallocBase<true>(size); }

__attribute__((noinline)) void freeBaseApart(void* pointer) {
  if (__builtin_expect((pointer == nullptr) | (heapCheckEnabled != 0), 0)) {
    if (pointer) heapCheckFree(pointer);
    return;
  }
  freeBase(pointer);
}

}  // namespace

HEAP_HOT_PATH void* ruqMallocBase(int32_t size) {
  HeapEntry& entry = memory.heaps[memory.currentHeap];
  HeapState* general = entry.general;
  if (__builtin_expect(general && !(entry.flags & (RUQ_MEMORY_OS_DIRECT | HEAP_FLAG_CHECKED)), 1))
    return heapMallocOr(general, uint32_t(size), generalMallocFailed);
  return mallocBaseApart(size);
}

// The first heap holding the pointer is the one freeBase would find first.
HEAP_HOT_PATH void ruqFreeBase(void* pointer) {
  HeapState* first = memory.heaps[0].general;
  if (__builtin_expect(first && (heapCheckEnabled == 0) &&
                           reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(first->regionBase) <
                               first->regionSize,
                       1))
    return void(heapFreeOr(first, pointer, refusedPointer));
  freeBaseApart(pointer);
}

void* ruqReallocBase(void* pointer, int32_t size) {
  if (__builtin_expect(heapCheckEnabled, 0)) return heapCheckRealloc(pointer, size);
  return reallocBase(pointer, size);
}


int32_t ruqMemoryGetInt(int32_t property) {
  uint32_t heap = memory.currentHeap;
  const HeapEntry& entry = memory.heaps[heap];
  switch (property) {
    case RUQ_MEMORY_CURRENT_HEAP:
      return int32_t(heap);
    case RUQ_MEMORY_SIZE:
      return int32_t(entry.size);
    case RUQ_MEMORY_FREE:
      return freeBytes(entry);
    case RUQ_MEMORY_USED:
      return int32_t(entry.size) - freeBytes(entry);
    case RUQ_MEMORY_LARGEST_FREE:
      return heapLargestFree(heap);
    case RUQ_MEMORY_FLAGS:
      return int32_t(entry.flags & ~HEAP_FLAG_CHECKED);
    default:
      errorSet(DEV_MEMORY, ERR_PARAM, SEV_FAILURE);
      return -1;
  }
}

int32_t ruqMemoryGetManager(ruqMemoryManager* manager) {
  if (!manager) {
    errorSet(DEV_MEMORY, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  *manager = memory.manager;
  return 0;
}

void* ruqMemoryHeapAddress(int32_t heap) {
  if (uint32_t(heap) >= RUQ_MEMORY_HEAPS) {
    errorSet(DEV_MEMORY, ERR_PARAM, SEV_MISUSE);
    return nullptr;
  }
  const HeapEntry& entry = memory.heaps[heap];
  if (!created(entry)) {
    errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_HEAP_STATE, SEV_FAILURE);
    return nullptr;
  }
  return entry.general ? static_cast<void*>(entry.general) : static_cast<void*>(entry.stack);
}

// A heap carrying NO_MSG_ON_FAIL stays silent here as everywhere else.
int32_t ruqMemoryHeapCreate(int32_t heap) {
  if (uint32_t(heap) >= RUQ_MEMORY_HEAPS) {
    errorSet(DEV_MEMORY, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  return heapCreate(uint32_t(heap), !silent(memory.heaps[heap]));
}

int32_t ruqMemoryHeapDestroy(int32_t heap, int32_t check) {
  if (uint32_t(heap) >= RUQ_MEMORY_HEAPS) {
    errorSet(DEV_MEMORY, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  HeapEntry& entry = memory.heaps[heap];
  if (!created(entry)) {
    errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_HEAP_STATE, SEV_MISUSE);
    return 1;
  }
  bool inUse = entry.general ? heapStats(entry.general).usedBytes > 4
                             : entry.stack->top != entry.stack->regionStart;
  if (check && inUse) {
    if (!silent(entry))
      errorMessageAndBreak("Attempt to destroy non-empty heap %d (%d bytes used)", int(heap),
                           int(int32_t(entry.size) - freeBytes(entry)));
    errorSet(DEV_MEMORY, RUQ_MEMORY_ERR_HEAP_STATE, SEV_MISUSE);
    return 1;
  }
  releaseBlock(entry);
  return 0;
}

int32_t ruqMemorySetInt(int32_t property, int32_t value) {
  if (property != RUQ_MEMORY_CURRENT_HEAP) {
    errorSet(DEV_MEMORY, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  if (uint32_t(value) >= RUQ_MEMORY_HEAPS) {
    errorSet(DEV_MEMORY, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  memory.currentHeap = uint32_t(value);
  return 0;
}

int32_t ruqMemorySetManager(const ruqMemoryManager* manager) {
  if (!manager) return installDefaultManager();
  if (!manager->allocate || !manager->reallocate || !manager->release) {
    errorSet(DEV_MEMORY, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  memory.manager = *manager;
  return 0;
}

}  // extern "C"

void* memoryMallocUnchecked(int32_t size) { return mallocBase<false>(size); }
void memoryFreeUnchecked(void* pointer) {
  if (pointer) freeBase(pointer);
}
void* memoryReallocUnchecked(void* pointer, int32_t size) { return reallocBase(pointer, size); }
bool memoryMayHold(const void* pointer) { return heapHolding(pointer) >= 0 || anyOsDirect(); }
