// The runtime's clock and one-shot timers.
#pragma once

#include <stdint.h>

// Milliseconds since the Timer device first started (SDL's tick counter).
int64_t timerNow();
