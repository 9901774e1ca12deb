// The application's yield: where the host pumps events, fires timers and
// delivers queued callbacks.
#pragma once

#include <stdint.h>

#include "core/state.h"

// The wake flag and the waiting count are also read and set from the audio
// and network threads (through the callback queue): single-byte atomic
// accesses, with no ordering needed beyond the byte itself.
inline uint8_t wakeFlagGet() { return __atomic_load_n(&core.wakeFlag, __ATOMIC_RELAXED); }
inline void wakeFlagSet(uint8_t value) { __atomic_store_n(&core.wakeFlag, value, __ATOMIC_RELAXED); }
inline void waitingCountAdd(int delta) {
  uint8_t count = __atomic_load_n(&core.waitingCount, __ATOMIC_RELAXED);
  __atomic_store_n(&core.waitingCount, uint8_t(count + delta), __ATOMIC_RELAXED);
}

// Sets the wake flag while a yield-until-event is waiting.
void yieldWake();

// One full yield step at time `now`.
void yieldFullStep(int64_t now);

// The yield behind ruqDeviceYield: returns the time it ended at.
int64_t deviceYield(int32_t ms);

// What the watchdog's thread sees of the yields: `sequence` moves at every
// entry to and exit from one, `depth` counts those in progress. Written by
// the main thread only, read by the watchdog (word-sized, no ordering).
struct YieldActivity {
  uint32_t sequence;
  uint32_t depth;
};
extern YieldActivity yieldActivity;
// Called at the entry of the next yield when set (the watchdog starts its
// thread there); it clears itself. Main thread.
extern void (*yieldWatcher)();

// What the yield runs on; tests replace them to drive it with their own clock.
struct YieldPlatform {
  int64_t (*now)();
  void (*pump)(int64_t now);
  void (*wait)(int32_t ms);
};
void yieldSetPlatform(const YieldPlatform* platform);  // null restores the real one
