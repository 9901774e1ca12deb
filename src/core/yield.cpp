#include "core/yield.h"

#include "core/app_calls.h"
#include "core/host.h"
#include "core/state.h"
#include "core/thread_fault.h"
#include "core/timer.h"

namespace {

constexpr int32_t kWaitForever = 0x7FFFFFFF;
// Events are pumped at most once in this many milliseconds.
constexpr int64_t kPumpInterval = 10;

const YieldPlatform realPlatform = {
    .now = timerNow,
    .pump = platformPump,
    .wait = platformWait,
};
const YieldPlatform* platform = &realPlatform;

// Waits until `ms` have passed, a timer fired or something woke the yield,
// serving events, timers and callbacks all along; then one last timer pass.
int64_t waitAndFinish(int32_t ms) {
  if (!wakeFlagGet()) {
    int64_t elapsed = 0;
    do {
      int64_t start = platform->now();
      int64_t remaining = int64_t(ms) - elapsed;
      int64_t nextTimer = timerNextDue(start);
      int64_t wait = (nextTimer >= 0 && nextTimer < remaining) ? nextTimer : remaining;
      platform->wait(int32_t(wait));
      yieldFullStep(platform->now());
      elapsed += platform->now() - start;
    } while (!wakeFlagGet() && (ms == kWaitForever || elapsed < ms));
  }
  int64_t now = platform->now();
  timerFire(now);
  wakeFlagSet(0);
  core.lastFullYield = now;
  return now;
}

void activityStep(uint32_t depth) {
  __atomic_store_n(&yieldActivity.sequence, yieldActivity.sequence + 1, __ATOMIC_RELAXED);
  __atomic_store_n(&yieldActivity.depth, depth, __ATOMIC_RELAXED);
}

int64_t yieldRun(int32_t ms);

}  // namespace

YieldActivity yieldActivity;
void (*yieldWatcher)();

int64_t deviceYield(int32_t ms) {
  // A fault on another thread in the application's code ends the application here.
  faultPendingRun();
  if (yieldWatcher) yieldWatcher();
  activityStep(yieldActivity.depth + 1);
  const int64_t now = yieldRun(ms);
  activityStep(yieldActivity.depth - 1);
  return now;
}

void yieldSetPlatform(const YieldPlatform* replacement) {
  platform = replacement ? replacement : &realPlatform;
}

void yieldWake() {
  if (__atomic_load_n(&core.waitingCount, __ATOMIC_RELAXED) > 0) wakeFlagSet(1);
}

void yieldFullStep(int64_t now) {
  faultPendingRun();
  wakeFlagSet(0);
  appCallbacksProcessQueue();
  platform->pump(now);
  timerFire(now);
  appCallbacksProcessQueue();
}

namespace {

int64_t yieldRun(int32_t ms) {
  int64_t wanted = ms > 0 ? ms : 0;
  int64_t now = platform->now();

  if (ms >= int32_t(kPumpInterval)) {
    yieldFullStep(now);
    return waitAndFinish(ms);
  }
  if (wanted + (now - core.lastFullYield) < kPumpInterval) {
    // A light yield: too soon to pump again, but due timers still run.
    if (ms >= 0 && now - core.lastTimerCheck >= 1) {
      core.lastTimerCheck = now;
      timerFire(now);
    }
    return now;
  }
  if (ms < 0) {
    platform->wait(0);
    return now;
  }
  yieldFullStep(now);
  if (ms == 0) {
    platform->wait(0);
    now = platform->now();
    wakeFlagSet(0);
    core.lastFullYield = now;
    return now;
  }
  return waitAndFinish(ms);
}

}  // namespace
