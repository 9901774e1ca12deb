// A game-like allocation trace replayed through the application's heap
// (ruqMallocBase / ruqFreeBase / ruqReallocBase) and through the process
// allocator (malloc / free / realloc), in the same run: throughput and the
// peak memory each one needed.
//
// The trace: per frame many small blocks that live a few frames (particles,
// strings, events), some medium ones that live longer, growing arrays that
// are resized, and a set of large long-lived blocks replaced at every level
// change.
//
// The trace is built in a child process and handed over in shared memory, so
// that nothing the process allocator holds before a replay (free chunks left
// by building the trace, for one) hides part of its peak.
//
//   memory_trace [--quick]
//
// The arm build is the one that counts (under qemu-arm:
// qemu-arm -L SYSROOT build/arm/bench/memory_trace). In the native preset
// the process allocator is the address checker's; for plain native figures
// configure a build without the checkers, for example
//   cmake -S . -B /tmp/zv-plain -G Ninja -DCMAKE_BUILD_TYPE=Release
//     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//   cmake --build /tmp/zv-plain --target memory_trace
#include <malloc.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <ruq/memory.h>

#include "config/config.h"
#include "core/device.h"
#include "memory/internal.h"
#include "memory/memory_state.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_IS_SANITIZER 1
#endif
#endif
#if PLATFORM_IS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace {

enum Kind : uint8_t { ALLOCATE, RELEASE, RESIZE };

struct Op {
  Kind kind;
  uint32_t slot;
  uint32_t size;
};

struct Trace {
  std::vector<Op> ops;
  uint32_t slots = 0;
};

// Builds the trace: each block gets a slot; a block's death is scheduled for
// a later frame when it is born.
Trace makeTrace(int frames, uint32_t seed) {
  Trace trace;
  std::mt19937 random(seed);
  std::vector<uint32_t> freeSlots;
  std::vector<std::vector<uint32_t>> dying(size_t(frames) + 400);
  auto newSlot = [&] {
    if (!freeSlots.empty()) {
      uint32_t slot = freeSlots.back();
      freeSlots.pop_back();
      return slot;
    }
    return trace.slots++;
  };
  auto allocate = [&](uint32_t size, int frame, int lifetime) {
    uint32_t slot = newSlot();
    trace.ops.push_back({ALLOCATE, slot, size});
    dying[size_t(frame + lifetime)].push_back(slot);
  };

  std::vector<uint32_t> large;
  auto loadLevel = [&](int frame) {
    // Half of the level's large blocks are replaced.
    std::shuffle(large.begin(), large.end(), random);
    size_t keep = large.size() / 2;
    for (size_t i = keep; i < large.size(); i++) {
      trace.ops.push_back({RELEASE, large[i], 0});
      freeSlots.push_back(large[i]);
    }
    large.resize(keep);
    while (large.size() < 40) {
      uint32_t slot = newSlot();
      uint32_t size = 16384 + random() % (256 * 1024);
      trace.ops.push_back({ALLOCATE, slot, size});
      large.push_back(slot);
    }
    (void)frame;
  };

  struct Array {
    uint32_t slot;
    uint32_t size;
  };
  std::vector<Array> arrays;
  for (int i = 0; i < 24; i++) {
    Array array = {newSlot(), 64};
    trace.ops.push_back({ALLOCATE, array.slot, array.size});
    arrays.push_back(array);
  }

  for (int frame = 0; frame < frames; frame++) {
    if (frame % 500 == 0) loadLevel(frame);
    int small = 60 + int(random() % 120);
    for (int i = 0; i < small; i++) {
      uint32_t size = 8 + random() % (random() % 4 ? 56 : 248);
      allocate(size, frame, 1 + int(random() % 6));
    }
    if (random() % 2) allocate(1024 + random() % 15360, frame, 20 + int(random() % 300));
    for (int i = 0; i < 6; i++) {
      Array& array = arrays[random() % arrays.size()];
      if (random() % 40 == 0) {
        array.size = 64;
      } else if (array.size < 65536) {
        array.size += array.size / 2 + 16;
      } else {
        array.size += 32;
      }
      trace.ops.push_back({RESIZE, array.slot, array.size});
    }
    for (uint32_t slot : dying[size_t(frame)]) {
      trace.ops.push_back({RELEASE, slot, 0});
      freeSlots.push_back(slot);
    }
  }
  // Everything still alive goes at the end, so each replay starts empty.
  for (size_t frame = size_t(frames); frame < dying.size(); frame++)
    for (uint32_t slot : dying[frame]) trace.ops.push_back({RELEASE, slot, 0});
  for (uint32_t slot : large) trace.ops.push_back({RELEASE, slot, 0});
  for (const Array& array : arrays) trace.ops.push_back({RELEASE, array.slot, 0});
  return trace;
}

