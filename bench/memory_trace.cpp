// A game-like allocation trace replayed through the application's heap
// (ruqMallocBase / ruqFreeBase / ruqReallocBase), through the process
// allocator (glibc's malloc / free / realloc) and through the allocators a
// game could bring instead, jemalloc and mimalloc, all in the same run:
// throughput and the peak memory each one needed.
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
//   memory_trace [--quick] [--require-peers] [--profile NAME]
//
// --profile replays the first trace once through the one allocator named
// (heap, glibc, jemalloc, mimalloc, or none for the baseline) and nothing
// else: the run to count jumps in, under qemu-arm -d exec; the lookups one
// allocator adds per operation are its count minus the baseline's, divided
// by the operations shown.
//
// jemalloc (libjemalloc.so.2) and mimalloc (libmimalloc.so.2) are loaded
// with dlopen, each beside the other and glibc's; jemalloc keeps its thread
// state in the static TLS block, which only has room for it when the loader
// is asked for more at start:
//   GLIBC_TUNABLES=glibc.rtld.optional_static_tls=16384
// An allocator that cannot be loaded is left out, with the reason shown
// (with --require-peers the run fails instead).
//
// The arm build is the one that counts (under qemu-arm:
//   GLIBC_TUNABLES=glibc.rtld.optional_static_tls=16384
//   qemu-arm -L SYSROOT build/arm/bench/memory_trace
// with the variable exported). In the native preset
// the process allocator is the address checker's; for plain native figures
// configure a build without the checkers, for example
//   cmake -S . -B /tmp/zv-plain -G Ninja -DCMAKE_BUILD_TYPE=Release
//     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//   cmake --build /tmp/zv-plain --target memory_trace
#include <dlfcn.h>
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
  // The footprint is read after every allocation of a block of at least
  // 4 KiB and after every `stride`-th operation: jemalloc's figure needs a
  // refresh of all its arenas' statistics, too slow to run after each one.
  uint32_t stride;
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

// The functions of an allocator loaded from its library.
struct Loaded {
  void* (*allocate)(size_t);
  void (*release)(void*);
  void* (*resize)(void*, size_t);
};
Loaded jemalloc;
Loaded mimalloc;
int (*jemallocControl)(const char*, void*, size_t*, void*, size_t);
void (*mimallocInfo)(size_t*, size_t*, size_t*, size_t*, size_t*, size_t*, size_t*, size_t*);

void* jemallocAllocate(uint32_t size) { return jemalloc.allocate(size); }
void jemallocRelease(void* pointer) { jemalloc.release(pointer); }
void* jemallocResize(void* pointer, uint32_t size) { return jemalloc.resize(pointer, size); }
// The pages jemalloc holds resident (its own statistic, refreshed first):
// mallinfo does not see it.
size_t jemallocFootprint() {
  uint64_t epoch = 1;
  jemallocControl("epoch", nullptr, nullptr, &epoch, sizeof epoch);
  size_t resident = 0;
  size_t length = sizeof resident;
  return jemallocControl("stats.resident", &resident, &length, nullptr, 0) == 0 ? resident : 0;
}

void* mimallocAllocate(uint32_t size) { return mimalloc.allocate(size); }
void mimallocRelease(void* pointer) { mimalloc.release(pointer); }
void* mimallocResize(void* pointer, uint32_t size) { return mimalloc.resize(pointer, size); }
// The memory mimalloc has committed (its own statistic): under qemu the
// resident figures of the process are the emulator's.
size_t mimallocFootprint() {
  size_t elapsed, user, system, rss, peakRss, commit, peakCommit, faults;
  mimallocInfo(&elapsed, &user, &system, &rss, &peakRss, &commit, &peakCommit, &faults);
  return commit;
}

// Loads a peer's library and looks up its functions; on failure shows why
// and what to do, and the peer is left out of the run.
bool loadPeer(const char* library, const char* package, const char* names[4], Loaded* out, void** extra) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    fprintf(stderr, "memory_trace: %s could not be loaded (%s): ", library, reason ? reason : "unknown");
    if (reason && strstr(reason, "static TLS"))
      fprintf(stderr, "run with GLIBC_TUNABLES=glibc.rtld.optional_static_tls=16384 in the environment\n");
    else
      fprintf(stderr, "install %s (scripts/setup puts it into the armel sysroot); left out\n", package);
    return false;
  }
  void* symbols[4];
  for (int i = 0; i < 4; i++) {
    symbols[i] = dlsym(handle, names[i]);
    if (!symbols[i]) {
      fprintf(stderr, "memory_trace: %s has no %s; left out\n", library, names[i]);
      return false;
    }
  }
  out->allocate = reinterpret_cast<void* (*)(size_t)>(symbols[0]);
  out->release = reinterpret_cast<void (*)(void*)>(symbols[1]);
  out->resize = reinterpret_cast<void* (*)(void*, size_t)>(symbols[2]);
  *extra = symbols[3];
  return true;
}

