#include <gtest/gtest.h>

#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "diag/message.h"
#include "memory/internal.h"
#include "memory/memory.h"
#include "memory/memory_state.h"

// Allocations meant to fail must come back null under the address checker
// too, rather than end the test program; and as on the 32-bit target, no
// single allocation reaches 3 GB.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=3072";
}

namespace {

#define UNCHECKED __attribute__((no_sanitize("address")))

std::vector<std::string> messages;
int capture(const char* text, int) {
  messages.push_back(text);
  return ANSWER_CONTINUE;
}

class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(memoryManagerStart(), 0);
    messages.clear();
    errorSetPresenter(capture);
    memoryInsufficientClear();
  }
  void TearDown() override {
    errorSetPresenter(nullptr);
    memoryInsufficientClear();
  }
};

// ---- The internal heap ----

TEST_F(Manager, InternalBlocksAreZeroedAndComeFromTheInternalHeap) {
  std::vector<uint8_t*> blocks;
  for (size_t size : {1u, 24u, 100u, 5000u, 40000u, 3u}) {
    auto* block = static_cast<uint8_t*>(internalMalloc(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    for (size_t i = 0; i < size; i++) ASSERT_EQ(block[i], 0) << size;
    // 40000 bytes do not fit the 10240-byte region: an extension block.
    EXPECT_TRUE(heapOwns(memory.internalHeap, block)) << size;
    memset(block, 0x5A, size);
    blocks.push_back(block);
  }
  for (uint8_t* block : blocks) internalFree(block);
  // Freed and taken again: zeroed again.
  auto* again = static_cast<uint8_t*>(internalMalloc(100));
  for (int i = 0; i < 100; i++) ASSERT_EQ(again[i], 0);
  internalFree(again);
  internalFree(nullptr);
}

TEST_F(Manager, ForeignPointersGoToTheProcessAllocator) {
  // Freed through the process allocator: the address checker would report
  // a bad free if it went into the internal heap instead.
  void* foreign = malloc(64);
  internalFree(foreign);
  void* other = malloc(64);
  EXPECT_EQ(internalRealloc(other, 128), nullptr);
  free(other);
}

TEST_F(Manager, InternalReallocKeepsTheContents) {
  auto* block = static_cast<uint8_t*>(internalRealloc(nullptr, 40));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 40; i++) block[i] = uint8_t(i + 1);
  auto* grown = static_cast<uint8_t*>(internalRealloc(block, 60000));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 40; i++) ASSERT_EQ(grown[i], uint8_t(i + 1));
  EXPECT_TRUE(heapOwns(memory.internalHeap, grown));
  internalFree(grown);
}

