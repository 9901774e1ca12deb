// The video device as the rest of the host sees it.
#pragma once

#include <stdint.h>

// The video volume (0 .. 256 by convention; the application may store any
// value up to 256). The volume keys move it with videoVolumeAdjust, which
// clamps the result to 0 .. 256.
int32_t videoVolume();
void videoVolumeAdjust(int32_t delta);

// The mark that a play request is being handled, shared by the video and the
// audio device: a request that finds it taken fails with its device's busy
// error (1001). Take returns 1 when the mark was free and is now taken, 0
// when another request holds it; release frees it.
int mediaPlayMarkTake();
void mediaPlayMarkRelease();
