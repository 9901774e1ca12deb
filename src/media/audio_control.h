// What the rest of the host reaches of the music player beside its slots.
#pragma once

#include <stdint.h>

// Moves the music volume by `delta`, clamped to 0 .. 256.
void audioVolumeAdjust(int32_t delta);

