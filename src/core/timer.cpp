#include "core/timer.h"

#include <SDL.h>
#include <sys/time.h>
#include <time.h>

#include "core/app_calls.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "core/yield.h"

namespace {

constexpr uint32_t ONCE_TIMER = 20;

struct TimerEntry {
  int64_t deadline;
  TimerFunction function;
  void* userData;
};

struct TimerState {
  TimerEntry entries[TIMER_CAPACITY];
  int32_t count;
  uint8_t started;
};
TimerState timers;

uint32_t sdlTicks() { return SDL_GetTicks(); }

TimerTickSource tickSource = sdlTicks;
// The time zone was read since the device started.
bool zoneRead = false;

// The time base outlives the device: it is taken once, at the first start.
bool baseRecorded = false;
uint32_t baseTicks = 0;
uint32_t lastTicks = 0;
int64_t wrappedTicks = 0;

int findEntry(TimerFunction function, void* userData) {
  for (int i = 0; i < timers.count; i++) {
    if (timers.entries[i].function == function && timers.entries[i].userData == userData) return i;
  }
  return -1;
}

void removeEntry(int index) {
  for (int i = index; i + 1 < timers.count; i++) timers.entries[i] = timers.entries[i + 1];
  timers.count--;
}

}  // namespace

int64_t timerNow() {
  if (!baseRecorded) return 0;
  uint32_t ticks = tickSource();
  // SDL's counter is 32 bits of milliseconds; widen it so it never wraps.
  if (ticks < lastTicks) wrappedTicks += int64_t(1) << 32;
  lastTicks = ticks;
  return wrappedTicks + ticks - baseTicks;
}

void timerSetTickSource(TimerTickSource source) {
  int64_t now = timerNow();
  tickSource = source ? source : sdlTicks;
  if (!baseRecorded) return;
  // Re-based so that the new counter continues from the time reached.
  baseTicks = lastTicks = tickSource();
  wrappedTicks = now;
}

int timerStart() {
  stateOnceInit(ONCE_TIMER, &timers, sizeof timers);
  timers.started = 1;
  // The time zone is read again for each start, but only when a game asks
  // for its offset: reading it costs a file and its parse.
  zoneRead = false;
  if (!baseRecorded) {
    baseTicks = lastTicks = tickSource();
    baseRecorded = true;
  }
  return 0;
}

void timerStop() { stateOnceClear(ONCE_TIMER); }

int timerSet(int32_t ms, TimerFunction function, void* userData) {
  int existing = findEntry(function, userData);
  if (existing >= 0) removeEntry(existing);
  if (!function) {
    errorSet(DEV_TIMER, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  if (timers.count >= TIMER_CAPACITY) {
    errorSet(DEV_TIMER, ERR_TOO_MANY, SEV_FAILURE);
    return 1;
  }
  int64_t deadline = timerNow() + ms;
  // After every entry due no later, so equal deadlines fire in the order set.
  int position = timers.count;
  while (position > 0 && timers.entries[position - 1].deadline > deadline) {
    timers.entries[position] = timers.entries[position - 1];
    position--;
  }
  timers.entries[position] = {deadline, function, userData};
  timers.count++;
  return 0;
}

int timerCancel(TimerFunction function, void* userData) {
  if (!function) {
    errorSet(DEV_TIMER, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  int index = findEntry(function, userData);
  if (index < 0) {
    errorSet(DEV_TIMER, ERR_NOT_FOUND, SEV_FAILURE);
    return 1;
  }
  removeEntry(index);
  return 0;
}

int64_t timerNextDue(int64_t now) {
  if (!deviceEnabled(SW_TIMER)) {
    errorSet(DEV_TIMER, ERR_UNAVAIL, SEV_FAILURE);
    return -1;
  }
  if (timers.count == 0) return -1;
  int64_t wait = timers.entries[0].deadline - now;
  return wait > 0 ? wait : 0;
}

void timerFire(int64_t now) {
  while (deviceEnabled(SW_TIMER) && timers.count > 0 && timers.entries[0].deadline <= now) {
    // Removed first: the function may set itself again.
    TimerEntry entry = timers.entries[0];
    removeEntry(0);
    appCallTimer(entry.function, entry.userData);
    yieldWake();
  }
}

extern "C" int32_t ruqTimerSet(int32_t ms, TimerFunction function, void* userData) {
  if (!deviceEnabled(SW_TIMER)) {
    errorSet(DEV_TIMER, ERR_UNAVAIL, SEV_FAILURE);
    return 1;
  }
  return timerSet(ms, function, userData);
}

extern "C" int32_t ruqTimerCancel(TimerFunction function, void* userData) {
  if (!deviceEnabled(SW_TIMER)) {
    errorSet(DEV_TIMER, ERR_UNAVAIL, SEV_FAILURE);
    return 1;
  }
  return timerCancel(function, userData);
}

// One of the three host functions whose calls bench/host_calls times and
// counts: aligned so that it never straddles a page, where the emulator
// would add a lookup that is the layout's, not the call's.
extern "C" __attribute__((aligned(64))) int32_t ruqTimerGetInt(int32_t property) {
  if (property == 0) return timers.started;
  errorSet(DEV_TIMER, ERR_PARAM, SEV_FAILURE);
  return -1;
}

extern "C" int64_t ruqTimerGetLocalTimeOffset(void) {
  if (!zoneRead) {
    tzset();
    zoneRead = true;
  }
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  return int64_t(local.tm_gmtoff) * 1000;
}

extern "C" int64_t ruqTimerGetMs(void) { return timerNow(); }

extern "C" int64_t ruqTimerGetTicks(void) { return timerNow(); }

extern "C" int64_t ruqTimerGetUTC(void) {
  struct timeval now;
  if (gettimeofday(&now, nullptr) != 0) return -1;
  return int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

const Device timerDevice = {
    .name = "Timer",
    .switchBit = SW_TIMER,
    .onFailure = StartFailure::Required,
    .start = timerStart,
    .stop = timerStop,
};
