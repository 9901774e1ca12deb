// One known picture presented in the direction [frame] Direction asks for
// (RGB565, the commonest 2D format), shown until the file "done" appears in
// the data folder, so that a test can read the window back.
#include <stdio.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

int main(void) {
  int32_t direction = 0;
  ruqConfigGetInt("frame", "Direction", &direction);
  RUQ_CHECK_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, 0, direction), 0);
  int32_t width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH);
  int32_t height = ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT);
  int32_t pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  unsigned char* pixels = ruqSurfaceGetPixels();
  if (!RUQ_CHECK(pixels != 0)) return ruqTestExit();
  // Every field differs between neighbours in both directions, so a turn, a
  // mirror or a pixel's offset shows.
  for (int y = 0; y < height; y++) {
    uint16_t* row = (uint16_t*)(pixels + y * pitch);
    for (int x = 0; x < width; x++) {
      unsigned r = (unsigned)(x * 3 + y) & 31, g = (unsigned)(y * 5 + x / 8) & 63, b = (unsigned)(x / 4 + y / 16 + x * y) & 31;
      row[x] = (uint16_t)(r << 11 | g << 5 | b);
    }
  }
  RUQ_CHECK_EQ(ruqSurfacePresent(), 0);
  char line[96];
  snprintf(line, sizeof line, "frame: shown %dx%d direction %d", (int)width, (int)height, (int)direction);
  ruqDebugTraceLine(line);
  while (!ruqFileCheckExists("done") && !ruqDeviceQuitRequested()) ruqDeviceYield(20);
  return ruqTestExit();
}
