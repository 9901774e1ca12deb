/*
 * Exercises the countdown timers and device properties against a millisecond counter the tests
 * move by hand. The fixture starts the error and timer devices and installs that counter as the
 * tick source; tests then set timers, pass chosen times to timerFire, and compare what the
 * callbacks appended to a shared list, which holds both the identity and the order of the calls.
 * Failures are checked in pairs: the return value first, then the matching error getter. Code
 * without the fixture must start and stop its own devices.
 */
#include <gtest/gtest.h>

#include <ruq/errors.h>

#include <vector>

#include "core/device.h"
#include "core/device_info.h"
#include "core/error.h"
#include "core/state.h"
#include "core/timer.h"

namespace {

std::vector<intptr_t> order;
void record(void* systemData, void* userData) {
  EXPECT_EQ(systemData, nullptr);
  order.push_back(intptr_t(userData));
}
// Negates the value so the list shows which of the two callbacks ran; a userData of 0 would look
// the same from both.
void recordOther(void*, void* userData) { order.push_back(-intptr_t(userData)); }

// A millisecond counter that moves only when a test moves it, so that no
// test depends on how fast the machine runs.
uint32_t drivenTicks = 0;
uint32_t readDrivenTicks() { return drivenTicks; }

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_TIMER), 0);
    drivenTicks = 1000;
    timerSetTickSource(readDrivenTicks);
    errorEnableForApp();
    order.clear();
  }
  // Undoes the setup while the devices are still running, so the hand-moved counter is not left
  // installed for later tests.
  void TearDown() override {
    errorDisableForApp();
    timerSetTickSource(nullptr);
    devicesStop(DEVICES_ALL);
  }
};

TEST_F(Timers, EqualDeadlinesFireInTheOrderSet) {
  int64_t start = timerNow();
  // Odd values go through record and even ones through recordOther, so equal deadlines must keep
  // their setting order across different functions: 1, -2, 3, -4.
  for (intptr_t i = 1; i <= 4; i++) {
    ASSERT_EQ(ruqTimerSet(100, i % 2 ? record : recordOther, reinterpret_cast<void*>(i)), 0);
  }
  // Set last but due first, at start + 50, which shows that the deadline outranks the order of
  // setting.
  ASSERT_EQ(ruqTimerSet(50, record, reinterpret_cast<void*>(9)), 0);
  timerFire(start + 99);
  EXPECT_EQ(order, (std::vector<intptr_t>{9}));
  timerFire(start + 100);
  EXPECT_EQ(order, (std::vector<intptr_t>{9, 1, -2, 3, -4}));
  EXPECT_EQ(timerNextDue(start + 100), -1);
}

TEST_F(Timers, DeadlinesCountFromTheTimeOfSetting) {
  int64_t start = timerNow();
  ASSERT_EQ(ruqTimerSet(30, record, reinterpret_cast<void*>(1)), 0);
  drivenTicks += 20;
  ASSERT_EQ(ruqTimerSet(30, record, reinterpret_cast<void*>(2)), 0);
  EXPECT_EQ(timerNow(), start + 20);
  // The first timer is due at start + 30 and 20 ms have passed, so 10 remain; the second, set at
  // start + 20, is due at start + 50.
  EXPECT_EQ(timerNextDue(start + 20), 10);
  timerFire(start + 49);
  EXPECT_EQ(order, (std::vector<intptr_t>{1}));
  timerFire(start + 50);
  EXPECT_EQ(order, (std::vector<intptr_t>{1, 2}));
}

TEST_F(Timers, TheClockCarriesOnWhereTheTickCounterWraps) {
  drivenTicks = 0xFFFFFFF0u;
  timerSetTickSource(readDrivenTicks);
  int64_t start = timerNow();
  ASSERT_EQ(ruqTimerSet(100, record, reinterpret_cast<void*>(1)), 0);
  // 0xFFFFFFF0 + 0x20 wraps to 0x10, yet the clock must advance by 32 ms. That is short of the 100
  // ms deadline; the next 100 bring it to 132.
  drivenTicks += 0x20;  // past the wrap of the 32-bit counter
  EXPECT_EQ(timerNow(), start + 0x20);
  timerFire(timerNow());
  EXPECT_TRUE(order.empty());
  drivenTicks += 100;
  EXPECT_EQ(timerNow(), start + 0x20 + 100);
  timerFire(timerNow());
  EXPECT_EQ(order, (std::vector<intptr_t>{1}));
}

