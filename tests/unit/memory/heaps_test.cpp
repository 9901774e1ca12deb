/*
 * Drives the Memory device through its public calls and checks return values, recorded error
 * codes, severities and message texts. The fixture starts the memory manager, then the error and
 * config devices, and the Memory device last, while a presenter collects messages in a vector
 * shared by the tests. Tests that need other settings restart the device from an in-memory
 * settings text, because sizes and flags are taken up when it starts. Public calls act on the
 * current heap, so a test selects a heap first and then allocates or reads figures. The heap table
 * is also read directly where the public calls cannot show a state, and the last test parses flag
 * words without the device.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <ruq/errors.h>
#include <ruq/memory.h>

#include "config/config.h"
#include "core/device.h"
#include "core/error.h"
#include "core/fibre.h"
#include "core/thunk.h"
#include "diag/message.h"
#include "memory/internal.h"
#include "memory/memory.h"
#include "memory/memory_state.h"

namespace {

// Shared by the whole file. The fixture and restartWith empty it just before the Memory device
// starts, so anything reported during that start is still counted by the test body.
std::vector<std::string> messages;
// Storing the text as a std::string copies it, so a test can compare it after the reporting call
// has returned and its buffer is gone.
int capture(const char* text, int) {
  messages.push_back(text);
  return ANSWER_CONTINUE;
}

// A search that may start only at position 0 either matches there or fails at once, so the prefix
// appearing later in the text does not count.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The Memory device started with the module's settings, while the
// application runs (so error codes are recorded).
class MemoryDevice : public ::testing::Test {
 protected:
  // The order matters: the presenter is in place before the Memory device starts, so startup
  // reports are captured, and the config device is up before the heaps are sized. A failed ASSERT
  // here makes the framework skip the test body.
  void SetUp() override {
    ASSERT_EQ(memoryManagerStart(), 0);
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CONFIG), 0);
    errorEnableForApp();
    errorSetPresenter(capture);
    messages.clear();
    ASSERT_EQ(devicesStart(SW_MEMORY), 0);
  }
  // The presenter goes first, so nothing reported while the devices stop reaches the capture list.
  void TearDown() override {
    errorSetPresenter(nullptr);
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
  }
  // The next module, with these settings: 0 when the Memory device started.
  static int restartWith(const std::string& settings) {
    // Config is stopped along with Memory so that no key of an earlier text survives. The size
    // table depends on it: its third text sets MemSize6, and the fourth expects heap 6 to be
    // missing again.
    devicesStop(SW_MEMORY | SW_CONFIG);
    if (devicesStart(SW_CONFIG) != 0) return -1;
    ConfigFile* file = configFileOpenMemory(settings.data(), uint32_t(settings.size()));
    if (!file || configParseStream(file, "WEBOS", "Phone", 1000, "test") != 0) return -1;
    configFileClose(file);
    // Cleared after parsing and before the start, so the messages a test counts come from the
    // Memory device and not from reading the settings.
    messages.clear();
    return devicesStart(SW_MEMORY);
  }
  // Properties can only be read for the current heap, so this switches to the wanted heap and
  // back. The caller's selection is unchanged afterwards, and a test may call it between its own
  // allocations.
  static int32_t property(int32_t heap, int32_t which) {
    int32_t current = ruqMemoryGetInt(RUQ_MEMORY_CURRENT_HEAP);
    ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, heap);
    int32_t value = ruqMemoryGetInt(which);
    ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, current);
    return value;
  }
};

TEST_F(MemoryDevice, WithoutSettingsHeapZeroAndSevenExist) {
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_CURRENT_HEAP), 0);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_SIZE), 3145728);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), 3145728);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_USED), 0);
  // One request can never take the whole heap: the top must keep a smallest chunk, and the block
  // needs 4 bytes of overhead. FREE does not subtract either, which is why the two figures differ
  // on an empty heap.
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_LARGEST_FREE), int32_t(3145728 - HEAP_MIN_CHUNK - 4));
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FLAGS), 0);
  EXPECT_NE(ruqMemoryHeapAddress(0), nullptr);
  for (int heap = 1; heap <= 6; heap++) {
    EXPECT_EQ(ruqMemoryHeapAddress(heap), nullptr) << heap;
    EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_HEAP_STATE) << heap;
  }
  ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 7), 0);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_SIZE), 5120);
  EXPECT_NE(ruqMemoryHeapAddress(7), nullptr);
  EXPECT_EQ(memoryHeapTotal(), 3145728u + 5120u);
  // The heaps' blocks are guarded and named for the crash report.
  EXPECT_STREQ(guardedBlockFind(ruqMemoryHeapAddress(7))->tag, "heap7");
}

// Sizes come from "MemSize" followed by the heap number, [RUQ] before
// [CORE], rounded up to a multiple of 4; heap 0 falls back on "MemSize".
TEST_F(MemoryDevice, SizesComeFromTheSettings) {
  // In the first text heap 2 has 1001 in [RUQ] and 4000 in [CORE]; [RUQ] wins and 1001 becomes
  // 1004. In the third, zero for heap 0 and -5 for heap 7 fall back on the defaults 3145728 and
  // 5120, and 2047 becomes 2048. In the fourth, zero for heap 1 means the heap is not created,
  // since only heaps 0 and 7 have a default.
  struct Case {
    const char* settings;
    int32_t sizes[8];  // -1: not created
  } cases[] = {
      {"[RUQ]\nMemSize = 65536\nMemSize2 = 1001\n[CORE]\nMemSize2 = 4000\nMemSize3 = 8192\n",
       {65536, -1, 1004, 8192, -1, -1, -1, 5120}},
      {"[CORE]\nMemSize = 65536\n[RUQ]\nMemSize0 = 32768\nMemSize7 = 9000\n",
       {32768, -1, -1, -1, -1, -1, -1, 9000}},
      {"[RUQ]\nMemSize0 = 0\nMemSize7 = -5\nMemSize6 = 2047\n",
       {3145728, -1, -1, -1, -1, -1, 2048, 5120}},
      {"[RUQ]\nMemSize = 0\nMemSize1 = 0\n", {3145728, -1, -1, -1, -1, -1, -1, 5120}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(restartWith(c.settings), 0) << c.settings;
    uint32_t total = 0;
    for (int32_t heap = 0; heap < 8; heap++) {
      if (c.sizes[heap] < 0) {
        EXPECT_EQ(ruqMemoryHeapAddress(heap), nullptr) << c.settings << heap;
        continue;
      }
      EXPECT_NE(ruqMemoryHeapAddress(heap), nullptr) << c.settings << heap;
      EXPECT_EQ(property(heap, RUQ_MEMORY_SIZE), c.sizes[heap]) << c.settings << heap;
      // A general heap manages multiples of 8, while the configured size is only a multiple of 4.
      // Heap 2 with 1004 bytes therefore reports a size of 1004 but 1000 free.
      EXPECT_EQ(property(heap, RUQ_MEMORY_FREE), (c.sizes[heap] & ~7)) << c.settings << heap;
      total += uint32_t(c.sizes[heap]);
    }
    // The total adds up configured sizes, not the usable bytes: the first text gives 65536 + 1004
    // + 8192 + 5120 = 79852.
    EXPECT_EQ(memoryHeapTotal(), total) << c.settings;
    EXPECT_TRUE(messages.empty());
  }
}

TEST_F(MemoryDevice, FlagsComeFromTheSettings) {
  // Heap 2 has a size but is INACTIVE, so it gets its flags and no memory. The unknown word FAST
  // is reported and dropped without losing the valid word before it. Heap 3 shows that flags, like
  // sizes, are also looked up in [CORE].
  ASSERT_EQ(restartWith("[RUQ]\nMemSize1 = 4096\nMemFlags1 = USE_STACK_ALLOCATOR | NO_MSG_ON_FAIL\n"
                        "MemSize2 = 4096\nMemFlags2 = INACTIVE, FAST\n"
                        "[CORE]\nMemFlags3 = OS_DIRECT\n"),
            0);
  EXPECT_EQ(property(1, RUQ_MEMORY_FLAGS), RUQ_MEMORY_USE_STACK_ALLOCATOR | RUQ_MEMORY_NO_MSG_ON_FAIL);
  // A stack heap is held in the entry's stack field, and that pointer is also the address the
  // public call returns.
  EXPECT_EQ(memory.heaps[1].stack, ruqMemoryHeapAddress(1));
  EXPECT_EQ(property(2, RUQ_MEMORY_FLAGS), RUQ_MEMORY_INACTIVE);
  EXPECT_EQ(ruqMemoryHeapAddress(2), nullptr);
  EXPECT_EQ(property(3, RUQ_MEMORY_FLAGS), RUQ_MEMORY_OS_DIRECT);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Invalid flag FAST in MemFlags2 setting");

  // "MemNoMsgOnFail" silences every heap.
  ASSERT_EQ(restartWith("[RUQ]\nMemNoMsgOnFail = 1\nMemFlags2 = OS_DIRECT\n"), 0);
  for (int32_t heap = 0; heap < 8; heap++) EXPECT_TRUE(property(heap, RUQ_MEMORY_FLAGS) & RUQ_MEMORY_NO_MSG_ON_FAIL);
  // The global setting is added to a heap's own flags and does not replace them.
  EXPECT_EQ(property(2, RUQ_MEMORY_FLAGS), RUQ_MEMORY_OS_DIRECT | RUQ_MEMORY_NO_MSG_ON_FAIL);
  ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 7), 0);
  // 100000 bytes cannot fit in heap 7 with its default 5120, so the call fails for lack of room;
  // the error code must be recorded even though no message is shown.
  EXPECT_EQ(ruqMallocBase(100000), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);
  EXPECT_TRUE(messages.empty());
}

TEST_F(MemoryDevice, PropertiesAndArgumentsAreChecked) {
  struct Call {
    // A lambda without captures converts to a plain function pointer, so calls of different shapes
    // fit in one table. The address call is turned into 0 or 1 to share the int32_t result.
    int32_t (*run)();
    int32_t expected, error, severity;
  };
  // The last two rows share an error code but not a severity: creating heap 0, which exists, is a
  // failure, while destroying heap 3, which does not, is misuse.
  const Call calls[] = {
      {[] { return ruqMemoryGetInt(6); }, -1, ERR_PARAM, SEV_FAILURE},
      {[] { return ruqMemorySetInt(1, 0); }, 1, ERR_PARAM, SEV_FAILURE},
      {[] { return ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 8); }, 1, ERR_PARAM, SEV_MISUSE},
      {[] { return ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, -1); }, 1, ERR_PARAM, SEV_MISUSE},
      {[] { return ruqMemoryGetManager(nullptr); }, 1, ERR_PARAM, SEV_MISUSE},
      {[] { return int32_t(ruqMemoryHeapAddress(8) != nullptr); }, 0, ERR_PARAM, SEV_MISUSE},
      {[] { return ruqMemoryHeapCreate(8); }, 1, ERR_PARAM, SEV_MISUSE},
      {[] { return ruqMemoryHeapDestroy(8, 0); }, 1, ERR_PARAM, SEV_MISUSE},
      {[] { return ruqMemoryHeapCreate(0); }, 1, RUQ_MEMORY_ERR_HEAP_STATE, SEV_FAILURE},
      {[] { return ruqMemoryHeapDestroy(3, 0); }, 1, RUQ_MEMORY_ERR_HEAP_STATE, SEV_MISUSE},
  };
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; i++) {
    // The result is dropped on purpose: this discards a code left by the previous row, so the
    // check below sees only what this row's call recorded.
    ruqMemoryGetError();
    EXPECT_EQ(calls[i].run(), calls[i].expected) << "call " << i;
    EXPECT_EQ(errorSeverity(DEV_MEMORY), calls[i].severity) << "call " << i;
    EXPECT_EQ(ruqMemoryGetError(), calls[i].error) << "call " << i;
  }
  // The refused selections of 8 and -1 must not have changed the current heap.
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_CURRENT_HEAP), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(MemoryDevice, AllocationOnAMissingHeapIsRefused) {
  // Selecting a heap that does not exist is allowed. Only the allocation fails, and the two size
  // figures read as 0 and not as an error value.
  ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 3), 0);
  EXPECT_EQ(ruqMallocBase(100), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_HEAP_STATE);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), 0);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_LARGEST_FREE), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "ruqMallocBase [100 bytes] failed because heap 3 is not created");
  // Silenced heaps keep the error code but show nothing.
  memory.heaps[3].flags |= RUQ_MEMORY_NO_MSG_ON_FAIL;
  EXPECT_EQ(ruqMallocBase(100), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_HEAP_STATE);
  EXPECT_EQ(messages.size(), 1u);
}

// The message names the setting to raise: plain "MemSize" for heap 0.
TEST_F(MemoryDevice, AFullHeapNamesItsSetting) {
  struct Case {
    int32_t heap;
    int32_t request;
    const char* setting;
  } cases[] = {{0, 4000000, "MemSize (current value is 3145728)."},
               {1, 5000, "MemSize1 (current value is 4096)."},
               {7, 6000, "MemSize7 (current value is 5120)."}};
  ASSERT_EQ(restartWith("[RUQ]\nMemSize1 = 4096\n"), 0);
  for (const Case& c : cases) {
    messages.clear();
    ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, c.heap), 0);
    // Both figures are read before the failing call because the message quotes them. The heaps are
    // empty at this point, so heap 1 quotes 4096 bytes free for a request of 5000.
    int32_t freeBytes = ruqMemoryGetInt(RUQ_MEMORY_FREE);
    int32_t largest = ruqMemoryGetInt(RUQ_MEMORY_LARGEST_FREE);
    EXPECT_EQ(ruqMallocBase(c.request), nullptr);
    EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);
    ASSERT_EQ(messages.size(), 1u);
    std::string expected = "Heap " + std::to_string(c.heap) + " out of memory. Allocating " +
                           std::to_string(c.request) + " bytes but only " + std::to_string(freeBytes) +
                           " available (" + std::to_string(largest) +
                           " LFB). \nIncrease yve setting [ruq] " + c.setting;
    EXPECT_EQ(messages[0], expected);
  }
}

TEST_F(MemoryDevice, GeneralHeapAllocatesFreesAndResizes) {
  auto* block = static_cast<uint8_t*>(ruqMallocBase(1000));
  ASSERT_NE(block, nullptr);
  memset(block, 7, 1000);
  // USED counts whole chunks, not requested bytes: a request of 1000 occupies a chunk of 1008.
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_USED), int32_t(heapChunkSize(block)));
  auto* grown = static_cast<uint8_t*>(ruqReallocBase(block, 5000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[999], 7);
  // Resizing and freeing find the heap by address, whatever heap is current.
  ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 7), 0);
  void* small = ruqMallocBase(100);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 0), 0);
  // The request is larger than the whole heap of 3145728 bytes, so it fails wherever the block
  // lies. The old block must stay valid with its contents, which the read of byte 999 below
  // confirms before the block is freed.
  EXPECT_EQ(ruqReallocBase(grown, 4000000), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(startsWith(messages[0], "ruq ruqReallocBase failed on heap 0 allocating 4000000 bytes ("));
  EXPECT_EQ(grown[4999 - 4000], 7);
  ruqFreeBase(grown);
  // This block came from heap 7 while heap 0 is now current. The zero USED figures on both heaps
  // afterwards show that it went back to its owner.
  ruqFreeBase(small);
  ruqFreeBase(nullptr);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_USED), 0);
  ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 7), 0);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_USED), 0);
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(MemoryDevice, InvalidPointersAreReported) {
  int local = 0;
  // The address lies in no heap, and no OS_DIRECT heap is configured here, so the pointer is
  // reported and not passed to the process allocator.
  ruqFreeBase(&local);
  EXPECT_EQ(ruqReallocBase(&local, 10), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_INVALID_POINTER);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(startsWith(messages[0], "Invalid pointer "));
  EXPECT_NE(messages[0].find(" passed to ruqFreeBase"), std::string::npos);
  EXPECT_NE(messages[1].find(" passed to ruqReallocBase"), std::string::npos);
  // "MemNoMsgOnFail" silences the resize report too.
  memory.noMsgOnFail = 1;
  EXPECT_EQ(ruqReallocBase(&local, 10), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_INVALID_POINTER);
  EXPECT_EQ(messages.size(), 2u);
}

// A block handed back twice, or a pointer into the middle of one, is misuse:
// refused with nothing changed, on a general heap and on a stack heap alike.
TEST_F(MemoryDevice, BlocksHandedBackWronglyAreRefused) {
  ASSERT_EQ(restartWith("[RUQ]\nMemSize1 = 8192\nMemFlags1 = USE_STACK_ALLOCATOR\n"), 0);
  auto expectMisuse = [](const char* call) {
    EXPECT_EQ(errorSeverity(DEV_MEMORY), SEV_MISUSE) << call;
    EXPECT_EQ(ruqMemoryGetError(), ERR_PARAM) << call;
  };
  for (int32_t heap : {0, 1}) {
    SCOPED_TRACE(heap);
    ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, heap), 0);
    // Three blocks put the second between two others. On the stack heap the third one also keeps
    // the freed first block from being reclaimed, so a second free meets a header that is still
    // there.
    auto* first = static_cast<uint8_t*>(ruqMallocBase(40));
    auto* second = static_cast<uint8_t*>(ruqMallocBase(600));
    auto* third = static_cast<uint8_t*>(ruqMallocBase(40));
    ASSERT_TRUE(first && second && third);
    // Inside the second block, words that read as a stack-heap header: the
    // first block as the one before, 3000 bytes recorded.
    std::vector<uint8_t> contents(600, 0x11);
    // A stack-heap header is 8 bytes in front of its block, hence first - 8. With 4-byte pointers
    // the link is that address itself; otherwise it is the distance from the start of the heap.
    uint32_t link = sizeof(void*) == 4 ? uint32_t(uintptr_t(first - 8))
                                       : uint32_t((first - 8) - reinterpret_cast<uint8_t*>(memory.heaps[1].stack));
    // The size is stored one bit up, so 3000 is written as 6000 and the lowest bit stays clear.
    uint32_t recorded = 3000 << 1;
    // Offsets 8 to 15 lie directly in front of second + 16, where a header for that pointer would
    // be. A check that looked only at plausible header words would accept it, so the calls below
    // need a stricter one.
    memcpy(contents.data() + 8, &link, 4);
    memcpy(contents.data() + 12, &recorded, 4);
    memcpy(second, contents.data(), 600);
    ruqMemoryGetError();
    ruqFreeBase(first);
    EXPECT_EQ(ruqMemoryGetError(), 0);
    // Taken after the one valid free, as the baseline that the refused calls below must leave
    // unchanged.
    int32_t freeBytes = ruqMemoryGetInt(RUQ_MEMORY_FREE);
    int32_t largest = ruqMemoryGetInt(RUQ_MEMORY_LARGEST_FREE);

    ruqFreeBase(first);
    expectMisuse("a second ruqFreeBase");
    EXPECT_EQ(ruqReallocBase(first, 100), nullptr);
    expectMisuse("ruqReallocBase of a freed block");
    ruqFreeBase(second + 16);
    expectMisuse("ruqFreeBase inside a block");
    // Measured against the forged size of 3000, 3100 is a growth and the 8 further down is a
    // shrink, so both resize paths have to refuse the pointer.
    EXPECT_EQ(ruqReallocBase(second + 16, 3100), nullptr);
    expectMisuse("ruqReallocBase inside a block");
    EXPECT_EQ(ruqReallocBase(second + 16, 8), nullptr);
    expectMisuse("ruqReallocBase inside a block, smaller");
    EXPECT_EQ(memcmp(second, contents.data(), 600), 0);
    EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), freeBytes);
    EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_LARGEST_FREE), largest);

    // The block freed once is handed out once.
    auto* again = static_cast<uint8_t*>(ruqMallocBase(40));
    auto* another = static_cast<uint8_t*>(ruqMallocBase(40));
    ASSERT_TRUE(again && another);
    // If the second free had entered the block in a free list again, these two requests would be
    // given the same address.
    EXPECT_NE(again, another);
    for (uint8_t* block : {second, third, again, another}) ruqFreeBase(block);
    EXPECT_EQ(ruqMemoryGetError(), 0);
    EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_USED), 0);
  }
  EXPECT_TRUE(messages.empty());
}

// With an OS_DIRECT heap, blocks of no heap belong to the process allocator.
TEST_F(MemoryDevice, OsDirectHeapUsesTheProcessAllocator) {
  ASSERT_EQ(restartWith("[RUQ]\nMemFlags2 = OS_DIRECT\n"), 0);
  // Creation succeeds although the heap has no memory of its own, so its address stays null even
  // afterwards.
  ASSERT_EQ(ruqMemoryHeapCreate(2), 0);
  EXPECT_EQ(ruqMemoryHeapAddress(2), nullptr);
  ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 2), 0);
  auto* block = static_cast<uint8_t*>(ruqMallocBase(300));
  ASSERT_NE(block, nullptr);
  memset(block, 3, 300);
  block = static_cast<uint8_t*>(ruqReallocBase(block, 100000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[299], 3);
  ruqFreeBase(block);
  // A negative size fails in two layers and each reports: first the process allocation, then the
  // heap, which quotes 0 bytes available because it has no region.
  EXPECT_EQ(ruqMallocBase(-16), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Out of memory in ruqMallocOS allocating -16 bytes");
  EXPECT_TRUE(startsWith(messages[1], "Heap 2 out of memory. Allocating -16 bytes but only 0 available (0 LFB)."));
  EXPECT_TRUE(memoryInsufficientPending());
  // The failed process allocation left this notice pending; it is cleared here so that it does not
  // outlast the test.
  memoryInsufficientClear();
}

// Blocks one, two and three: freeing two reclaims nothing, freeing three
// then drops the top back to the end of block one.
TEST_F(MemoryDevice, StackHeapReclaimsFromTheTopDown) {
  ASSERT_EQ(restartWith("[RUQ]\nMemSize1 = 4096\nMemFlags1 = USE_STACK_ALLOCATOR\n"), 0);
  ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 1), 0);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), 4096);
  // A block needs an 8-byte header, so the largest request on the empty heap is 4088 bytes.
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_LARGEST_FREE), 4096 - 8);
  auto* one = static_cast<uint8_t*>(ruqMallocBase(10));
  auto* two = static_cast<uint8_t*>(ruqMallocBase(100));
  auto* three = static_cast<uint8_t*>(ruqMallocBase(200));
  ASSERT_TRUE(one && two && three);
  // Headers of 8 bytes, sizes rounded up to 4.
  EXPECT_EQ(two, one + 12 + 8);
  EXPECT_EQ(three, two + 100 + 8);
  // Block one costs 8 + 12 = 20 bytes, which leaves 4076. Blocks two and three cost 108 and 208
  // more, so 3760 bytes are free until three is released and 4076 again after that.
  const int32_t afterOne = 4096 - (8 + 12);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), afterOne - (8 + 100) - (8 + 200));
  ruqFreeBase(two);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), afterOne - (8 + 100) - (8 + 200));
  ruqFreeBase(two);  // a second free changes nothing
  ruqFreeBase(three);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), afterOne);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_USED), 8 + 12);

  // Resizing: shrinking keeps the block, the last block grows in place,
  // any other block moves with its contents.
  memset(one, 9, 10);
  EXPECT_EQ(ruqReallocBase(one, 4), one);
  // With two and three reclaimed, block one is the last block again and can grow where it is. The
  // free figure becomes 4096 - 48 = 4048.
  EXPECT_EQ(ruqReallocBase(one, 40), one);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), 4096 - (8 + 40));
  auto* four = static_cast<uint8_t*>(ruqMallocBase(16));
  // Block four now lies directly behind one, so one has to move to the top, 8 header bytes past
  // the end of four.
  auto* moved = static_cast<uint8_t*>(ruqReallocBase(one, 80));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved, four + 16 + 8);
  // Index 3 is the last byte that must have survived, because the block was shrunk to 4 bytes
  // before it grew again.
  EXPECT_EQ(moved[3], 9);
  EXPECT_EQ(ruqReallocBase(moved, 5000), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(startsWith(messages[0], "ruq ruqReallocBase failed on heap 1 allocating 5000 bytes"));
  ruqFreeBase(moved);
  ruqFreeBase(four);
  // Nobody freed block one explicitly. The heap is empty again only because the move marked the
  // old block free, so the top can fall past it to the start.
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FREE), 4096);
  // This request fills the heap to its last byte and starts where the first block did. The two
  // refused sizes below are therefore tried with no room left.
  EXPECT_EQ(ruqMallocBase(4096 - 8), one);
  EXPECT_EQ(ruqMallocBase(0), nullptr);
  EXPECT_EQ(ruqMallocBase(-1), nullptr);
}

TEST_F(MemoryDevice, HeapsAreCreatedAndDestroyedByTheApplication) {
  ASSERT_EQ(restartWith("[RUQ]\nMemSize4 = 65536\nMemFlags4 = INACTIVE\n"), 0);
  EXPECT_EQ(ruqMemoryHeapAddress(4), nullptr);
  ASSERT_EQ(ruqMemoryHeapCreate(4), 0);
  // A heap created by the application joins the total: 3145728 + 5120 + 65536 = 3216384.
  EXPECT_EQ(memoryHeapTotal(), 3145728u + 5120u + 65536u);
  ASSERT_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 4), 0);
  void* block = ruqMallocBase(1000);
  ASSERT_NE(block, nullptr);
  // The second argument 1 asks for the heap to be empty. The refusal leaves it intact, so the
  // block can still be freed below and the same call then succeeds.
  EXPECT_EQ(ruqMemoryHeapDestroy(4, 1), 1);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_HEAP_STATE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Attempt to destroy non-empty heap 4 (" +
                             std::to_string(heapChunkSize(block)) + " bytes used)");
  ruqFreeBase(block);
  EXPECT_EQ(ruqMemoryHeapDestroy(4, 1), 0);
  // Destroying sets the INACTIVE flag, and creating the heap again clears it.
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FLAGS), RUQ_MEMORY_INACTIVE);
  EXPECT_EQ(ruqMemoryHeapAddress(4), nullptr);
  EXPECT_EQ(ruqMemoryHeapDestroy(4, 0), 1);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_HEAP_STATE);
  // Created again: active and empty. Without the check a heap in use goes.
  ASSERT_EQ(ruqMemoryHeapCreate(4), 0);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_FLAGS), 0);
  ASSERT_NE(ruqMallocBase(1000), nullptr);
  EXPECT_EQ(ruqMemoryHeapDestroy(4, 0), 0);
}

TEST_F(MemoryDevice, FailedCreationIsReportedUnlessSilenced) {
  // A configured size that no allocation can hold.
  ASSERT_EQ(restartWith("[RUQ]\nMemSize5 = -8\n"), 0);
  // Heap 5 has no default to fall back on, so the impossible size is kept and the heap is missing
  // after a start that still succeeds. That start shows no message: the single one counted below
  // comes from the explicit creation.
  EXPECT_EQ(ruqMemoryHeapAddress(5), nullptr);
  EXPECT_EQ(ruqMemoryHeapCreate(5), 1);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);
  // This check runs after the error code was read, so it also needs the severity to survive that
  // read.
  EXPECT_EQ(errorSeverity(DEV_MEMORY), SEV_MISUSE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(startsWith(messages[0], "Out of system memory creating game heap 5 [-8 bytes] ("));
  ASSERT_EQ(restartWith("[RUQ]\nMemSize5 = -8\nMemFlags5 = NO_MSG_ON_FAIL\n"), 0);
  EXPECT_EQ(ruqMemoryHeapCreate(5), 1);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);
  EXPECT_TRUE(messages.empty());
}

// ---- The replaceable memory manager ----

int allocations, resizes, releases;
// The counting functions forward to the Base calls. Forwarding to ruqMalloc would come straight
// back here through the installed manager and never end.
void* countingAllocate(int32_t size) {
  allocations++;
  return ruqMallocBase(size);
}
void* countingReallocate(void* pointer, int32_t size) {
  resizes++;
  return ruqReallocBase(pointer, size);
}
void countingRelease(void* pointer) {
  releases++;
  ruqFreeBase(pointer);
}

TEST_F(MemoryDevice, ManagerCanBeReplacedAndRestored) {
  ruqMemoryManager original;
  ASSERT_EQ(ruqMemoryGetManager(&original), 0);
  ASSERT_TRUE(original.allocate && original.reallocate && original.release);
  void* block = ruqMalloc(64);
  ASSERT_NE(block, nullptr);
  block = ruqRealloc(block, 128);
  ASSERT_NE(block, nullptr);
  ruqFree(block);
  EXPECT_EQ(ruqMemoryGetInt(RUQ_MEMORY_USED), 0);

  allocations = resizes = releases = 0;
  ruqMemoryManager counting = {countingAllocate, countingReallocate, countingRelease};
  ASSERT_EQ(ruqMemorySetManager(&counting), 0);
  block = ruqRealloc(ruqMalloc(10), 20);
  ruqFree(block);
  ruqFree(nullptr);  // not passed on
  EXPECT_EQ(allocations, 1);
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(releases, 1);
  ruqMemoryManager installed;
  ASSERT_EQ(ruqMemoryGetManager(&installed), 0);
  // The structure is compared as raw bytes, so the test passes only if the very pointers that were
  // installed are returned.
  EXPECT_EQ(memcmp(&installed, &counting, sizeof installed), 0);

  // A manager with a missing function is refused and changes nothing.
  ruqMemoryManager partial = {countingAllocate, nullptr, countingRelease};
  EXPECT_EQ(ruqMemorySetManager(&partial), 1);
  EXPECT_EQ(ruqMemoryGetError(), ERR_PARAM);
  ASSERT_EQ(ruqMemoryGetManager(&installed), 0);
  EXPECT_EQ(memcmp(&installed, &counting, sizeof installed), 0);

  // Null is not an error here: it brings back the default manager, and the allocation count
  // staying at 1 below shows that the counting one is out of use.
  ASSERT_EQ(ruqMemorySetManager(nullptr), 0);
  ASSERT_EQ(ruqMemoryGetManager(&installed), 0);
  EXPECT_EQ(memcmp(&installed, &original, sizeof installed), 0);
  ruqFree(ruqMalloc(10));
  EXPECT_EQ(allocations, 1);
}

TEST_F(MemoryDevice, ManagerCallsNeedTheDevice) {
  devicesStop(SW_MEMORY);
  EXPECT_EQ(ruqMalloc(10), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqRealloc(nullptr, 10), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), ERR_UNAVAIL);
  // With the device running a null pointer is simply ignored. Here it still records ERR_UNAVAIL,
  // so the device is checked before the pointer.
  ruqFree(nullptr);
  EXPECT_EQ(ruqMemoryGetError(), ERR_UNAVAIL);
}

// With stacks switched and no room for entry points the default manager
// cannot be made: the device does not start, so nothing calls through a
// manager that is not there, and the heaps it had made are given back.
TEST_F(MemoryDevice, NoStartWithoutTheDefaultManager) {
  void* heap0 = ruqMemoryHeapAddress(0);
  devicesStop(SW_MEMORY);
  uint8_t switching = fibreTable.stackSwitch.switching;
  fibreTable.stackSwitch.switching = 1;
  dynamicEntryAreaSet(nullptr);
  messages.clear();
  ruqMemoryGetError();
  EXPECT_NE(devicesStart(SW_MEMORY), 0);
  // Put back before the first ASSERT, which could leave the test early and pass the switched state
  // on to later tests. The restart at the end also depends on it, since the entry area is still
  // unset then.
  fibreTable.stackSwitch.switching = switching;
  EXPECT_FALSE(deviceEnabled(SW_MEMORY));
  EXPECT_EQ(ruqMemoryGetError(), ERR_PARAM);
  ASSERT_FALSE(messages.empty());
  for (const std::string& message : messages) EXPECT_EQ(message, "Out of dynamic callback space!");
  for (const HeapEntry& entry : memory.heaps) {
    EXPECT_EQ(entry.general, nullptr);
    EXPECT_EQ(entry.stack, nullptr);
  }
  EXPECT_EQ(guardedBlockFind(heap0), nullptr);
  EXPECT_EQ(ruqMalloc(10), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), ERR_UNAVAIL);

  ASSERT_EQ(devicesStart(SW_MEMORY), 0);
  void* block = ruqMalloc(10);
  EXPECT_NE(block, nullptr);
  ruqFree(block);
}

// Stopping the device releases every heap; a heap that was never created
// records 1002 on the way.
TEST_F(MemoryDevice, StopReleasesTheHeaps) {
  // Saved now because the address can no longer be asked for once the device has stopped, and the
  // guarded-block lookup needs it.
  void* heap0 = ruqMemoryHeapAddress(0);
  ASSERT_NE(guardedBlockFind(heap0), nullptr);
  devicesStop(SW_MEMORY);
  EXPECT_EQ(guardedBlockFind(heap0), nullptr);
  EXPECT_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_HEAP_STATE);
  for (const HeapEntry& entry : memory.heaps) {
    EXPECT_EQ(entry.general, nullptr);
    EXPECT_EQ(entry.stack, nullptr);
  }
  // Stopping leaves the same mark as destroying a heap by hand: the pointers are null and the heap
  // is INACTIVE.
  EXPECT_TRUE(memory.heaps[0].flags & RUQ_MEMORY_INACTIVE);
}

// The heap table lives in the manager's state: a manager started after the
// device (by the first internal allocation) must not wipe it.
TEST(MemoryDeviceOrder, TheDeviceStartsTheManagerFirst) {
  // This test does without the fixture, whose SetUp would start the manager itself. Stopping it
  // first leaves the start to the Memory device, and the internal allocation below would expose a
  // late start by changing heap 0.
  memoryManagerStop();
  ASSERT_EQ(devicesStart(SW_MEMORY), 0);
  void* heap0 = ruqMemoryHeapAddress(0);
  ASSERT_NE(heap0, nullptr);
  void* record = internalMalloc(10);
  EXPECT_EQ(ruqMemoryHeapAddress(0), heap0);
  internalFree(record);
  devicesStop(DEVICES_ALL);
  EXPECT_EQ(guardedBlockFind(heap0), nullptr);
}

// ---- Settings ----

TEST(MemoryFlags, WordsAreParsedAndUnknownOnesReported) {
  errorSetPresenter(capture);
  messages.clear();
  const std::string longWord(200, 'X');
  // Words must match whole and in upper case: STACK and no_msg_on_fail are both reported by name.
  // Empty words between separators, as in "INACTIVE||, ", are skipped without a message.
  struct Case {
    std::string text;
    uint32_t flags;
    std::string message;  // empty: none
  } cases[] = {
      {"USE_STACK_ALLOCATOR | NO_MSG_ON_FAIL", RUQ_MEMORY_USE_STACK_ALLOCATOR | RUQ_MEMORY_NO_MSG_ON_FAIL, ""},
      {" OS_DIRECT,INACTIVE ", RUQ_MEMORY_OS_DIRECT | RUQ_MEMORY_INACTIVE, ""},
      {"INACTIVE||, ", RUQ_MEMORY_INACTIVE, ""},
      {"", 0, ""},
      {"NO_MSG_ON_FAIL|STACK", RUQ_MEMORY_NO_MSG_ON_FAIL, "Invalid flag STACK in MemFlags1 setting"},
      {"no_msg_on_fail", 0, "Invalid flag no_msg_on_fail in MemFlags1 setting"},
      // Words are cut to 127 characters before they are named.
      {longWord + ",INACTIVE", RUQ_MEMORY_INACTIVE,
       "Invalid flag " + std::string(127, 'X') + " in MemFlags1 setting"},
  };
  for (const Case& c : cases) {
    messages.clear();
    EXPECT_EQ(memoryParseFlags(c.text.c_str(), "MemFlags1"), c.flags) << c.text;
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty()) << c.text;
    } else {
      ASSERT_EQ(messages.size(), 1u) << c.text;
      EXPECT_EQ(messages[0], c.message);
    }
  }
  // There is no fixture here to remove the presenter, so the test does it itself.
  errorSetPresenter(nullptr);
}

}  // namespace
