// The keyboard device as the rest of the host sees it.
#pragma once

#include <stdint.h>

#include "core/device.h"
#include "input/keys.h"

// The pump's entry points: a key went down (1) or up (0); a character was typed.
void keyEvent(int32_t key, int32_t pressed);
void charEvent(uint16_t character);

// Every held key is released: with `sendEvents` the application hears a
// release for each key it saw held (a message box); without, the keys are
// only forgotten (a resume).
void keyboardReleaseAll(int sendEvents = 0);

// The first real key configuration maps to an abstract key, 0 when none.
int32_t abstractKeyFirst(int32_t abstractCode);

// 1 when some pair maps the abstract key 210 to key 73 (Device property 11).
int32_t keyboardMapsBskToLsk();

// The values the keyboard gives Device properties 17 and 18 at its start,
// before the surface turns them: from whether the abstract key 209 is first
// mapped to key 73. Both 0 while the keyboard is off.
int32_t keyboardOrientationValue(int32_t property);
