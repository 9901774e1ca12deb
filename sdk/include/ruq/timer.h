// The runtime's clock and one-shot timers.
#ifndef RUQ_TIMER_H
#define RUQ_TIMER_H

#include "types.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_TIMER_MAX = 32,
  RUQ_TIMER_PROP_STARTED = 0
};

// Called during a yield of the application as function(null, userData).
typedef void (*ruqTimerFunction)(void* systemData, void* userData);

int32_t ruqTimerCancel(ruqTimerFunction function, void* userData);
int32_t ruqTimerGetInt(int32_t property);
// The local time zone's offset from UTC, in milliseconds.
int64_t ruqTimerGetLocalTimeOffset(void);
// Milliseconds since the host's clock started.
int64_t ruqTimerGetMs(void);
int64_t ruqTimerGetTicks(void);
// Milliseconds since the Unix epoch; -1 when the clock cannot be read.
int64_t ruqTimerGetUTC(void);
// One-shot: fires once, ms milliseconds from now; setting the same function
// and user data again moves the timer.
int32_t ruqTimerSet(int32_t ms, ruqTimerFunction function, void* userData);

RUQ_EXTERN_C_END

#endif
