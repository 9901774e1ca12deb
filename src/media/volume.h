// The volumes of the sound devices, moved together by the platform's volume keys.
#pragma once

#include <stdint.h>

// Moves the mixer's master volume, the music volume and the video volume by
// `delta`, each clamped to 0 .. 256.
void volumeAdjust(int32_t delta);
