// What the rest of the host reaches of the music player beside its slots.
#pragma once

#include <stdint.h>

// Moves the music volume by `delta`, clamped to 0 .. 256.
void audioVolumeAdjust(int32_t delta);

// The video device's part in starting music: a video that plays stops first.
void videoStopForMusic();
// The video device's part of the volume keys.
void videoVolumeAdjust(int32_t delta);
