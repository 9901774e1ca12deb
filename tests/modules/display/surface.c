// The surface slots as a module sees them, headless or on a window: the
// screen size settings, properties, formats, and frames that reach the
// device buffer (read back through the blit handler's destination).
#include <stdio.h>
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

static const int32_t kSteps[] = {128, 176, 208, 220, 240, 288,  320,  352,  416,  480,  512, 540,
                                 600, 640, 768, 800, 960, 1024, 1152, 1280, 1600, 2048, 4096};

static int32_t quantise(int32_t value) {
  for (unsigned i = 0; i < sizeof kSteps / sizeof kSteps[0]; i++)
    if (kSteps[i] >= value) return kSteps[i];
  return value;
}

static const ruqPixelType kTypes[] = {
    RUQ_PIXEL_RGB444,   RUQ_PIXEL_RGB565,   RUQ_PIXEL_RGB555,  RUQ_PIXEL_RGB5551, RUQ_PIXEL_RGB888,  RUQ_PIXEL_RGB666,
    RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGBX8888, RUQ_PIXEL_BGR444,  RUQ_PIXEL_BGR565,  RUQ_PIXEL_BGR555,  RUQ_PIXEL_BGR5551,
    RUQ_PIXEL_BGR888,   RUQ_PIXEL_BGR666,   RUQ_PIXEL_XBGR8888, RUQ_PIXEL_BGRX8888};

static ruqSurfaceDesc device, source;
static int blits;

static int32_t onBlit(void* data, void* userData) {
  (void)userData;
  device = ((ruqSurfaceBlitInfo*)data)->destination;
  source = ((ruqSurfaceBlitInfo*)data)->source;
  blits++;
  return 0;
}

// Colours every type holds exactly: four bits a component, at the top.
static void colourAt(int x, int y, int* r, int* g, int* b) {
  *r = (x & 15) << 4;
  *g = (y & 15) << 4;
  *b = ((x * 3 + y) & 15) << 4;
}

static void storePixel(unsigned char* at, int bytes, uint32_t value) {
  for (int i = 0; i < bytes; i++) at[i] = (unsigned char)(value >> (8 * i));
}

static uint32_t loadPixel(const unsigned char* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; i++) value |= (uint32_t)at[i] << (8 * i);
  return value;
}