TEST_F(Manager, InternalFailureIsShown) {
  EXPECT_EQ(internalMalloc(0xFFFFFFF0u), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Internal out of memory in ruq loader heap [alloc size = "), std::string::npos);
  EXPECT_NE(messages[0].find("[total=10240]"), std::string::npos);
}

// A message shown while the internal heap grows may use the heap itself (a
// message box's records, the application's hook): it is shown once the
// heap's mutex is released, so those blocks come from the heap and go back
// to it, never to the process allocator.
void* keptBlock;
std::vector<bool> presenterGotBlocks;
int allocatingPresenter(const char* text, int) {
  messages.push_back(text);
  // A report raised from in here must not start another round.
  static int depth = 0;
  if (depth++ == 0) {
    void* record = internalMalloc(24);
    presenterGotBlocks.push_back(record != nullptr);
    internalFree(record);
    internalFree(keptBlock);
    keptBlock = nullptr;
  }
  depth--;
  return ANSWER_CONTINUE;
}

TEST_F(Manager, MessagesWhileGrowingUseTheHeapSafely) {
  auto* kept = static_cast<uint8_t*>(internalMalloc(40));
  ASSERT_NE(kept, nullptr);
  keptBlock = kept;
  presenterGotBlocks.clear();
  errorSetPresenter(allocatingPresenter);
  // Far beyond the region: an extension block the process cannot give.
  EXPECT_EQ(internalMalloc(0xE0000000u), nullptr);
  errorSetPresenter(capture);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("Out of memory in ruqMallocOS allocating ", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1].rfind("Internal out of memory in ruq loader heap [alloc size = ", 0), 0u) << messages[1];
  EXPECT_EQ(presenterGotBlocks, std::vector<bool>({true, true}));
  EXPECT_TRUE(memoryInsufficientPending());
  // The kept block went back to the internal heap: it is handed out again.
  void* again = internalMalloc(40);
  EXPECT_EQ(again, kept);
  internalFree(again);
}

// Callback queue entries are allocated and freed from the audio and network
// threads while the main thread works on the same heap.
TEST_F(Manager, InternalHeapIsSafeAcrossThreads) {
  auto work = [](int seed) {
    std::vector<uint8_t*> mine;
    for (int i = 0; i < 3000; i++) {
      size_t size = 8 + size_t((i * 37 + seed * 11) % 300);
      auto* block = static_cast<uint8_t*>(internalMalloc(size));
      ASSERT_NE(block, nullptr);
      memset(block, seed, size);
      mine.push_back(block);
      if (mine.size() > 20) {
        uint8_t* old = mine.front();
        mine.erase(mine.begin());
        ASSERT_EQ(old[0], uint8_t(seed));
        ASSERT_EQ(old[7], uint8_t(seed));
        if (i % 3 == 0)
          old = static_cast<uint8_t*>(internalRealloc(old, 200));
        internalFree(old);
      }
    }
    for (uint8_t* block : mine) internalFree(block);
  };
  std::vector<std::thread> threads;
  for (int seed = 1; seed <= 4; seed++) threads.emplace_back(work, seed);
  for (auto& thread : threads) thread.join();
  HeapStats stats = heapStats(memory.internalHeap);
  EXPECT_EQ(stats.usedBytes + stats.freeBytes, stats.claimedBytes);
}

TEST(ManagerLifecycle, StopReleasesAndAStartBuildsAFreshHeap) {
  ASSERT_EQ(memoryManagerStart(), 0);
  void* block = internalMalloc(50000);
  ASSERT_NE(block, nullptr);
  memoryManagerStop();
  EXPECT_EQ(memory.internalHeap, nullptr);
  // A second start is harmless; the first internal allocation starts it too.
  ASSERT_EQ(memoryManagerStart(), 0);
  ASSERT_EQ(memoryManagerStart(), 0);
  memoryManagerStop();
  void* fresh = internalMalloc(16);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(memory.internalHeap, nullptr);
  EXPECT_EQ(heapStats(memory.internalHeap).claimedBytes, INTERNAL_REGION_SIZE);
  internalFree(fresh);
}

// ---- The process allocator ----

TEST_F(Manager, ProcessAllocationFailuresSetTheMarkAndReport) {
  const size_t huge = SIZE_MAX - 4096;
  EXPECT_EQ(ruqMallocOS(huge, 0), nullptr);
  EXPECT_TRUE(memoryInsufficientPending());
  EXPECT_TRUE(messages.empty());
  memoryInsufficientClear();

  EXPECT_EQ(ruqMallocOS(huge, 1), nullptr);
  void* block = ruqMallocOS(100, 1);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ruqReallocOS(block, huge, 1), nullptr);
  EXPECT_EQ(ruqMallocOSGuarded(huge, "Big", 1), nullptr);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Out of memory in ruqMallocOS allocating -4097 bytes");
  EXPECT_EQ(messages[1], "Out of memory in ruqReallocOS allocating -4097 bytes");
  EXPECT_EQ(messages[2], "Out of memory in ruqMallocOSGuarded allocating -4097 bytes");
  EXPECT_TRUE(memoryInsufficientPending());
  EXPECT_EQ(guardedBlockFind(nullptr), nullptr);
  block = ruqReallocOS(block, 200, 1);
  ASSERT_NE(block, nullptr);
  free(block);
}

