// The video, vibration and camera slots from a module: JPEG stills from a
// file and from memory land where they are placed (the same picture, moved),
// finish with callback 2, and other media are refused.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

static int finished;
static int32_t onFinished(void* systemData, void* userData) {
  RUQ_CHECK(systemData == 0);
  (*(int*)userData)++;
  return 0;
}

static uint16_t pixelAt(const unsigned char* pixels, int32_t pitch, int x, int y) {
  return ((const uint16_t*)(pixels + y * pitch))[x];
}

int main(void) {
  RUQ_CHECK_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, 0, 0), 0);
  int32_t width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH);
  int32_t pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  unsigned char* pixels = ruqSurfaceGetPixels();
  if (!RUQ_CHECK(pixels != 0)) return ruqTestExit();
  RUQ_CHECK_EQ(ruqVideoRegister(RUQ_VIDEO_CB_FINISHED, onFinished, &finished), 0);

  // The picture (70 x 46) at the corner, kept to compare with.
  memset(pixels, 0, (size_t)pitch * 46);
  RUQ_CHECK_EQ(ruqVideoPlay("baseline.jpg", 0, 0, 0, 70, 46), 0);
  RUQ_CHECK_EQ(finished, 1);
  static uint16_t corner[46][70];
  pixels = ruqSurfaceGetPixels();
  int distinct = 0;
  for (int y = 0; y < 46; y++)
    for (int x = 0; x < 70; x++) {
      corner[y][x] = pixelAt(pixels, pitch, x, y);
      distinct += corner[y][x] != corner[0][0];
    }
  RUQ_CHECK(distinct > 100);

  // From memory at (-10, -10): the first ten rows and columns are cut off.
  ruqFile* file = ruqFileOpen("baseline.jpg", "rb");
  if (!RUQ_CHECK(file != 0)) return ruqTestExit();
  int32_t size = ruqFileGetSize(file);
  unsigned char* jpeg = malloc((size_t)size);
  RUQ_CHECK_EQ((int32_t)ruqFileRead(jpeg, 1, (uint32_t)size, file), size);
  ruqFileClose(file);
  memset(pixels, 0, (size_t)pitch * 46);
  RUQ_CHECK_EQ(ruqVideoPlayFromBuffer(jpeg, size, 0, -10, -10, 70, 46), 0);
  RUQ_CHECK_EQ(finished, 2);
  pixels = ruqSurfaceGetPixels();
  int moved = 0;
  for (int y = 0; y < 36; y++)
    for (int x = 0; x < 60; x++) moved += pixelAt(pixels, pitch, x, y) != corner[y + 10][x + 10];
  RUQ_CHECK_EQ(moved, 0);
  RUQ_CHECK_EQ(pixelAt(pixels, pitch, 60, 0), 0);
  free(jpeg);

  // Out of sight: finished at once, without even opening the file.
  RUQ_CHECK_EQ(ruqVideoPlay("h264_aac.mp4", 0, width + 1, 0, 10, 10), 0);
  RUQ_CHECK_EQ(finished, 3);
  RUQ_CHECK_EQ(ruqVideoPlay("h264_aac.mp4", 0, 0, 0, 10, 10), 1);
  RUQ_CHECK_EQ(ruqVideoGetError(), ERR_VIDEO_FORMAT);
  RUQ_CHECK_EQ(ruqVideoPlay("flash.swf", 0, 0, 0, 10, 10), 1);
  RUQ_CHECK_EQ(ruqVideoGetError(), ERR_VIDEO_FORMAT);
  RUQ_CHECK_EQ(finished, 3);

  RUQ_CHECK_EQ(ruqVideoSetInt(RUQ_VIDEO_PROP_VOLUME, 1000), 0);
  RUQ_CHECK_EQ(ruqVideoGetInt(RUQ_VIDEO_PROP_VOLUME), 256);
  RUQ_CHECK_EQ(ruqVideoSetInt(RUQ_VIDEO_PROP_VOLUME, -5), 0);
  RUQ_CHECK_EQ(ruqVideoGetInt(RUQ_VIDEO_PROP_VOLUME), -5);
  RUQ_CHECK_EQ(ruqVideoGetInt(RUQ_VIDEO_PROP_AVAILABLE), 1);

  RUQ_CHECK_EQ(ruqVibraVibrate(50, 500), 0);
  RUQ_CHECK_EQ(ruqVibraSetInt(RUQ_VIBRA_PROP_ENABLED, 0), 1);
  RUQ_CHECK_EQ(ruqVibraGetError(), ERR_UNAVAIL);

  RUQ_CHECK_EQ(ruqCameraGetInt(0), 0);
  RUQ_CHECK_EQ(ruqCameraStart(3), 1);
  RUQ_CHECK_EQ(ruqCameraStart(0), 1);
  RUQ_CHECK_EQ(ruqCameraGetError(), ERR_PARAM);
  return ruqTestExit();
}