// Draws a 40 x 30 patch at (x0, y0) in the current type, marks and presents
// it, and checks the device buffer: the patch in the device's RGB565 and
// nothing else changed from `background`.
static void presentPatch(ruqPixelType type, int x0, int y0, uint16_t background) {
  int bytes = (type >> 4) & 7;
  unsigned char* pixels = ruqSurfaceGetPixels();
  int32_t pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  for (int y = y0; y < y0 + 30; y++)
    for (int x = x0; x < x0 + 40; x++) {
      int r, g, b;
      colourAt(x, y, &r, &g, &b);
      storePixel(pixels + y * pitch + x * bytes, bytes, ruqSurfaceRGBToPixel(r, g, b));
    }
  ruqSurfaceInvalidateRect(x0, y0, 40, 30);
  blits = 0;
  RUQ_CHECK_EQ(ruqSurfacePresent(), 0);
  RUQ_CHECK_EQ(blits, 1);
  if (!RUQ_CHECK(device.pixels != 0)) return;
  int wrong = 0;
  for (int y = 0; y < device.height && wrong < 3; y++)
    for (int x = 0; x < device.width && wrong < 3; x++) {
      uint32_t got = loadPixel((const unsigned char*)device.pixels + y * device.pitch + x * 2, 2);
      uint32_t expected = background;
      if (x >= x0 && x < x0 + 40 && y >= y0 && y < y0 + 30) {
        int r, g, b;
        colourAt(x, y, &r, &g, &b);
        expected = (uint32_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      }
      if (got != expected) {
        char line[128];
        snprintf(line, sizeof line, "surface: type 0x%x shows 0x%x at (%d, %d), expected 0x%x", (unsigned)type,
                 (unsigned)got, x, y, (unsigned)expected);
        ruqDebugTraceLine(line);
        RUQ_CHECK_EQ(got, expected);
        wrong++;
      }
    }
}

int main(void) {
  int32_t width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_WIDTH);
  int32_t height = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_HEIGHT);
  int32_t expectedWidth = 320, expectedHeight = 480;
  ruqConfigGetInt("surface", "DeviceWidth", &expectedWidth);
  ruqConfigGetInt("surface", "DeviceHeight", &expectedHeight);
  RUQ_CHECK_EQ(width, expectedWidth);
  RUQ_CHECK_EQ(height, expectedHeight);

  // The screen-size keys are the product of the real surface (set before
  // pixel doubling halves what the application is told).
  int32_t doubled = 0;
  ruqConfigGetInt("surface", "Doubled", &doubled);
  int32_t scale = doubled ? 2 : 1;
  int32_t size = 0, exact = 0;
  RUQ_CHECK_EQ(ruqConfigGetInt("ruq", "SCREENSIZE", &size), 0);
  RUQ_CHECK_EQ(ruqConfigGetInt("ruq", "SCREENSIZE_NQ", &exact), 0);
  RUQ_CHECK_EQ(size, quantise(width * scale) * quantise(height * scale));
  RUQ_CHECK_EQ(exact, width * height * scale * scale);

  RUQ_CHECK_EQ(ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH), width);
  RUQ_CHECK_EQ(ruqSurfaceGetInt(RUQ_SURFACE_PROP_PIXEL_TYPE), RUQ_PIXEL_RGB565);
  RUQ_CHECK_EQ(ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_PIXEL_TYPE), RUQ_PIXEL_RGB565);
  RUQ_CHECK_EQ(ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_PITCH), width * 2);
  RUQ_CHECK_EQ(ruqSurfaceGetInt(RUQ_SURFACE_PROP_TEXTURE_WIDTH), quantise(width));
  RUQ_CHECK_EQ(ruqSurfaceGetInt(14), -1);
  RUQ_CHECK_EQ(ruqSurfaceGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqSurfaceSetFormat(0x424, 0, 0, 0), 1);
  RUQ_CHECK_EQ(ruqSurfaceGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, width * 2 + 1, 0, 0), 1);
  RUQ_CHECK_EQ(ruqSurfaceGetError(), ERR_PARAM);

  // The start sequence cleared the surface; draw on the device itself.
  unsigned char* pixels = ruqSurfaceGetPixels();
  RUQ_CHECK(pixels != 0);
  RUQ_CHECK_EQ(loadPixel(pixels + (height / 2) * width * 2 + width, 2), 0u);
  RUQ_CHECK_EQ(ruqSurfaceRegisterCallback(RUQ_SURFACE_CB_BLIT, onBlit, 0), 0);
  if (doubled) {
    // Doubled frames are scaled into a buffer the application never sees:
    // the blit block names the application surface on both sides.
    RUQ_CHECK(pixels != 0 && ruqSurfaceGetPixels() == pixels);
    RUQ_CHECK_EQ(ruqSurfacePresent(), 0);
    RUQ_CHECK_EQ(blits, 1);
    RUQ_CHECK(device.pixels == pixels && source.pixels == pixels);
    RUQ_CHECK_EQ(device.width, width);
    RUQ_CHECK_EQ(device.height, height);
    return ruqTestExit();
  }
  presentPatch(RUQ_PIXEL_RGB565, 3, 5, 0);

  // Every type through its own host buffer, one patch each, the device
  // keeping what the earlier presents left.
  for (unsigned i = 0; i < sizeof kTypes / sizeof kTypes[0]; i++) {
    if (!RUQ_CHECK_EQ(ruqSurfaceSetFormat(kTypes[i], 0, 0, 0), 0)) continue;
    // A black surface, shown whole, clears what earlier presents left.
    unsigned char* rows = ruqSurfaceGetPixels();
    int32_t rowBytes = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH) * (int32_t)((kTypes[i] >> 4) & 7);
    for (int32_t y = 0; y < ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT); y++)
      memset(rows + y * ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH), 0, (size_t)rowBytes);
    ruqSurfacePresent();
    presentPatch(kTypes[i], (int)(i * 7) % (width - 40), (int)(i * 13) % (height - 30), 0);
  }
  return ruqTestExit();
}
