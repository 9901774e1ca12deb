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

int32_t hostOrientationValue(int32_t property) { return surfaceOrientationValue(property); }

int32_t hostKeyboardMapsBskToLsk() { return keyboardMapsBskToLsk(); }

void hostVolumeStep(int32_t delta) { volumeAdjust(delta); }
