// The application's heaps as its configuration sets them up (heaps.yve):
// heap 0 of 256 KiB, a stack heap 1, a silent heap 2 created only on
// request, an OS_DIRECT heap 3; allocation through the memory manager, a
// manager of the module's own called on its own stack, and the reports of a
// full heap.
#include <stdlib.h>
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

static uintptr_t stackTop;
static const uintptr_t kStackRoom = 64 * 1024;

static int onOwnStack(const void* local) {
  uintptr_t at = (uintptr_t)local;
  return at < stackTop && stackTop - at < kStackRoom;
}

static int32_t property(int32_t heap, int32_t which) {
  int32_t current = ruqMemoryGetInt(RUQ_MEMORY_CURRENT_HEAP);
  ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, heap);
  int32_t value = ruqMemoryGetInt(which);
  ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, current);
  return value;
}

static int inHeap(int32_t heap, const void* pointer) {
  uintptr_t base = (uintptr_t)ruqMemoryHeapAddress(heap);
  uintptr_t at = (uintptr_t)pointer;
  return base && at > base && at < base + (uintptr_t)property(heap, RUQ_MEMORY_SIZE) + 4096;
}

static int allocations, releases, allocatedOnStack;
static ruqMemoryManager standard;

static void* countingAllocate(int32_t size) {
  volatile int local = 0;
  allocations++;
  allocatedOnStack = onOwnStack((const void*)&local);
  return standard.allocate(size);
}
static void* countingReallocate(void* pointer, int32_t size) { return standard.reallocate(pointer, size); }
static void countingRelease(void* pointer) {
  releases++;
  standard.release(pointer);
}

static void heapZero(void) {
  RUQ_CHECK_EQ(ruqMemoryGetInt(RUQ_MEMORY_CURRENT_HEAP), 0);
  RUQ_CHECK_EQ(ruqMemoryGetInt(RUQ_MEMORY_SIZE), 262144);
  int32_t freeBefore = ruqMemoryGetInt(RUQ_MEMORY_FREE);
  char* text = ruqMalloc(100);
  RUQ_CHECK(inHeap(0, text));
  strcpy(text, "kept across a resize");
  text = ruqRealloc(text, 5000);
  RUQ_CHECK(inHeap(0, text));
  RUQ_CHECK_STR(text, "kept across a resize");
  RUQ_CHECK(ruqMemoryGetInt(RUQ_MEMORY_USED) >= 5000);
  ruqFree(text);
  RUQ_CHECK_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), freeBefore);
  // A block freed twice is refused as misuse, and handed out once only.
  char* twice = ruqMalloc(40);
  ruqFree(twice);
  ruqFree(twice);
  RUQ_CHECK_EQ(ruqMemoryGetError(), ERR_PARAM);
  char* first = ruqMalloc(40);
  char* second = ruqMalloc(40);
  RUQ_CHECK(first == twice && second != first);
  ruqFree(first);
  ruqFree(second);
  RUQ_CHECK_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), freeBefore);
  // The C library allocates from the same heap.
  char* fromLibrary = malloc(300);
  RUQ_CHECK(inHeap(0, fromLibrary));
  free(fromLibrary);

  // A full heap: null, 1001, and a message naming the setting.
  RUQ_CHECK(ruqMallocBase(1000000) == NULL);
  RUQ_CHECK_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);
  int32_t largest = ruqMemoryGetInt(RUQ_MEMORY_LARGEST_FREE);
  RUQ_CHECK(largest > 250000 && largest < 262144);
  void* all = ruqMallocBase(largest);
  RUQ_CHECK(all != NULL);
  ruqFreeBase(all);
}

static void managers(void) {
  RUQ_CHECK_EQ(ruqMemoryGetManager(&standard), 0);
  ruqMemoryManager counting = {countingAllocate, countingReallocate, countingRelease};
  RUQ_CHECK_EQ(ruqMemorySetManager(&counting), 0);
  void* block = ruqMalloc(64);
  RUQ_CHECK(inHeap(0, block));
  ruqFree(block);
  ruqFree(NULL);
  RUQ_CHECK_EQ(allocations, 1);
  RUQ_CHECK_EQ(releases, 1);
  RUQ_CHECK(allocatedOnStack);
  ruqMemoryManager partial = {countingAllocate, NULL, countingRelease};
  RUQ_CHECK_EQ(ruqMemorySetManager(&partial), 1);
  RUQ_CHECK_EQ(ruqMemoryGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqMemorySetManager(NULL), 0);
  ruqMemoryManager restored;
  RUQ_CHECK_EQ(ruqMemoryGetManager(&restored), 0);
  RUQ_CHECK(memcmp(&restored, &standard, sizeof restored) == 0);
  // The default manager's entry points work when the module calls them.
  block = restored.allocate(48);
  RUQ_CHECK(inHeap(0, block));
  block = restored.reallocate(block, 96);
  RUQ_CHECK(inHeap(0, block));
  restored.release(block);
  RUQ_CHECK_EQ(allocations, 1);
}

static void otherHeaps(void) {
  // Heap 1 hands out space from the top and takes it back from the top.
  RUQ_CHECK_EQ(property(1, RUQ_MEMORY_FLAGS), RUQ_MEMORY_USE_STACK_ALLOCATOR);
  RUQ_CHECK_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 1), 0);
  char* one = ruqMallocBase(10);
  char* two = ruqMallocBase(100);
  char* three = ruqMallocBase(200);
  RUQ_CHECK(inHeap(1, one) && inHeap(1, two) && inHeap(1, three));
  int32_t freeWithThree = ruqMemoryGetInt(RUQ_MEMORY_FREE);
  ruqFreeBase(two);
  RUQ_CHECK_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), freeWithThree);
  ruqFreeBase(three);
  RUQ_CHECK_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), 16384 - (8 + 12));
  ruqFreeBase(one);
  RUQ_CHECK_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), 16384);

  // Heap 2 waits to be created and fails without a message.
  RUQ_CHECK(ruqMemoryHeapAddress(2) == NULL);
  RUQ_CHECK_EQ(property(2, RUQ_MEMORY_FLAGS), RUQ_MEMORY_NO_MSG_ON_FAIL | RUQ_MEMORY_INACTIVE);
  RUQ_CHECK_EQ(ruqMemoryHeapCreate(2), 0);
  RUQ_CHECK_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 2), 0);
  void* block = ruqMallocBase(1000);
  RUQ_CHECK(inHeap(2, block));
  RUQ_CHECK(ruqMallocBase(40000) == NULL);
  RUQ_CHECK_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);
  RUQ_CHECK_EQ(ruqMemoryHeapDestroy(2, 1), 1);
  RUQ_CHECK_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_HEAP_STATE);
  ruqFreeBase(block);
  RUQ_CHECK_EQ(ruqMemoryHeapDestroy(2, 1), 0);
  RUQ_CHECK(ruqMallocBase(16) == NULL);
  RUQ_CHECK_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_HEAP_STATE);

  // Heap 3 is the system allocator's.
  RUQ_CHECK_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 3), 0);
  char* big = ruqMallocBase(2000000);
  RUQ_CHECK(big != NULL);
  memset(big, 7, 2000000);
  big = ruqReallocBase(big, 3000000);
  RUQ_CHECK(big != NULL && big[1999999] == 7);
  ruqFreeBase(big);
  RUQ_CHECK_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 0), 0);
}

int main(void) {
  volatile int top = 0;
  stackTop = (uintptr_t)&top;
  heapZero();
  managers();
  otherHeaps();
  return ruqTestExit();
}
