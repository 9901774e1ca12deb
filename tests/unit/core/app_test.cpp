/*
 * Runs small entry functions through applicationRun and checks the state left behind, with stack
 * switching off and, where __arm__ is defined, also on. The entries note what they see in one
 * global record, which the tests read after applicationRun has come back, so it must be reset
 * before a run. One entry simply returns; the other raises a callback that recurses and leaves
 * through ruqDeviceExit, so nothing after that call may run. A table test of the stack size
 * rounding stands apart.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <ruq/device.h>

#include "core/app_calls.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/fibre.h"
#include "core/state.h"
#include "core/thunk.h"
#include "core/yield.h"
#include "loader/app.h"
#include "loader/run_queue.h"

namespace {

// The clock stays at 0 and pumping and waiting do nothing, so yielding through these hooks never
// sleeps.
int64_t quietNow() { return 0; }
void quietPump(int64_t) {}
void quietWait(int32_t) {}
const YieldPlatform quiet = {quietNow, quietPump, quietWait};

// What the application saw of its own run.
struct Observed {
  bool ran;
  bool afterExit;
  uint8_t appRunning;
  int32_t errorCounter;
  bool onOwnFibre;
  int depth;
};
Observed observed;

// Host functions as the application reaches them: through entry points
// when stacks are switched, else directly.
template <typename F>
F viaEntry(F function) {
  return reinterpret_cast<F>(dynamicEntry(reinterpret_cast<const void*>(function), 8, 0, 0));
}

void returningEntry(int32_t argument) {
  observed.ran = argument == 0;
  observed.appRunning = core.appRunning;
  observed.errorCounter = core.errorCounter;
  observed.onOwnFibre = fibreCurrent() != fibreTable.main;
}

int32_t exitDeep(void*, void*) {
  // Calls one to nine recurse and the tenth asks to exit with code 5, so a correct exit leaves
  // depth at 10 and skips nine pending additions.
  if (++observed.depth < 10) return exitDeep(nullptr, nullptr) + 1;
  viaEntry(ruqDeviceExit)(5);
  observed.afterExit = true;
  return 0;
}

int32_t hostRaiseQuit() { return deviceCallbackRaise(2, nullptr); }

void exitingEntry(int32_t) {
  observed.ran = true;
  ASSERT_EQ(viaEntry(ruqDeviceRegister)(2, exitDeep, nullptr), 0);
  viaEntry(hostRaiseQuit)();
  observed.afterExit = true;
}

class Application : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CALLBACKS | SW_FIBRE), 0);
    yieldSetPlatform(&quiet);
    if (GetParam()) {
      stackSwitchSetup();
      ASSERT_EQ(stackSwitchEnabled(), 1);
      area = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(area, MAP_FAILED);
      dynamicEntryAreaSet(area);
    }
    observed = {};
  }
  void TearDown() override {
    if (area) {
      // Detached before the unmapping, so that the entry code does not keep the address of a page
      // that is gone.
      dynamicEntryAreaSet(nullptr);
      munmap(area, 4096);
    }
    yieldSetPlatform(nullptr);
    devicesStop(DEVICES_ALL);
  }
  static int fibresInUse() {
    return fibreTable.inUse[0] + fibreTable.inUse[1] + fibreTable.inUse[2];
  }
  void* area = nullptr;
};

TEST_P(Application, AnEntryThatReturnsEndsTheRun) {
  uint32_t runs = loader.runCounter;
  int32_t counter = core.errorCounter;
  auto entry = uintptr_t(&returningEntry);
  EXPECT_EQ(applicationRun(entry), 0);
  EXPECT_TRUE(observed.ran);
  EXPECT_TRUE(observed.onOwnFibre);
  EXPECT_EQ(observed.appRunning, 1);
  EXPECT_EQ(observed.errorCounter, counter + 1);
  EXPECT_EQ(core.appRunning, 0);
  EXPECT_EQ(core.errorCounter, counter);
  EXPECT_EQ(core.appLoadAddress, entry);
  EXPECT_EQ(loader.runCounter, runs + 1);
  EXPECT_EQ(fibresInUse(), 1) << "the application's stack is released";
  EXPECT_EQ(fibreCurrent(), fibreTable.main);
  // Entry address 0 is refused with 1 and does not count as a run.
  EXPECT_EQ(applicationRun(0), 1);
  EXPECT_EQ(loader.runCounter, runs + 1);
}

TEST_P(Application, ExitFromACallbackDeepInsideReturnsToTheCaller) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    observed = {};
    core.exitCode = 0;
    EXPECT_EQ(applicationRun(uintptr_t(&exitingEntry)), 0);
    EXPECT_TRUE(observed.ran);
    EXPECT_EQ(observed.depth, 10);
    EXPECT_FALSE(observed.afterExit);
    EXPECT_EQ(core.exitCode, 5);
    EXPECT_EQ(core.appRunning, 0);
    EXPECT_EQ(fibresInUse(), 1);
    EXPECT_EQ(fibreTable.stackSwitch.hostRunning, 0);
    EXPECT_EQ(fibreTable.stackSwitch.hostStack, 0u);
    EXPECT_EQ(core.currentFunction, nullptr);
    // The exit skips any unregistering, so exitDeep is still registered here. Left in place, it
    // would make the next round's ruqDeviceRegister fail as a duplicate.
    callbacksClearAll();
  }
}

#if defined(__arm__)
INSTANTIATE_TEST_SUITE_P(StackSwitch, Application, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Switched" : "NotSwitched";
                         });
#else
INSTANTIATE_TEST_SUITE_P(StackSwitch, Application, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "NotSwitched"; });
#endif

TEST(ApplicationStack, StackSizeIsRoundedUpToWholePages) {
  struct Case {
    int32_t setting, stack;
  };
  // 10000 needs three pages of 4096, so 12288; 4097 needs two, so 8192. Zero and negative settings
  // give 0, and so does INT32_MAX, whose rounded size would not fit in int32_t.
  const Case cases[] = {{10000, 12288}, {4096, 4096}, {4097, 8192}, {1, 4096},
                        {32768, 32768}, {0, 0},       {-4096, 0},  {INT32_MAX, 0}};
  for (const Case& c : cases) EXPECT_EQ(applicationStackSize(c.setting), c.stack) << c.setting;
}

}  // namespace
