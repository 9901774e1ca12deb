// What a module is given on a surface of the device size its settings name
// (SDL's dummy driver takes [RUQ] WindowSize), doubled or not: it says the
// application surface's size and pitch, the device pitch and the debug text
// scale in one line, and checks that both pitches are whole pixels, so that
// rows indexed by pitch / 2 start where the host put them.
#include <stdio.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

int main(void) {
  int32_t width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH), height = ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT);
  int32_t pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  int32_t devicePitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_PITCH);
  RUQ_CHECK_EQ(ruqSurfaceGetInt(RUQ_SURFACE_PROP_PIXEL_TYPE), RUQ_PIXEL_RGB565);
  RUQ_CHECK_EQ(pitch % 2, 0);
  RUQ_CHECK_EQ(devicePitch % 2, 0);
  RUQ_CHECK(pitch >= width * 2);
  // Every row through a 16-bit pointer, as a game indexes its image.
  uint16_t* pixels = (uint16_t*)ruqSurfaceGetPixels();
  RUQ_CHECK(pixels != 0 && ((uintptr_t)pixels & 1) == 0);
  for (int32_t y = 0; pixels && y < height; y++)
    for (int32_t x = 0; x < width; x++) pixels[y * (pitch / 2) + x] = (uint16_t)(x ^ y);
  ruqDebugDrawText(0, 0, "text", 0);
  RUQ_CHECK_EQ(ruqSurfacePresent(), 0);
  printf("doubled: %dx%d pitch %d device pitch %d text scale %d\n", (int)width, (int)height, (int)pitch,
         (int)devicePitch, (int)ruqDebugGetInt(RUQ_DEBUG_PROP_TEXT_SCALE));
  return ruqTestExit();
}
