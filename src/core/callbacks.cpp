#include "core/callbacks.h"

#include <pthread.h>
#include <string.h>

#include <ruq/types.h>

#include "core/app_calls.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "core/yield.h"
#include "memory/internal.h"

namespace {

constexpr uint32_t ONCE_CALLBACKS = 3;
constexpr uint32_t BUCKETS = 128;
// Dispatch copies up to this many records without the heap.
constexpr uint32_t LOCAL_COPIES = 10;
constexpr uint8_t FREED_FILL = 0xDD;
constexpr uint32_t QUEUE_REMOVE_AFTER = 1u << 1;

struct CallbackRecord {
  uint32_t device;
  int32_t number;
  const void* function;
  void* owner;
  void* userData;
  CallbackRecord* next;
};

struct QueueEntry {
  uint32_t device;
  int32_t number;
  void* data;
  uint32_t size;
  void* owner;
  CallbackDone done;
  void* doneUserData;
  uint32_t flags;
  QueueEntry* next;
  // a copy of the data follows when size is not 0
};

struct CallbackState {
  CallbackRecord* buckets[BUCKETS];
  // The entry being dispatched; if the application exits inside it the
  // entry is never finished, and the device's stop frees it.
  QueueEntry* inFlight;
};
CallbackState state;

// The queue is filled from other threads (audio, host-name lookups), which
// may still be inside callbackQueue when the main thread stops the device.
// Its lock therefore lives as long as the process, and stopping closes the
// queue under it: a queuer that started before the stop finds the queue
// closed (or reopened for the next module, a new generation) when it comes
// to append, and drops its entry. Nothing a late queuer touches is freed.
struct CallbackQueue {
  QueueEntry* head;
  QueueEntry* tail;
  bool open;
  uint32_t generation;
};
CallbackQueue queue;
pthread_mutex_t queueLock = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
// Other threads also look records up (is anything registered?), so record
// changes are made under a lock as well: a record freed on the main thread
// while another thread walks its bucket would be read after it is gone.
pthread_mutex_t registryLock = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;

struct RecordCopy {
  const void* function;
  void* owner;
  void* userData;
  CallbackRecord* record;
};

uint32_t bucketOf(uint32_t device, int32_t number) {
  uint32_t mixed = (1103515245u * uint32_t(number) + 12345u) ^ (1103515245u * device + 12345u);
  return (mixed >> 10) & (BUCKETS - 1);
}

struct Guard {
  pthread_mutex_t* mutex;
  explicit Guard(pthread_mutex_t* m) : mutex(m) { pthread_mutex_lock(mutex); }
  ~Guard() { pthread_mutex_unlock(mutex); }
};

void freeFilled(void* block, size_t size) {
  memset(block, FREED_FILL, size);
  internalFree(block);
}

void freeRecords(CallbackRecord* list) {
  while (list) {
    CallbackRecord* next = list->next;
    freeFilled(list, sizeof *list);
    list = next;
  }
}

void freeQueueEntry(QueueEntry* entry) { freeFilled(entry, sizeof *entry + entry->size); }

// Unlinks every record for which `matches` holds from the buckets in
// [first, last] onto `removed`; the count of records taken.
template <typename Match>
int unlinkWhere(uint32_t first, uint32_t last, CallbackRecord*& removed, Match matches) {
  int count = 0;
  for (uint32_t bucket = first; bucket <= last; ++bucket) {
    CallbackRecord** link = &state.buckets[bucket];
    while (CallbackRecord* record = *link) {
      if (matches(*record)) {
        *link = record->next;
        record->next = removed;
        removed = record;
        ++count;
      } else {
        link = &record->next;
      }
    }
  }
  return count;
}

bool ownerMatches(const CallbackRecord& record, void* owner) {
  return record.owner == nullptr || record.owner == owner;
}

bool existsLocked(uint32_t device, int32_t number, void* owner) {
  for (CallbackRecord* r = state.buckets[bucketOf(device, number)]; r; r = r->next) {
    if (r->device == device && r->number == number && ownerMatches(*r, owner)) return true;
  }
  return false;
}

}  // namespace

