#include <gtest/gtest.h>

#include "core/device.h"
#include "core/device_info.h"
#include "core/state.h"
#include "core/timer.h"
#include "core/yield.h"

namespace {

// A platform whose clock only moves when the yield waits, as the real wait
// moves it: by at most 5 ms a call. `time` is the millisecond counter behind
// the timers' clock, which is the platform's clock too, so the two cannot
// drift apart; tests read times through now(), in the timers' base.
struct FakePlatform {
  static int64_t time;
  static int pumps;
  static int waits;
  static int64_t longestWait;
  static int64_t now() { return timerNow(); }
  static void pump(int64_t) { pumps++; }
  static void wait(int32_t ms) {
    waits++;
    int64_t slept = ms < 5 ? (ms > 0 ? ms : 0) : 5;
    if (slept > longestWait) longestWait = slept;
    time += slept;
  }
};
int64_t FakePlatform::time, FakePlatform::longestWait;
int FakePlatform::pumps, FakePlatform::waits;

const YieldPlatform fake = {FakePlatform::now, FakePlatform::pump, FakePlatform::wait};
// Deadlines move only with the waits.
uint32_t fakeTicks() { return uint32_t(FakePlatform::time); }

class Yield : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_TIMER), 0);
    timerSetTickSource(fakeTicks);
    FakePlatform::pumps = FakePlatform::waits = 0;
    FakePlatform::longestWait = 0;
    core.lastFullYield = core.lastTimerCheck = FakePlatform::now() - 1000;
    yieldSetPlatform(&fake);
  }
  void TearDown() override {
    yieldSetPlatform(nullptr);
    timerSetTickSource(nullptr);
    devicesStop(DEVICES_ALL);
  }
  static void advance(int64_t ms) { FakePlatform::time += ms; }
};

TEST_F(Yield, EventsArePumpedAtMostEveryTenMilliseconds) {
  struct Step {
    int64_t advanceBy;
    int32_t ms;
    int pumpsAfter;
  } steps[] = {
      {0, 0, 1},   // long since the last full yield: full step
      {5, 0, 1},   // 5 ms later: light
      {4, 0, 1},   // 9 ms after the full step: still light
      {1, 0, 2},   // 10 ms: full again
      {3, 5, 2},   // 3 ms + a 5 ms wish stays within 9: light, no waiting
      {3, 7, 5},   // 3 + 7 = 10: a full step, then waits of 5 and 2 ms, each followed by one
  };
  for (const Step& step : steps) {
    advance(step.advanceBy);
    ruqDeviceYield(step.ms);
    EXPECT_EQ(FakePlatform::pumps, step.pumpsAfter) << "after +" << step.advanceBy << " yield(" << step.ms << ")";
  }
}

TEST_F(Yield, AFullZeroYieldWaitsNoTimeAndRecordsItself) {
  int64_t start = FakePlatform::now();
  int64_t result = ruqDeviceYield(0);
  EXPECT_EQ(result, start);
  EXPECT_EQ(core.lastFullYield, start);
  EXPECT_EQ(FakePlatform::waits, 1);
  EXPECT_EQ(FakePlatform::longestWait, 0);
}

TEST_F(Yield, ANegativeYieldNeverSleepsAndNeverPumps) {
  for (int i = 0; i < 5; i++) {
    advance(20);
    ruqDeviceYield(-1);
  }
  EXPECT_EQ(FakePlatform::pumps, 0);
  EXPECT_EQ(FakePlatform::longestWait, 0);
}

TEST_F(Yield, ALongYieldWaitsItsTimeAndKeepsPumping) {
  int64_t start = FakePlatform::now();
  int64_t result = ruqDeviceYield(30);
  EXPECT_GE(result - start, 30);
  EXPECT_LT(result - start, 40);
  // The first step and one step after every 5 ms wait.
  EXPECT_EQ(FakePlatform::pumps, 1 + 6);
  EXPECT_EQ(core.lastFullYield, result);
}

int fired;
void countFire(void*, void*) { fired++; }

TEST_F(Yield, LightYieldsStillFireDueTimers) {
  ruqDeviceYield(0);  // full: now the following ones are light
  fired = 0;
  ASSERT_EQ(ruqTimerSet(0, countFire, nullptr), 0);
  advance(1);
  ruqDeviceYield(0);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(FakePlatform::pumps, 1);
}

void wakeFromTimer(void*, void*) {
  fired++;
  ruqDeviceWake();
}

TEST_F(Yield, WaitingForAnEventEndsWhenATimerFires) {
  fired = 0;
  ASSERT_EQ(ruqTimerSet(40, countFire, nullptr), 0);
  int64_t start = FakePlatform::now();
  ruqDeviceWaitForEvent(0);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(FakePlatform::now() - start, 40) << "the waits stop at the deadline";
  EXPECT_EQ(core.waitingCount, 0);
}

TEST_F(Yield, WaitingEndsAtAWakeRequest) {
  fired = 0;
  int64_t start = FakePlatform::now();
  ASSERT_EQ(ruqTimerSet(15, wakeFromTimer, nullptr), 0);
  ruqDeviceWaitForEvent(1000);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(FakePlatform::now() - start, 15) << "the wake ends the wait at once";
  EXPECT_EQ(core.wakeFlag, 0);
}

TEST_F(Yield, APendingQuitMakesWaitingAPlainYield) {
  core.quitRequest = 1;
  int64_t start = FakePlatform::now();
  ruqDeviceWaitForEvent(0);
  EXPECT_EQ(FakePlatform::now(), start);
}

}  // namespace
