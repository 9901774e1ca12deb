// The platform pump and wait (declared for the core in core/host.h, whose
// yield calls them) and the platform's input set-up.
#pragma once

#include "core/host.h"

// Gestures and the joystick, from the module's settings.
void platformInputSetup();

// Machines without a joystick (test machines): the pump behaves as if the
// opened joystick were the accelerometer (1) or not (0).
void platformAssumeAccelerometer(int present);

// The joystick's direction keys: an axis moved past ±20001 presses its key,
// back within ±19999 releases it; ±20000 itself changes nothing, so a stick
// resting near the threshold does not chatter.
struct JoystickKey {
  int32_t pressed;
  int32_t axis;
  int32_t positive;  // 1: pressed by positive values, 0: by negative ones
  int32_t key;
};
struct KeyChange {
  int32_t key;
  int32_t pressed;
};
constexpr int JOYSTICK_KEYS = 4;
// Applies a move of `axis` to `value` to the table; the key changes it makes
// go to `changes` (room for JOYSTICK_KEYS), their number is returned.
int joystickAxisKeys(JoystickKey* table, int32_t axis, int16_t value, KeyChange* changes);