int callbackRegister(uint32_t device, int32_t count, int32_t number, const void* function,
                     void* userData, int exclusive, void* owner) {
  if (!function || number >= count) {
    errorSet(device, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  auto* fresh = static_cast<CallbackRecord*>(internalMalloc(sizeof(CallbackRecord)));
  if (!fresh) return 1;
  *fresh = {device, number, function, owner, userData, nullptr};

  // The severity of error 3 when the registration is refused, else -1.
  int32_t refusal = -1;
  {
    Guard guard(&registryLock);
    bool duplicate = false, deviceWide = false;
    CallbackRecord** tail = &state.buckets[bucketOf(device, number)];
    for (; *tail; tail = &(*tail)->next) {
      const CallbackRecord& r = **tail;
      if (r.device != device || r.number != number) continue;
      duplicate |= r.function == function && ownerMatches(r, owner);
      deviceWide |= r.owner == nullptr;
    }
    if (duplicate) {
      refusal = SEV_EXPECTED;
    } else if (exclusive && deviceWide) {
      refusal = SEV_FAILURE;
    } else {
      *tail = fresh;
    }
  }
  if (refusal >= 0) {
    freeFilled(fresh, sizeof *fresh);
    errorSet(device, ERR_ALREADY, refusal);
    return 1;
  }
  return 0;
}

int callbackUnregister(uint32_t device, int32_t count, int32_t number, const void* function,
                       void* owner) {
  if (!deviceEnabled(SW_CALLBACKS)) return 1;
  if (number >= count) {
    errorSet(device, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  CallbackRecord* removed = nullptr;
  int removedCount;
  {
    Guard guard(&registryLock);
    bool anyDevice = device == CALLBACK_ANY_DEVICE;
    if (number == CALLBACK_ALL_NUMBERS) {
      removedCount = unlinkWhere(0, BUCKETS - 1, removed, [&](const CallbackRecord& r) {
        return (anyDevice || r.device == device) && (!owner || r.owner == owner);
      });
    } else {
      uint32_t first = anyDevice ? 0 : bucketOf(device, number);
      uint32_t last = anyDevice ? BUCKETS - 1 : first;
      removedCount = unlinkWhere(first, last, removed, [&](const CallbackRecord& r) {
        return r.number == number && (anyDevice || r.device == device) &&
               (!function || r.function == function) && r.owner == owner;
      });
    }
  }
  freeRecords(removed);
  if (removedCount == 0) {
    errorSet(device, ERR_NOT_FOUND, SEV_EXPECTED);
    return 1;
  }
  return 0;
}

int callbackExists(uint32_t device, int32_t number, void* owner) {
  Guard guard(&registryLock);
  return existsLocked(device, number, owner) ? 1 : 0;
}

void callbacksRemoveOwner(uint32_t device, void* owner) {
  CallbackRecord* removed = nullptr;
  {
    Guard guard(&registryLock);
    unlinkWhere(0, BUCKETS - 1, removed, [&](const CallbackRecord& r) {
      return (device == CALLBACK_ANY_DEVICE || r.device == device) && (!owner || r.owner == owner);
    });
  }
  freeRecords(removed);
}

void callbacksClearAll() {
  CallbackRecord* removed = nullptr;
  {
    Guard guard(&registryLock);
    unlinkWhere(0, BUCKETS - 1, removed, [](const CallbackRecord&) { return true; });
  }
  freeRecords(removed);
}

void callbacksUnlockAfterFault() {
  // Both are error-checking: unlocking one this thread does not hold fails
  // and changes nothing.
  pthread_mutex_unlock(&registryLock);
  pthread_mutex_unlock(&queueLock);
}

namespace {
DispatchObserver dispatchObserver = nullptr;
}  // namespace

void callbackSetObserver(DispatchObserver observer) { dispatchObserver = observer; }

int callbackDispatch(uint32_t device, int32_t number, void* systemData, int32_t* result,
                     void* owner, int removeAfter) {
  if (dispatchObserver) dispatchObserver(device, number, systemData);
  if (!deviceEnabled(SW_CALLBACKS)) return 1;
  uint32_t bucket = bucketOf(device, number);
  auto matches = [&](const CallbackRecord& r) {
    return r.device == device && r.number == number && ownerMatches(r, owner);
  };

  // Copies first, so that callbacks may register and unregister while they run.
  uint32_t matching = 0;
  {
    Guard guard(&registryLock);
    for (CallbackRecord* r = state.buckets[bucket]; r; r = r->next) matching += matches(*r);
  }
  if (matching == 0) {
    yieldWake();
    return 1;
  }
  RecordCopy local[LOCAL_COPIES];
  RecordCopy* copies = local;
  if (matching > LOCAL_COPIES) {
    copies = static_cast<RecordCopy*>(internalMalloc(matching * sizeof(RecordCopy)));
    if (!copies) return 1;
  }
  uint32_t copied = 0;
  CallbackRecord* removed = nullptr;
  {
    // Only the main thread changes records, so the count still holds.
    Guard guard(&registryLock);
    for (CallbackRecord* r = state.buckets[bucket]; r && copied < matching; r = r->next) {
      if (matches(*r)) copies[copied++] = {r->function, r->owner, r->userData, r};
    }
    if (removeAfter) {
      unlinkWhere(bucket, bucket, removed, [&](const CallbackRecord& r) {
        for (uint32_t i = 0; i < copied; ++i) {
          if (copies[i].record == &r) return true;
        }
        return false;
      });
    }
  }
  freeRecords(removed);

  void* savedFunction = core.currentFunction;
  for (uint32_t i = 0; i < copied; ++i) {
    const RecordCopy& c = copies[i];
    int64_t value = c.owner ? callApp(c.function, uintptr_t(c.owner), uintptr_t(systemData),
                                      uintptr_t(c.userData))
                            : callApp(c.function, uintptr_t(systemData), uintptr_t(c.userData));
    if (result) *result = int32_t(value);
  }
  core.currentFunction = savedFunction;
  if (copies != local) internalFree(copies);
  yieldWake();
  return 0;
}

int callbackQueue(uint32_t device, int32_t number, const void* data, uint32_t size, void* owner,
                  int removeAfter, CallbackDone done, void* doneUserData) {
  uint32_t generation;
  {
    Guard guard(&queueLock);
    if (!queue.open) return 1;
    generation = queue.generation;
  }
  if (!applicationRunning()) return 1;
  yieldWake();
  if (!callbackExists(device, number, owner)) return 0;
  if (!data) size = 0;
  auto* entry = static_cast<QueueEntry*>(internalMalloc(sizeof(QueueEntry) + size));
  if (!entry) return 1;
  entry->device = device;
  entry->number = number;
  entry->size = size;
  entry->owner = owner;
  entry->done = done;
  entry->doneUserData = doneUserData;
  entry->flags = removeAfter ? QUEUE_REMOVE_AFTER : 0;
  entry->next = nullptr;
  if (size) {
    memcpy(entry + 1, data, size);
    entry->data = entry + 1;
  } else {
    entry->data = const_cast<void*>(data);
  }
  {
    Guard guard(&queueLock);
    // Stopped (and perhaps started again) since this call began: the entry
    // belongs to a run that is over.
    if (queue.open && queue.generation == generation) {
      if (queue.tail) {
        queue.tail->next = entry;
      } else {
        queue.head = entry;
      }
      queue.tail = entry;
      return 0;
    }
  }
  freeQueueEntry(entry);
  return 1;
}

void callbackProcessQueue() {
  for (;;) {
    QueueEntry* entry;
    {
      Guard guard(&queueLock);
      entry = queue.head;
      if (!entry) return;
      queue.head = entry->next;
      if (!queue.head) queue.tail = nullptr;
    }
    state.inFlight = entry;
    int32_t result = 0;
    callbackDispatch(entry->device, entry->number, entry->data, &result, entry->owner,
                     (entry->flags & QUEUE_REMOVE_AFTER) != 0);
    if (entry->done) {
      entry->done(entry->device, entry->number, entry->data, entry->owner, result,
                  entry->doneUserData);
    }
    state.inFlight = nullptr;
    freeQueueEntry(entry);
  }
}

int callbacksStart() {
  {
    Guard guard(&registryLock);
    stateOnceInit(ONCE_CALLBACKS, &state, sizeof state);
  }
  Guard guard(&queueLock);
  queue.open = true;
  return 0;
}

void callbacksStop() {
  QueueEntry* waiting;
  {
    Guard guard(&queueLock);
    queue.open = false;
    queue.generation++;
    waiting = queue.head;
    queue.head = queue.tail = nullptr;
  }
  callbacksClearAll();
  while (QueueEntry* entry = waiting) {
    waiting = entry->next;
    freeQueueEntry(entry);
  }
  if (state.inFlight) freeQueueEntry(state.inFlight);
  state.inFlight = nullptr;
  stateOnceClear(ONCE_CALLBACKS);
}

const Device callbacksDevice = {
    .name = "Callbacks",
    .switchBit = SW_CALLBACKS,
    .onFailure = StartFailure::Required,
    .start = callbacksStart,
    .stop = callbacksStop,
};