TEST_F(Timers, SettingTwiceKeepsTheSecondDeadline) {
  int64_t start = timerNow();
  ASSERT_EQ(ruqTimerSet(10, record, reinterpret_cast<void*>(1)), 0);
  // Function and userData together identify a timer, so this call replaces the 10 ms deadline
  // instead of adding a second entry, and the callback runs once.
  ASSERT_EQ(ruqTimerSet(500, record, reinterpret_cast<void*>(1)), 0);
  EXPECT_EQ(timerNextDue(start), 500);
  timerFire(start + 100);
  EXPECT_TRUE(order.empty());
  timerFire(start + 10000);
  EXPECT_EQ(order, (std::vector<intptr_t>{1}));
}

TEST_F(Timers, ZeroMillisecondsIsDueAtOnce) {
  ASSERT_EQ(ruqTimerSet(0, record, reinterpret_cast<void*>(5)), 0);
  // 0 means due now, as distinct from the -1 that reports no timer at all.
  EXPECT_EQ(timerNextDue(timerNow()), 0);
  timerFire(timerNow());
  EXPECT_EQ(order, (std::vector<intptr_t>{5}));
}

TEST_F(Timers, TableLimitsAndErrors) {
  // Each userData must differ, or a call would replace an entry instead of filling the table. The
  // 99 below must likewise be new, which holds while TIMER_CAPACITY is at most 99.
  for (intptr_t i = 0; i < TIMER_CAPACITY; i++) ASSERT_EQ(ruqTimerSet(1000, record, reinterpret_cast<void*>(i)), 0);
  EXPECT_EQ(ruqTimerSet(1000, record, reinterpret_cast<void*>(99)), 1);
  EXPECT_EQ(ruqTimerGetError(), ERR_TOO_MANY);
  // Re-setting an existing one still fits: the old entry goes first.
  EXPECT_EQ(ruqTimerSet(1000, record, reinterpret_cast<void*>(3)), 0);

  EXPECT_EQ(ruqTimerSet(10, nullptr, nullptr), 1);
  EXPECT_EQ(ruqTimerGetError(), ERR_PARAM);
  EXPECT_EQ(ruqTimerCancel(nullptr, nullptr), 1);
  EXPECT_EQ(ruqTimerGetError(), ERR_PARAM);
  // record with a null userData is in the table from i = 0, so this fails only because the
  // function differs.
  EXPECT_EQ(ruqTimerCancel(recordOther, nullptr), 1);
  EXPECT_EQ(ruqTimerGetError(), ERR_NOT_FOUND);
  EXPECT_EQ(ruqTimerCancel(record, reinterpret_cast<void*>(7)), 0);
  EXPECT_EQ(ruqTimerGetError(), ERR_NONE);
}

TEST_F(Timers, CancellingAFiredTimerFindsNothing) {
  ASSERT_EQ(ruqTimerSet(0, record, nullptr), 0);
  timerFire(timerNow());
  EXPECT_EQ(ruqTimerCancel(record, nullptr), 1);
  EXPECT_EQ(ruqTimerGetError(), ERR_NOT_FOUND);
}

void setsItselfAgain(void*, void* userData) {
  order.push_back(intptr_t(userData));
  // The size limit ends the chain: the third run sets nothing, so a single timerFire call far
  // ahead of the clock can finish.
  if (order.size() < 3) ruqTimerSet(0, setsItselfAgain, userData);
}

