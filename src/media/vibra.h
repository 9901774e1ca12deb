// The Vibra device as the rest of the host sees it.
#pragma once

#include <stdint.h>

// Host time (timerNow) at which the vibration last asked for ends; 0 when
// none was asked for or it was stopped.
int64_t vibraEndTime();