// ---- Guarded blocks ----

// Runs `probe` in a child process. The child reports through its exit
// status: 0 when the probe finished, 42 when it faulted at `expected`, 43
// when it faulted elsewhere.
const volatile void* expectedFault;
void onFault(int, siginfo_t* info, void*) { _exit(info->si_addr == expectedFault ? 42 : 43); }

template <typename Probe>
int inChild(const void* expected, Probe probe) {
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    expectedFault = expected;
    struct sigaction action = {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    probe();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

UNCHECKED void touch(volatile uint8_t* address) { *address = uint8_t(*address + 1); }

// Reads and writes one byte in every page of [start, start + size).
UNCHECKED void touchPages(uint8_t* start, size_t size) {
  for (size_t offset = 0; offset < size; offset += MEMORY_PAGE_SIZE) touch(start + offset);
}

struct GuardedCase {
  size_t size;
  size_t dataPages;
};

TEST_F(Manager, GuardPagesFaultAndAreRestoredAfterFree) {
  const GuardedCase cases[] = {{1, 1}, {4096, 1}, {4097, 2}, {3 * 4096 + 5, 4}};
  for (const GuardedCase& c : cases) {
    auto* block = static_cast<uint8_t*>(ruqMallocOSGuarded(c.size, "Stack", 0));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % MEMORY_PAGE_SIZE, 0u);
    size_t dataBytes = c.dataPages * MEMORY_PAGE_SIZE;
    memset(block, 0x11, dataBytes);
    uint8_t* before = block - 1;
    uint8_t* after = block + dataBytes;
    EXPECT_EQ(inChild(before, [&] { touch(before); }), 42) << c.size;
    EXPECT_EQ(inChild(after, [&] { touch(after); }), 42) << c.size;
    EXPECT_EQ(inChild(nullptr, [&] { touchPages(block, dataBytes); }), 0) << c.size;

    // The crash report finds the block from any of its pages.
    for (const uint8_t* address : {before - 4095, before, block, after, after + 4095}) {
      const GuardedBlock* entry = guardedBlockFind(address);
      ASSERT_NE(entry, nullptr);
      EXPECT_STREQ(entry->tag, "Stack");
      EXPECT_EQ(entry->totalSize, dataBytes + 2 * MEMORY_PAGE_SIZE);
    }
    EXPECT_EQ(guardedBlockFind(after + 4096), nullptr);

    ruqFreeOSGuarded(block);
    EXPECT_EQ(guardedBlockFind(block), nullptr);
    // Every page of the old block, guard pages included, is accessible.
    EXPECT_EQ(inChild(nullptr, [&] { touchPages(before - 4095, dataBytes + 2 * MEMORY_PAGE_SIZE); }), 0)
        << c.size;
  }
  ruqFreeOSGuarded(nullptr);
}

TEST_F(Manager, BlocksBeyondTheTableAreStillRestored) {
  std::vector<void*> recorded;
  for (int i = 0; i < GUARDED_TABLE_SIZE; i++) {
    std::string tag = "heap" + std::to_string(i);
    recorded.push_back(ruqMallocOSGuarded(100, tag.c_str(), 0));
    ASSERT_NE(recorded.back(), nullptr);
  }
  EXPECT_STREQ(guardedBlockFind(recorded[5])->tag, "heap5");
  auto* unrecorded = static_cast<uint8_t*>(ruqMallocOSGuarded(100, "Surface", 0));
  auto* untagged = static_cast<uint8_t*>(ruqMallocOSGuarded(100, nullptr, 0));
  ASSERT_NE(unrecorded, nullptr);
  EXPECT_EQ(guardedBlockFind(unrecorded), nullptr);
  EXPECT_EQ(inChild(unrecorded - 1, [&] { touch(unrecorded - 1); }), 42);
  ruqFreeOSGuarded(unrecorded);
  ruqFreeOSGuarded(untagged);
  EXPECT_EQ(inChild(nullptr, [&] { touchPages(unrecorded - MEMORY_PAGE_SIZE, 3 * MEMORY_PAGE_SIZE); }), 0);
  EXPECT_EQ(inChild(nullptr, [&] { touchPages(untagged - MEMORY_PAGE_SIZE, 3 * MEMORY_PAGE_SIZE); }), 0);
  for (void* block : recorded) ruqFreeOSGuarded(block);
  EXPECT_EQ(guardedBlockFind(recorded[5]), nullptr);
}

// A block whose pages cannot all be made accessible again is not released:
// the process allocator would write into it. Here a pointer that is not the
// start of a page, and (where the system refuses protection for pages that
// are not mapped; the emulator does not) a block whose first page records a
// size reaching past the end of its mapping.
TEST_F(Manager, AGuardedFreeThatCannotRestoreAccessKeepsTheBlock) {
  struct Case {
    const char* what;
    size_t offset;  // of the block in the second of four mapped pages
    size_t recorded;
    const char* message;
  } cases[] = {
    {"not the start of a page", 16, 3 * MEMORY_PAGE_SIZE, "ruqFreeOSGuarded: the guard page before block "},
#if !defined(__arm__)
    {"a recorded size past the mapping", 0, 5 * MEMORY_PAGE_SIZE, "ruqFreeOSGuarded: the 20480 bytes of block "},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    auto* pages = static_cast<uint8_t*>(
        mmap(nullptr, 5 * MEMORY_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // The fifth page is a hole, so the size reaches no other mapping.
    ASSERT_EQ(munmap(pages + 4 * MEMORY_PAGE_SIZE, MEMORY_PAGE_SIZE), 0);
    uint8_t* block = pages + MEMORY_PAGE_SIZE + c.offset;
    memcpy(block - MEMORY_PAGE_SIZE, &c.recorded, sizeof c.recorded);
    block[0] = 7;
    ruqFreeOSGuarded(block);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("the block is not released"), std::string::npos) << messages[0];
    EXPECT_EQ(block[0], 7);
    munmap(pages, 4 * MEMORY_PAGE_SIZE);
  }
}

#if !defined(__arm__)
// Guard pages split the block's mapping; once the process holds as many
// mappings as the system allows, setting them fails, and the block must be
// refused rather than handed out unguarded. (Under the emulator the host's
// limit is shared with the emulator's own mappings, which it cannot lose.)
sigjmp_buf probeJump;
void onProbeFault(int) { siglongjmp(probeJump, 1); }

UNCHECKED bool readable(const volatile uint8_t* address) {
  struct sigaction action = {}, old;
  action.sa_handler = onProbeFault;
  sigaction(SIGSEGV, &action, &old);
  bool ok = false;
  if (sigsetjmp(probeJump, 1) == 0) {
    (void)*address;
    ok = true;
  }
  sigaction(SIGSEGV, &old, nullptr);
  return ok;
}

TEST_F(Manager, AGuardedBlockIsRefusedWhenItsGuardsCannotBeSet) {
  long limit = 0;
  if (FILE* file = fopen("/proc/sys/vm/max_map_count", "r")) {
    if (fscanf(file, "%ld", &limit) != 1) limit = 0;
    fclose(file);
  }
  if (limit <= 0 || limit > 4000000) GTEST_SKIP() << "mapping limit " << limit;
  enum { REFUSED = 10, GUARDED, UNGUARDED, NO_LIMIT };
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    // Blocks of this size taken and kept first, so the allocator has room
    // for the next one at hand and needs no new mapping for it.
    for (int i = 0; i < 8; i++) ruqMallocOSGuarded(1, nullptr, 0);
    size_t pages = size_t(limit) * 2 + 16;
    auto* reserve = static_cast<uint8_t*>(
        mmap(nullptr, pages * MEMORY_PAGE_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (reserve == MAP_FAILED) _exit(NO_LIMIT);
    // Every other page made readable: one more mapping each, up to the limit.
    size_t page = 0;
    while (page < pages && mprotect(reserve + page * MEMORY_PAGE_SIZE, MEMORY_PAGE_SIZE, PROT_READ) == 0) page += 2;
    if (page >= pages || errno != ENOMEM) _exit(NO_LIMIT);
    memoryInsufficientClear();
    auto* block = static_cast<uint8_t*>(ruqMallocOSGuarded(1, nullptr, 0));
    bool marked = memoryInsufficientPending();
    munmap(reserve, pages * MEMORY_PAGE_SIZE);
    if (!block) _exit(marked ? REFUSED : 0);
    _exit(readable(block - 1) ? UNGUARDED : GUARDED);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  int result = WEXITSTATUS(status);
  if (result == NO_LIMIT) GTEST_SKIP() << "the mapping limit could not be reached";
  EXPECT_NE(result, UNGUARDED) << "a block was handed out without its guard pages";
  EXPECT_TRUE(result == REFUSED || result == GUARDED) << result;
}
#endif

TEST_F(Manager, ProtectChangesPageAccess) {
  EXPECT_EQ(memoryProtect(nullptr, 4096, MEMORY_READ), 1);
  auto* block = static_cast<uint8_t*>(ruqMallocOSGuarded(2 * MEMORY_PAGE_SIZE, "Test", 0));
  EXPECT_EQ(memoryProtect(block, 0, MEMORY_READ), 1);
  // An address inside a page protects the whole page.
  ASSERT_EQ(memoryProtect(block + MEMORY_PAGE_SIZE + 100, 10, MEMORY_READ), 0);
  uint8_t* second = block + MEMORY_PAGE_SIZE;
  EXPECT_EQ(inChild(second, [&] { touch(second); }), 42);
  EXPECT_EQ(inChild(nullptr, [&] { touch(block); }), 0);
  ASSERT_EQ(memoryProtect(second, MEMORY_PAGE_SIZE, MEMORY_READ | MEMORY_WRITE), 0);
  EXPECT_EQ(inChild(nullptr, [&] { touch(second); }), 0);
  ruqFreeOSGuarded(block);
}

using CodeFunction = int (*)();

TEST_F(Manager, CodeBlocksRunCode) {
  auto* code = static_cast<uint8_t*>(codeAlloc(64));
  ASSERT_NE(code, nullptr);
  EXPECT_STREQ(guardedBlockFind(code)->tag, "Code");
#if defined(__arm__)
  const uint32_t program[] = {
      0xE3A0002A,  // mov r0, #42
      0xE12FFF1E,  // bx lr
  };
#elif defined(__x86_64__)
  const uint8_t program[] = {
      0xB8, 0x2A, 0x00, 0x00, 0x00,  // mov eax, 42
      0xC3,                          // ret
  };
#endif
  memcpy(code, program, sizeof program);
  __builtin___clear_cache(reinterpret_cast<char*>(code), reinterpret_cast<char*>(code + sizeof program));
  EXPECT_EQ(reinterpret_cast<CodeFunction>(code)(), 42);
  ruqFreeOSGuarded(code);
}

TEST_F(Manager, DebugHeapIsOneGuardedBlock) {
  EXPECT_EQ(debugHeapSize(), 1048576);
  auto* block = static_cast<uint8_t*>(debugHeapAllocate());
  ASSERT_NE(block, nullptr);
  const GuardedBlock* entry = guardedBlockFind(block);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->tag, "debugheap");
  EXPECT_EQ(entry->totalSize, 1048576u + 2 * MEMORY_PAGE_SIZE);
  block[1048575] = 1;
  ruqFreeOSGuarded(block);
}

}  // namespace
