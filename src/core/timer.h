// The runtime's clock and one-shot timers whose functions run on the
// application's stack during its yields.
#pragma once

#include <stdint.h>

#include <ruq/timer.h>

constexpr int TIMER_CAPACITY = 32;

using TimerFunction = ruqTimerFunction;

// Milliseconds since the Timer device first started (SDL's tick counter);
// 0 before it ever started.
int64_t timerNow();

// Where the clock's milliseconds come from: SDL's tick counter unless
// another 32-bit millisecond counter is installed (null restores SDL's). The
// time base carries on across the change, so timerNow never jumps.
using TimerTickSource = uint32_t (*)();
void timerSetTickSource(TimerTickSource source);

// Milliseconds until the earliest deadline (0 once it has passed), or -1 when
// no timer is set or the device is off.
int64_t timerNextDue(int64_t now);

// Calls, in deadline order, every timer whose deadline is not later than `now`.
void timerFire(int64_t now);

int timerStart();
void timerStop();

// The same list operations the application's slots use, without the checks
// of the device switch (the run sequence's automatic stop uses them).
int timerSet(int32_t ms, TimerFunction function, void* userData);
int timerCancel(TimerFunction function, void* userData);
