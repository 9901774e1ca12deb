// What the input devices read of the surface: the rotation positions and
// readings are turned by, the device surface's size and pixel doubling. The
// surface answers; tests put screens of their own in its place.
#pragma once

#include <stdint.h>

struct InputScreen {
  int32_t (*rotation)();  // 0-3 quarter turns
  int32_t (*width)();     // device surface, in pixels
  int32_t (*height)();
  int (*pixelDoubling)();
};

// The screen in use (the surface's unless replaced).
const InputScreen& inputScreen();
// Replaces it; null puts the surface's back.
void inputSetScreen(const InputScreen* screen);
