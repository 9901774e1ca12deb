#include "memory/heap_check.h"

#include <string.h>

#include "diag/message.h"

namespace {

constexpr uint32_t FRONT_GUARD = 0xF1E2D3C4u;
constexpr uint32_t FREED_MARK = 0xDDDDDDDDu;
// A block found written past its end: reported, kept out of the heap.
constexpr uint32_t DAMAGED_MARK = 0xBADBADBAu;
// Bytes none of which a stray count, pointer or string is likely to hold.
constexpr uint8_t BACK_GUARD[4] = {0xA5, 0x5A, 0xC3, 0x3C};

struct alignas(8) CheckedHeader {
  CheckedHeader* next;
  CheckedHeader* previous;
  uintptr_t sites[HEAP_CHECK_SITES];
#if UINTPTR_MAX == 0xFFFFFFFFu
  uint32_t reserved;  // makes the 32-bit header a multiple of 8 with the guard last
#endif
  uint32_t size;
  uint32_t front;  // last: the word just before the payload
};
static_assert(sizeof(CheckedHeader) % 8 == 0, "the payload stays 8-aligned");
static_assert(offsetof(CheckedHeader, front) + 4 == sizeof(CheckedHeader), "the front guard touches the payload");

constexpr int32_t OVERHEAD = int32_t(sizeof(CheckedHeader) + sizeof BACK_GUARD);

const HeapCheckSites* siteSource;
CheckedHeader* blocks;  // the blocks held, newest first

uint8_t* payloadOf(CheckedHeader* header) { return reinterpret_cast<uint8_t*>(header + 1); }
CheckedHeader* headerOf(void* payload) { return static_cast<CheckedHeader*>(payload) - 1; }

// A record the list may be followed through: in an application heap,
// aligned, its front guard whole.
bool recordSound(const CheckedHeader* header) {
  return header && (reinterpret_cast<uintptr_t>(header) & 7) == 0 && memoryMayHold(header) &&
         header->front == FRONT_GUARD;
}

bool backGuardWhole(CheckedHeader* header) {
  return memcmp(payloadOf(header) + header->size, BACK_GUARD, sizeof BACK_GUARD) == 0;
}

void link(CheckedHeader* header) {
  header->previous = nullptr;
  header->next = blocks;
  if (blocks) blocks->previous = header;
  blocks = header;
}

// Neighbours are written only when their own records are sound: a block
// damaged by a long overrun may hold any links at all.
void unlink(CheckedHeader* header) {
  CheckedHeader* next = header->next;
  CheckedHeader* previous = header->previous;
  if (next && !recordSound(next)) next = nullptr;
  if (previous && recordSound(previous)) {
    previous->next = next;
  } else if (blocks == header) {
    blocks = next;
  }
  if (next) next->previous = recordSound(previous) ? previous : nullptr;
}

void record(CheckedHeader* header, int32_t size) {
  memset(header->sites, 0, sizeof header->sites);
  if (siteSource && siteSource->capture) siteSource->capture(header->sites, HEAP_CHECK_SITES);
  header->size = uint32_t(size);
  header->front = FRONT_GUARD;
  memcpy(payloadOf(header) + size, BACK_GUARD, sizeof BACK_GUARD);
}

void report(const CheckedHeader* header, const char* damage, const char* when) {
  char sites[400];
  size_t used = 0;
  sites[0] = 0;
  for (int i = 0; i < HEAP_CHECK_SITES && header->sites[i]; i++) {
    const char* joint = i == 0 ? "" : ", called from ";
    size_t length = strlen(joint);
    if (used + length + 1 < sizeof sites) {
      memcpy(sites + used, joint, length + 1);
      used += length;
    }
    if (siteSource && siteSource->describe) siteSource->describe(sites, sizeof sites, &used, header->sites[i]);
  }
  if (used == 0) strcpy(sites, "a place outside the module's code");
  errorMessage(
      "Heap check: the block of %u bytes allocated at %s %s (found %s). Look for a write past the "
      "block's size (or before its start) in the code that uses it; the memory around it may be damaged too.",
      unsigned(header->size), sites, damage, when);
}

// Checks a block the application hands back; false (after the report) when
// it is not to be given to the heap.
bool checkReturned(CheckedHeader* header, const char* when) {
  if (header->front == FREED_MARK) {
    errorMessage("Heap check: the block at %p was freed already (found %s); the second free is ignored.",
                 static_cast<void*>(payloadOf(header)), when);
    return false;
  }
  if (header->front == DAMAGED_MARK) return false;  // reported when it was found
  if (header->front != FRONT_GUARD) {
    errorMessage(
        "Heap check: the block at %p was written before its start, or is not a block of the heap (found %s); "
        "it is kept as it is. Look for a write before the start of a block near it.",
        static_cast<void*>(payloadOf(header)), when);
    return false;
  }
  if (!backGuardWhole(header)) {
    report(header, "was written past its end", when);
    // Kept: the heap's own record of the next block may be damaged too.
    unlink(header);
    header->front = DAMAGED_MARK;
    return false;
  }
  return true;
}

}  // namespace

