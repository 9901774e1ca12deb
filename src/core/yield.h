// The application's yield: where the host pumps events, fires timers and
// delivers queued callbacks.
#pragma once

#include <stdint.h>

// Sets the wake flag while a yield-until-event is waiting.
void yieldWake();

// One full yield step at time `now`.
void yieldFullStep(int64_t now);

// The yield behind ruqDeviceYield: returns the time it ended at.
int64_t deviceYield(int32_t ms);

// What the yield runs on; tests replace them to drive it with their own clock.
struct YieldPlatform {
  int64_t (*now)();
  void (*pump)(int64_t now);
  void (*wait)(int32_t ms);
};
void yieldSetPlatform(const YieldPlatform* platform);  // null restores the real one
