// What the rest of the host (the volume keys, the device's tests) reaches of
// the sound device beside its slots.
#pragma once

#include <stdint.h>

// Sets the master volume (clamped to 0 .. 256); at 0 the mixer goes on
// draining the ring and playing the channels, silently. 1 when the device is
// not running.
int32_t soundMasterVolumeSet(int32_t volume);
int32_t soundMasterVolume();

// Queues one command with `count` arguments for the audio thread, waiting
// for room in slices of the yield for at most one mix period. A wait that
// runs out marks the device stalled and drops the command; while stalled,
// commands are dropped at once until the ring has drained. False when the
// command was dropped.
bool soundQueue(uint32_t number, int32_t channel, const uintptr_t* arguments, uint32_t count);