// A replayable trace outside the process allocator's memory.
struct SharedTrace {
  size_t count;
  uint32_t slots;
  Op* ops;
  void** pointers;
  uint32_t* sizes;
};

void* mapShared(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

bool buildTrace(int frames, uint32_t seed, SharedTrace* out) {
  // A frame makes at most 2 x 187 operations, a level load 60.
  size_t bound = size_t(frames) * 400 + 10000;
  auto* header = static_cast<size_t*>(mapShared(2 * sizeof(size_t)));
  out->ops = static_cast<Op*>(mapShared(bound * sizeof(Op)));
  if (!header || !out->ops) return false;
  pid_t child = fork();
  if (child == 0) {
    Trace trace = makeTrace(frames, seed);
    if (trace.ops.size() > bound) _exit(1);
    memcpy(out->ops, trace.ops.data(), trace.ops.size() * sizeof(Op));
    header[0] = trace.ops.size();
    header[1] = trace.slots;
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  out->count = header[0];
  out->slots = uint32_t(header[1]);
  out->pointers = static_cast<void**>(mapShared(out->slots * sizeof(void*)));
  out->sizes = static_cast<uint32_t*>(mapShared(out->slots * sizeof(uint32_t)));
  return out->pointers && out->sizes;
}

struct Allocator {
  const char* name;
  void* (*allocate)(uint32_t size);
  void (*release)(void* pointer);
  void* (*resize)(void* pointer, uint32_t size);
  // Bytes the allocator holds from its source now.
  size_t (*footprint)();
};

void* heapAllocate(uint32_t size) { return ruqMallocBase(int32_t(size)); }
void heapRelease(void* pointer) { ruqFreeBase(pointer); }
void* heapResize(void* pointer, uint32_t size) { return ruqReallocBase(pointer, int32_t(size)); }
// The part of the heap's region in use up to the top chunk: its region is
// claimed whole at creation, so what it needs is how far it reaches.
size_t heapFootprint() {
  const HeapState* state = memory.heaps[0].general;
  return size_t(state->top - state->regionBase);
}

void* platformAllocate(uint32_t size) { return malloc(size); }
void platformRelease(void* pointer) { free(pointer); }
void* platformResize(void* pointer, uint32_t size) { return realloc(pointer, size); }
// What the process allocator took from the system up to its top chunk, as
// for the heap (the top's free space is only address room and padding), and
// its separately mapped blocks.
size_t platformFootprint() {
#if PLATFORM_IS_SANITIZER
  return __sanitizer_get_heap_size();
#else
  struct mallinfo2 info = mallinfo2();
  return info.arena - info.keepcost + info.hblkhd;
#endif
}

double now() {
  timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// Replays the trace; every block gets its slot number written into its first
// word, and every release and resize checks it, so a lost block shows.
double replay(const SharedTrace& trace, const Allocator& allocator, bool* ok) {
  void** pointers = trace.pointers;
  double start = now();
  for (size_t i = 0; i < trace.count; i++) {
    const Op& op = trace.ops[i];
    switch (op.kind) {
      case ALLOCATE: {
        auto* block = static_cast<uint32_t*>(allocator.allocate(op.size));
        if (!block) {
          *ok = false;
          return 0;
        }
        *block = op.slot;
        pointers[op.slot] = block;
        break;
      }
      case RELEASE: {
        auto* block = static_cast<uint32_t*>(pointers[op.slot]);
        if (*block != op.slot) *ok = false;
        allocator.release(block);
        break;
      }
      case RESIZE: {
        auto* block = static_cast<uint32_t*>(allocator.resize(pointers[op.slot], op.size));
        if (!block || *block != op.slot) {
          *ok = false;
          return 0;
        }
        pointers[op.slot] = block;
        break;
      }
    }
  }
  return now() - start;
}

struct Peaks {
  size_t live;  // the most bytes the trace holds at once
  size_t held;  // the most the allocator held beyond what it held before
};

// The same replay, untimed, following the footprint after every operation.
Peaks peaksOf(const SharedTrace& trace, const Allocator& allocator) {
  memset(trace.sizes, 0, trace.slots * sizeof(uint32_t));
  size_t before = allocator.footprint();
  Peaks peaks = {0, before};
  size_t live = 0;
  for (size_t i = 0; i < trace.count; i++) {
    const Op& op = trace.ops[i];
    switch (op.kind) {
      case ALLOCATE:
        trace.pointers[op.slot] = allocator.allocate(op.size);
        break;
      case RELEASE:
        allocator.release(trace.pointers[op.slot]);
        break;
      case RESIZE:
        trace.pointers[op.slot] = allocator.resize(trace.pointers[op.slot], op.size);
        break;
    }
    live -= trace.sizes[op.slot];
    trace.sizes[op.slot] = op.kind == RELEASE ? 0 : op.size;
    live += trace.sizes[op.slot];
    peaks.live = std::max(peaks.live, live);
    peaks.held = std::max(peaks.held, allocator.footprint());
  }
  peaks.held -= before;
  return peaks;
}

// Each measurement runs in a child process that starts from the state the
// parent has before any replay, so no pass inherits another one's free space.
bool peaksInChild(const SharedTrace& trace, const Allocator& allocator, Peaks* out) {
  auto* result = static_cast<Peaks*>(mapShared(sizeof(Peaks)));
  if (!result) return false;
  pid_t child = fork();
  if (child == 0) {
    *result = peaksOf(trace, allocator);
    _exit(0);
  }
  int status = 0;
  bool ok = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  *out = *result;
  munmap(result, sizeof(Peaks));
  return ok;
}

bool startHeap(uint32_t size) {
  if (memoryManagerStart() != 0 || devicesStart(SW_CONFIG) != 0) return false;
  std::string settings = "[RUQ]\nMemSize = " + std::to_string(size) + "\n";
  ConfigFile* file = configFileOpenMemory(settings.data(), uint32_t(settings.size()));
  if (!file || configParseStream(file, "WEBOS", "Phone", 1000, "bench") != 0) return false;
  configFileClose(file);
  return devicesStart(SW_MEMORY) == 0 && memory.heaps[0].general;
}

const Allocator allocators[] = {
    {"ruqMallocBase", heapAllocate, heapRelease, heapResize, heapFootprint},
    {"malloc", platformAllocate, platformRelease, platformResize, platformFootprint},
};

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
  const int frames = quick ? 300 : 6000;
  const int rounds = quick ? 1 : 5;
  // The first trace is timed; the peaks of all are shown.
  const uint32_t seeds[] = {2024, 1, 2};
  const int traces = quick ? 1 : 3;
  if (!startHeap(64u << 20)) {
    fprintf(stderr, "memory_trace: the application heap could not be created\n");
    return 1;
  }
  SharedTrace shared[3];
  for (int t = 0; t < traces; t++) {
    if (!buildTrace(frames, seeds[t], &shared[t])) {
      fprintf(stderr, "memory_trace: the trace could not be built\n");
      return 1;
    }
  }

  Peaks peaks[3][2];
  for (int i = 0; i < 2; i++) {
    for (int t = 0; t < traces; t++) {
      if (!peaksInChild(shared[t], allocators[i], &peaks[t][i])) {
        fprintf(stderr, "memory_trace: a measuring replay failed\n");
        return 1;
      }
    }
  }

  double best[2] = {1e30, 1e30};
  bool ok = true;
  // Alternate the two so that neither gets a warmer machine.
  for (int round = 0; round < rounds && ok; round++) {
    for (int i = 0; i < 2 && ok; i++) best[i] = std::min(best[i], replay(shared[0], allocators[i], &ok));
  }
  if (!ok) {
    fprintf(stderr, "memory_trace: a replay lost a block\n");
    return 1;
  }

  size_t count = shared[0].count;
  printf("trace: %zu operations, %u slots, best of %d rounds\n", count, shared[0].slots, rounds);
#if PLATFORM_IS_SANITIZER
  printf("(the process allocator here is the address checker's, and the heap runs with its checks)\n");
#endif
  for (int i = 0; i < 2; i++)
    printf("%-14s %9.3f ms %10.0f ops/s\n", allocators[i].name, best[i] * 1e3, double(count) / best[i]);
  printf("throughput ratio ruqMallocBase / malloc: %.2f\n", best[1] / best[0]);
  for (int t = 0; t < traces; t++) {
    printf("peak, trace seed %-5u live %6zu KiB  ruqMallocBase %6zu KiB  malloc %6zu KiB  ratio %.2f\n",
           seeds[t], peaks[t][0].live / 1024, peaks[t][0].held / 1024, peaks[t][1].held / 1024,
           double(peaks[t][0].held) / double(peaks[t][1].held));
  }
  devicesStop(DEVICES_ALL);
  memoryManagerStop();
  return 0;
}
