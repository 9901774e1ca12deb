// What the rest of the host (the volume keys, the device's tests) reaches of
// the sound device beside its slots.
#pragma once

#include <stdint.h>

// Sets the master volume (clamped to 0 .. 256); 0 removes the mixing hook,
// leaving 0 installs it again. 1 when the device is not running.
int32_t soundMasterVolumeSet(int32_t volume);
int32_t soundMasterVolume();

// Queues one command with `count` arguments for the audio thread, waiting
// for room in slices of the yield; drops it once the device has stalled.
void soundQueue(uint32_t number, int32_t channel, const uintptr_t* arguments, uint32_t count);
