// Timers as a module sees them: order, replacement, limits, and where they
// fire (inside yields, on the module's own stack).
#include <ruq/ruq.h>

#include "ruqtest.h"

static int fired[64];
static int firedCount;

static void record(void* systemData, void* userData) {
  RUQ_CHECK(systemData == 0);
  if (firedCount < 64) fired[firedCount++] = (int)(intptr_t)userData;
}

static void reset(void) { firedCount = 0; }

// Yields until `count` timers have fired. The bound only ends a broken run;
// a loaded machine may take long, so it is far beyond any deadline here.
static void yieldUntilFired(int count) {
  int64_t start = ruqTimerGetMs();
  while (firedCount < count && ruqTimerGetMs() - start < 60000) ruqDeviceYield(10);
}

static void equalDeadlinesFireInTheOrderSet(void) {
  reset();
  for (intptr_t i = 1; i <= 5; i++) RUQ_CHECK_EQ(ruqTimerSet(30, record, (void*)i), 0);
  yieldUntilFired(5);
  RUQ_CHECK_EQ(firedCount, 5);
  for (int i = 0; i < 5 && i < firedCount; i++) RUQ_CHECK_EQ(fired[i], i + 1);
}

static void settingTwiceKeepsTheSecondDeadline(void) {
  reset();
  RUQ_CHECK_EQ(ruqTimerSet(5, record, (void*)7), 0);
  RUQ_CHECK_EQ(ruqTimerSet(100000, record, (void*)7), 0);
  ruqDeviceYield(50);
  RUQ_CHECK_EQ(firedCount, 0);
  // Still set, with the second deadline.
  RUQ_CHECK_EQ(ruqTimerCancel(record, (void*)7), 0);
}

static void zeroFiresAtTheNextYield(void) {
  reset();
  ruqDeviceYield(20);
  RUQ_CHECK_EQ(ruqTimerSet(0, record, (void*)3), 0);
  RUQ_CHECK_EQ(firedCount, 0);
  ruqDeviceYield(0);
  RUQ_CHECK_EQ(firedCount, 1);
  RUQ_CHECK_EQ(fired[0], 3);
}

static void tableLimits(void) {
  reset();
  for (intptr_t i = 0; i < 32; i++) RUQ_CHECK_EQ(ruqTimerSet(100000, record, (void*)(100 + i)), 0);
  RUQ_CHECK_EQ(ruqTimerSet(100000, record, (void*)200), 1);
  RUQ_CHECK_EQ(ruqTimerGetError(), ERR_TOO_MANY);
  for (intptr_t i = 0; i < 32; i++) RUQ_CHECK_EQ(ruqTimerCancel(record, (void*)(100 + i)), 0);
  RUQ_CHECK_EQ(ruqTimerSet(10, 0, 0), 1);
  RUQ_CHECK_EQ(ruqTimerGetError(), ERR_PARAM);
}

static void cancellingAFiredTimerFindsNothing(void) {
  reset();
  RUQ_CHECK_EQ(ruqTimerSet(0, record, (void*)9), 0);
  yieldUntilFired(1);
  RUQ_CHECK_EQ(firedCount, 1);
  RUQ_CHECK_EQ(ruqTimerCancel(record, (void*)9), 1);
  RUQ_CHECK_EQ(ruqTimerGetError(), ERR_NOT_FOUND);
}

static void waitingEndsWhenATimerFires(void) {
  reset();
  int64_t start = ruqTimerGetMs();
  RUQ_CHECK_EQ(ruqTimerSet(40, record, (void*)11), 0);
  ruqDeviceWaitForEvent(0);
  RUQ_CHECK_EQ(firedCount, 1);
  RUQ_CHECK(ruqTimerGetMs() - start >= 40);
}

static void wake(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  firedCount++;
  ruqDeviceWake();
}

static void waitingEndsAtAWake(void) {
  reset();
  RUQ_CHECK_EQ(ruqTimerSet(20, wake, 0), 0);
  int64_t start = ruqTimerGetMs();
  ruqDeviceWaitForEvent(100000);
  RUQ_CHECK_EQ(firedCount, 1);
  RUQ_CHECK(ruqTimerGetMs() - start < 100000);
}

// A negative yield neither waits nor runs a full step, however much time
// passes between them: a due timer stays unfired through any number of them
// and fires at the next yield that may run timers. (That it waits no longer
// than a 0 ms platform wait is shown by the yield's unit tests, whose clock
// moves only when the yield waits.)
static void negativeYieldsDoNotSleep(void) {
  reset();
  RUQ_CHECK_EQ(ruqTimerSet(0, record, (void*)13), 0);
  for (int i = 0; i < 200; i++) ruqDeviceYield(-1);
  RUQ_CHECK_EQ(firedCount, 0);
  ruqDeviceYield(10);
  RUQ_CHECK_EQ(firedCount, 1);
}

int main(void) {
  RUQ_CHECK_EQ(ruqTimerGetInt(0), 1);
  RUQ_CHECK(ruqTimerGetUTC() > 1700000000000LL);
  equalDeadlinesFireInTheOrderSet();
  settingTwiceKeepsTheSecondDeadline();
  zeroFiresAtTheNextYield();
  tableLimits();
  cancellingAFiredTimerFindsNothing();
  waitingEndsWhenATimerFires();
  waitingEndsAtAWake();
  negativeYieldsDoNotSleep();
  return ruqTestExit();
}