double now() {
  timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// Every byte of a block is written with its slot's pattern (a word of the
// slot's own, its low byte for a tail), so that each allocator commits every
// page it hands out and pays for it in the replay, and blocks that overlap
// show when the bytes of one are checked.
uint32_t slotPattern(uint32_t slot) { return slot * 0x9E3779B1u + 1; }

void fillBlock(void* block, uint32_t from, uint32_t size, uint32_t slot) {
  uint8_t* bytes = static_cast<uint8_t*>(block);
  const uint32_t pattern = slotPattern(slot);
  uint32_t k = from;
  for (; k < size && (k & 3); k++) bytes[k] = uint8_t(pattern >> (8 * (k & 3)));
  for (; k + 4 <= size; k += 4) memcpy(bytes + k, &pattern, 4);
  for (; k < size; k++) bytes[k] = uint8_t(pattern >> (8 * (k & 3)));
}

// Whether the first `size` bytes still hold the slot's pattern.
bool blockIntact(const void* block, uint32_t size, uint32_t slot) {
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  const uint32_t pattern = slotPattern(slot);
  uint32_t k = 0;
  for (; k + 4 <= size; k += 4) {
    uint32_t word;
    memcpy(&word, bytes + k, 4);
    if (word != pattern) return false;
  }
  for (; k < size; k++)
    if (bytes[k] != uint8_t(pattern >> (8 * (k & 3)))) return false;
  return true;
}

// Replays the trace, writing every byte of each block and checking every
// byte a release or resize finds (a resize keeps the bytes both sizes hold),
// so a lost or overlapping block shows.
double replay(const SharedTrace& trace, const Allocator& allocator, bool* ok) {
  void** pointers = trace.pointers;
  uint32_t* sizes = trace.sizes;
  memset(sizes, 0, trace.slots * sizeof(uint32_t));
  double start = now();
  for (size_t i = 0; i < trace.count; i++) {
    const Op& op = trace.ops[i];
    switch (op.kind) {
      case ALLOCATE: {
        void* block = allocator.allocate(op.size);
        if (!block) {
          *ok = false;
          return 0;
        }
        fillBlock(block, 0, op.size, op.slot);
        pointers[op.slot] = block;
        sizes[op.slot] = op.size;
        break;
      }
      case RELEASE: {
        void* block = pointers[op.slot];
        if (!blockIntact(block, sizes[op.slot], op.slot)) *ok = false;
        allocator.release(block);
        sizes[op.slot] = 0;
        break;
      }
      case RESIZE: {
        void* block = allocator.resize(pointers[op.slot], op.size);
        const uint32_t kept = std::min(sizes[op.slot], op.size);
        if (!block || !blockIntact(block, kept, op.slot)) {
          *ok = false;
          return 0;
        }
        fillBlock(block, kept, op.size, op.slot);
        pointers[op.slot] = block;
        sizes[op.slot] = op.size;
        break;
      }
    }
  }
  return now() - start;
}

struct Peaks {
  size_t live;  // the most bytes the trace holds at once
  size_t held;  // the most the allocator held beyond what it held before
  size_t resident;  // the most pages resident beyond those before, in bytes
};

// Pages of this process resident now, in bytes (/proc/self/statm).
size_t residentBytes() {
  FILE* file = fopen("/proc/self/statm", "r");
  unsigned long total = 0, resident = 0;
  bool read = file && fscanf(file, "%lu %lu", &total, &resident) == 2;
  if (file) fclose(file);
  return read ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// The same replay, untimed, following the footprint after every operation.
Peaks peaksOf(const SharedTrace& trace, const Allocator& allocator) {
  memset(trace.sizes, 0, trace.slots * sizeof(uint32_t));
  size_t before = allocator.footprint();
  const size_t residentBefore = residentBytes();
  Peaks peaks = {0, before, residentBefore};
  size_t live = 0;
  for (size_t i = 0; i < trace.count; i++) {
    const Op& op = trace.ops[i];
    switch (op.kind) {
      case ALLOCATE:
        trace.pointers[op.slot] = allocator.allocate(op.size);
        if (trace.pointers[op.slot]) fillBlock(trace.pointers[op.slot], 0, op.size, op.slot);
        break;
      case RELEASE:
        allocator.release(trace.pointers[op.slot]);
        break;
      case RESIZE:
        trace.pointers[op.slot] = allocator.resize(trace.pointers[op.slot], op.size);
        if (trace.pointers[op.slot])
          fillBlock(trace.pointers[op.slot], std::min(trace.sizes[op.slot], op.size), op.size, op.slot);
        break;
    }
    live -= trace.sizes[op.slot];
    trace.sizes[op.slot] = op.kind == RELEASE ? 0 : op.size;
    live += trace.sizes[op.slot];
    peaks.live = std::max(peaks.live, live);
    if ((op.kind != RELEASE && op.size >= 4096) || i % allocator.stride == 0) {
      peaks.held = std::max(peaks.held, allocator.footprint());
      // Committed pages, which no allocator's own figure can leave out.
      if (i % 64 == 0 || op.size >= 4096) peaks.resident = std::max(peaks.resident, residentBytes());
    }
  }
  peaks.held -= before;
  peaks.resident -= residentBefore;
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

constexpr int ALLOCATORS = 4;
const Allocator allocators[ALLOCATORS] = {
    {"ruqMallocBase", heapAllocate, heapRelease, heapResize, heapFootprint, 1},
    {"glibc malloc", platformAllocate, platformRelease, platformResize, platformFootprint, 1},
    {"jemalloc", jemallocAllocate, jemallocRelease, jemallocResize, jemallocFootprint, 16},
    {"mimalloc", mimallocAllocate, mimallocRelease, mimallocResize, mimallocFootprint, 1},
};
constexpr int HEAP = 0, GLIBC = 1, JEMALLOC = 2, MIMALLOC = 3;

// The peers that could be loaded; the heap and glibc's are always there.
void loadPeers(bool present[ALLOCATORS]) {
  present[HEAP] = present[GLIBC] = true;
  present[JEMALLOC] = present[MIMALLOC] = false;
  const char* jemallocNames[4] = {"malloc", "free", "realloc", "mallctl"};
  void* extra = nullptr;
  if (loadPeer("libjemalloc.so.2", "libjemalloc2", jemallocNames, &jemalloc, &extra)) {
    jemallocControl = reinterpret_cast<decltype(jemallocControl)>(extra);
    present[JEMALLOC] = true;
  }
  const char* mimallocNames[4] = {"mi_malloc", "mi_free", "mi_realloc", "mi_process_info"};
  if (loadPeer("libmimalloc.so.2", "libmimalloc2.0", mimallocNames, &mimalloc, &extra)) {
    mimallocInfo = reinterpret_cast<decltype(mimallocInfo)>(extra);
    present[MIMALLOC] = true;
  }
}

// One untimed replay through one allocator, for counting.
int profileOne(const SharedTrace& trace, const bool present[ALLOCATORS], const char* name) {
  const char* names[ALLOCATORS] = {"heap", "glibc", "jemalloc", "mimalloc"};
  bool ok = true;
  for (int i = 0; i < ALLOCATORS; i++) {
    if (strcmp(name, names[i]) != 0) continue;
    if (!present[i]) return 1;
    replay(trace, allocators[i], &ok);
    printf("profile: %zu operations through %s%s\n", trace.count, allocators[i].name, ok ? "" : ", a block lost");
    return ok ? 0 : 1;
  }
  if (strcmp(name, "none") != 0) {
    fprintf(stderr, "memory_trace: --profile takes heap, glibc, jemalloc, mimalloc or none, not %s\n", name);
    return 2;
  }
  printf("profile: %zu operations, none replayed\n", trace.count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  bool requirePeers = false;
  const char* profile = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
      profile = argv[++i];
    } else if (strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (strcmp(argv[i], "--require-peers") == 0) {
      requirePeers = true;
    } else {
      fprintf(stderr,
              "memory_trace: unknown option %s (usage: memory_trace [--quick] [--require-peers] [--profile "
              "heap|glibc|jemalloc|mimalloc|none])\n",
              argv[i]);
      return 2;
    }
  }
  const int frames = quick ? 300 : 6000;
  const int rounds = quick ? 1 : 5;
  // The first trace is timed; the peaks of all are shown.
  const uint32_t seeds[] = {2024, 1, 2};
  const int traces = quick ? 1 : 3;
  if (!startHeap(64u << 20)) {
    fprintf(stderr, "memory_trace: the application heap could not be created\n");
    return 1;
  }
  // The peers are loaded before any trace is built or replayed, so that
  // every child starts from the same state.
  bool present[ALLOCATORS];
  loadPeers(present);
  if (requirePeers && !(present[JEMALLOC] && present[MIMALLOC])) return 1;
  SharedTrace shared[3];
  for (int t = 0; t < traces; t++) {
    if (!buildTrace(frames, seeds[t], &shared[t])) {
      fprintf(stderr, "memory_trace: the trace could not be built\n");
      return 1;
    }
  }

  if (profile) return profileOne(shared[0], present, profile);

  Peaks peaks[3][ALLOCATORS] = {};
  for (int i = 0; i < ALLOCATORS; i++) {
    for (int t = 0; t < traces && present[i]; t++) {
      if (!peaksInChild(shared[t], allocators[i], &peaks[t][i])) {
        fprintf(stderr, "memory_trace: a measuring replay of %s failed\n", allocators[i].name);
        return 1;
      }
    }
  }

  double best[ALLOCATORS];
  for (double& time : best) time = 1e30;
  bool ok = true;
  // Alternate them so that none gets a warmer machine.
  for (int round = 0; round < rounds && ok; round++) {
    for (int i = 0; i < ALLOCATORS && ok; i++)
      if (present[i]) best[i] = std::min(best[i], replay(shared[0], allocators[i], &ok));
  }
  if (!ok) {
    fprintf(stderr, "memory_trace: a replay lost a block or handed out overlapping ones\n");
    return 1;
  }

  size_t count = shared[0].count;
  printf("trace: %zu operations, %u slots, best of %d rounds\n", count, shared[0].slots, rounds);
#if PLATFORM_IS_SANITIZER
  printf("(the process allocator here is the address checker's, and the heap runs with its checks)\n");
#endif
  printf("%-14s %10s %12s %14s\n", "", "time", "ops/s", "heap's speed-up");
  for (int i = 0; i < ALLOCATORS; i++) {
    if (!present[i]) continue;
    printf("%-14s %7.1f ms %12.0f %10.2f\n", allocators[i].name, best[i] * 1e3, double(count) / best[i],
           best[i] / best[HEAP]);
  }
  printf("peak held, KiB  %8s", "live");
  for (int i = 0; i < ALLOCATORS; i++)
    if (present[i]) printf(" %14s", allocators[i].name);
  printf("\n");
  for (int t = 0; t < traces; t++) {
    printf("trace seed %-5u %8zu", seeds[t], peaks[t][HEAP].live / 1024);
    for (int i = 0; i < ALLOCATORS; i++)
      if (present[i]) printf(" %14zu", peaks[t][i].held / 1024);
    printf("\n");
  }
  printf("peak committed, KiB (resident pages above those at the start, every byte written; the heap's\n"
         "region, MemSize = 64 MiB here, is zero-filled and so committed whole when the heap is made,\n"
         "before the count starts)\n");
  for (int t = 0; t < traces; t++) {
    printf("trace seed %-5u %8s", seeds[t], "");
    for (int i = 0; i < ALLOCATORS; i++)
      if (present[i]) printf(" %14zu", peaks[t][i].resident / 1024);
    printf("\n");
  }
  // The goal: at least mimalloc's throughput, with a peak no higher than
  // glibc's on every trace.
  bool peakGoal = true;
  for (int t = 0; t < traces; t++) peakGoal = peakGoal && peaks[t][HEAP].held <= peaks[t][GLIBC].held;
  if (present[MIMALLOC])
    printf("goal: throughput %.2f x mimalloc's (at least 1.00), peak %s glibc's on every trace\n",
           best[MIMALLOC] / best[HEAP], peakGoal ? "no higher than" : "ABOVE");
  devicesStop(DEVICES_ALL);
  memoryManagerStop();
  return 0;
}
