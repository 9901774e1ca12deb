// The accelerometer device as the event pump sees it.
#pragma once

#include <stdint.h>

#include "core/device.h"

// The joystick the platform presents the accelerometer as was found (1) or
// not (0); set when the joysticks are opened.
void accelSetPresent(int present);
// Or not known yet: `probe` opens the joysticks and says whether the sensor is
// among them (1) or not (0), called at the first reading, start or question
// about the sensor's presence.
void accelSetProbe(int (*probe)());

// New raw values of the three axes (the pump has already turned y).
void accelUpdate(int32_t x, int32_t y, int32_t z);

// One reading step: the raw sample turned to the screen's rotation (0-3),
// scaled by `scale` percent (0: not scaled) and damped into `reading` by
// `damping` percent (0 to 99).
struct AccelReading {
  int32_t x, y, z;
};
AccelReading accelStep(AccelReading reading, AccelReading sample, int32_t rotation, int32_t scale,
                       int32_t damping);
