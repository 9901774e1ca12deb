// What the core asks of the devices above it (core/host.h), answered by the
// devices that own each part.
#include "core/host.h"

#include "display/surface.h"
#include "input/keyboard.h"
#include "media/volume.h"

void hostResumeDevices() {
  keyboardReleaseAll();
  surfaceResume();
}

// The two values are the keyboard's (it sets them when it starts); the
// surface turns them by its rotation.
int32_t hostOrientationValue(int32_t property) {
  return surfaceTurnValue(keyboardOrientationValue(property));
}

int32_t hostKeyboardMapsBskToLsk() { return keyboardMapsBskToLsk(); }

void hostVolumeStep(int32_t delta) { volumeAdjust(delta); }