TEST_F(Timers, AFunctionMaySetItselfAgain) {
  ASSERT_EQ(ruqTimerSet(0, setsItselfAgain, reinterpret_cast<void*>(4)), 0);
  // Well ahead of the clock, so that the timers set again from inside are due too.
  timerFire(timerNow() + 1000);
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(Timers, PropertiesAndClocks) {
  EXPECT_EQ(ruqTimerGetInt(0), 1);
  EXPECT_EQ(ruqTimerGetInt(1), -1);
  EXPECT_EQ(ruqTimerGetError(), ERR_PARAM);
  // The cast comes before the multiplication because the product, in milliseconds, does not fit in
  // 32 bits.
  EXPECT_GT(ruqTimerGetUTC(), int64_t(1700000000) * 1000);
  EXPECT_GE(ruqTimerGetMs(), 0);
}

TEST(TimersOff, EveryOperationNeedsTheDevice) {
  ASSERT_EQ(devicesStart(SW_ERROR), 0);
  errorEnableForApp();
  EXPECT_EQ(ruqTimerSet(0, record, nullptr), 1);
  EXPECT_EQ(ruqTimerGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqTimerCancel(record, nullptr), 1);
  EXPECT_EQ(ruqTimerGetError(), ERR_UNAVAIL);
  // The same -1 as for an empty table, but here an error is recorded too.
  EXPECT_EQ(timerNextDue(0), -1);
  EXPECT_EQ(ruqTimerGetError(), ERR_UNAVAIL);
  errorDisableForApp();
  devicesStop(DEVICES_ALL);
}

class DeviceProperties : public Timers {};

TEST_F(DeviceProperties, IntegersStringsAndErrors) {
  // One byte per version part: 4, 25 and 1 give 0x04, 0x19 and 0x01, matching the string "4.25.1"
  // below.
  EXPECT_EQ(ruqDeviceGetInt(9), 0x41901);
  EXPECT_EQ(ruqDeviceGetInt(19), 0x40303);
  EXPECT_EQ(ruqDeviceGetInt(8), 5);
  EXPECT_STREQ(ruqDeviceGetString(8), "ARM6");
  EXPECT_STREQ(ruqDeviceGetString(9), "4.25.1");
  EXPECT_STREQ(ruqDeviceGetString(19), "4.3.3 [253856]");
  EXPECT_EQ(ruqDeviceGetInt(16), 0);
  EXPECT_EQ(ruqDeviceGetInt(25), -1);
  EXPECT_EQ(ruqDeviceGetError(), ERR_UNSUPPORTED);
  EXPECT_EQ(ruqDeviceGetInt(3), -1);
  EXPECT_EQ(ruqDeviceGetError(), ERR_PARAM);
  // The error depends on the getter as well as the key: 3 is a bad parameter for the integer
  // getter but unsupported for the string one.
  EXPECT_STREQ(ruqDeviceGetString(3), "");
  EXPECT_EQ(ruqDeviceGetError(), ERR_UNSUPPORTED);
  EXPECT_STREQ(ruqDeviceGetString(4), "");
  EXPECT_EQ(ruqDeviceGetError(), ERR_PARAM);

  core.archOverride = 9;
  EXPECT_EQ(ruqDeviceGetInt(8), 9);
  EXPECT_STREQ(ruqDeviceGetString(8), "X86");
  core.archOverride = 14;
  EXPECT_STREQ(ruqDeviceGetString(8), "");
}

TEST_F(DeviceProperties, ExitCodeAndRequests) {
  // Only the low byte is kept: 0x107 becomes 7.
  EXPECT_EQ(ruqDeviceSetInt(15, 0x107), 0);
  EXPECT_EQ(core.exitCode, 7);
  EXPECT_EQ(ruqDeviceSetInt(14, 1), 1);
  EXPECT_EQ(ruqDeviceGetError(), ERR_PARAM);

  EXPECT_EQ(ruqDeviceQuitRequested(), 0);
  ruqDeviceRequestQuit();
  EXPECT_EQ(ruqDeviceQuitRequested(), 1);
  // Reading a quit request leaves it set, whereas a pause request is cleared by the first read.
  EXPECT_EQ(ruqDeviceQuitRequested(), 1);

  deviceEvent(DEVICE_EVENT_PAUSE, nullptr);
  EXPECT_EQ(core.deviceState, DEVICE_STATE_PAUSED);
  EXPECT_EQ(ruqDevicePauseRequested(), 1);
  EXPECT_EQ(ruqDevicePauseRequested(), 0);
  deviceEvent(DEVICE_EVENT_RESUME, nullptr);
  EXPECT_EQ(core.deviceState, DEVICE_STATE_RUNNING);
}

}  // namespace