uint8_t heapCheckEnabled;

void heapCheckSetSites(const HeapCheckSites* sites) { siteSource = sites; }

void heapCheckStart(bool enabled) {
  blocks = nullptr;
  heapCheckEnabled = enabled ? 1 : 0;
}

void* heapCheckMalloc(int32_t size) {
  // A size no block can have fails as it would unchecked.
  if (size < 0 || size > INT32_MAX - OVERHEAD) return memoryMallocUnchecked(size);
  auto* header = static_cast<CheckedHeader*>(memoryMallocUnchecked(size + OVERHEAD));
  if (!header) return nullptr;
  record(header, size);
  link(header);
  return payloadOf(header);
}

void heapCheckFree(void* pointer) {
  if (!pointer) return;
  if (!memoryMayHold(pointer)) {
    memoryFreeUnchecked(pointer);  // reports the pointer
    return;
  }
  CheckedHeader* header = headerOf(pointer);
  if (!checkReturned(header, "when it was freed")) return;
  unlink(header);
  header->front = FREED_MARK;
  memoryFreeUnchecked(header);
}

void* heapCheckRealloc(void* pointer, int32_t size) {
  if (!pointer) return heapCheckMalloc(size);
  if (!memoryMayHold(pointer)) return memoryReallocUnchecked(pointer, size);
  CheckedHeader* header = headerOf(pointer);
  if (!checkReturned(header, "when it was resized")) {
    // The damaged block stays where it is; the application gets a new one
    // with what it held.
    if (header->front != DAMAGED_MARK || size < 0) return nullptr;
    void* fresh = heapCheckMalloc(size);
    if (fresh) memcpy(fresh, pointer, header->size < uint32_t(size) ? header->size : uint32_t(size));
    return fresh;
  }
  if (size < 0 || size > INT32_MAX - OVERHEAD) return memoryReallocUnchecked(header, size);
  unlink(header);
  auto* resized = static_cast<CheckedHeader*>(memoryReallocUnchecked(header, size + OVERHEAD));
  if (!resized) {
    link(header);  // the old block stays valid
    return nullptr;
  }
  record(resized, size);
  link(resized);
  return payloadOf(resized);
}

void heapCheckAll() {
  if (!heapCheckEnabled) return;
  for (CheckedHeader* header = blocks; header; header = header->next) {
    if (!recordSound(header)) {
      errorMessage(
          "Heap check: a block still held at the end of the module was written before its start; the "
          "blocks after it are not checked.");
      break;
    }
    if (!backGuardWhole(header)) report(header, "was written past its end", "at the end of the module");
  }
  blocks = nullptr;
}

void heapCheckForget(const void* begin, const void* end) {
  const auto from = reinterpret_cast<uintptr_t>(begin);
  const auto to = reinterpret_cast<uintptr_t>(end);
  CheckedHeader* kept = nullptr;
  CheckedHeader* last = nullptr;
  for (CheckedHeader* header = blocks; header;) {
    if (!recordSound(header)) break;
    CheckedHeader* next = header->next;
    const auto address = reinterpret_cast<uintptr_t>(header);
    if (address < from || address >= to) {
      header->previous = last;
      header->next = nullptr;
      if (last)
        last->next = header;
      else
        kept = header;
      last = header;
    }
    header = next;
  }
  blocks = kept;
}
