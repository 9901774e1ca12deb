// A started surface as the application sees it: headless (a 320 x 480
// RGB565 device in memory) or on SDL's dummy video driver, with the devices
// it leans on and error recording on.
#pragma once

#include <gtest/gtest.h>
#include <SDL/SDL.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <ruq/errors.h>
#include <ruq/surface.h>

#include "config/config.h"
#include "core/device.h"
#include "core/error.h"
#include "display/pixel.h"
#include "display/surface.h"

constexpr uint32_t kSurfaceDevices = SW_ERROR | SW_CALLBACKS | SW_CONFIG | SW_FILE | SW_SURFACE;

class SurfaceFixture : public ::testing::Test {
 protected:
  // `headless`: RUQ_HEADLESS; else SDL's dummy driver (ctest sets
  // SDL_VIDEODRIVER=dummy for every unit test).
  void startSurface(bool headless) {
    if (headless) {
      setenv("RUQ_HEADLESS", "1", 1);
    } else {
      unsetenv("RUQ_HEADLESS");
      ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
      sdlStarted = true;
    }
    ASSERT_EQ(devicesStart(kSurfaceDevices), 0);
    errorEnableForApp();
  }

  void TearDown() override {
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
    unsetenv("RUQ_HEADLESS");
    if (sdlStarted) SDL_Quit();
  }

  static void setting(const char* key, const char* value) {
    ASSERT_EQ(configSet(configKeyHash("ruq", key), value), 0);
  }

  static int32_t prop(int32_t property) { return ruqSurfaceGetInt(property); }

  static ruqSurfaceDesc appSurface() {
    ruqSurfaceDesc desc = {prop(0), prop(1), prop(2), ruqPixelType(prop(3)), ruqSurfaceGetPixels()};
    return desc;
  }

  static uint32_t readPixel(const ruqSurfaceDesc& desc, int32_t x, int32_t y) {
    const uint8_t* at = static_cast<const uint8_t*>(desc.pixels) + int64_t(y) * desc.pitch + x * pixelBytes(desc.pixelType);
    uint32_t value = 0;
    memcpy(&value, at, size_t(pixelBytes(desc.pixelType)));
    return value;
  }

  static void writePixel(const ruqSurfaceDesc& desc, int32_t x, int32_t y, uint32_t value) {
    uint8_t* at = static_cast<uint8_t*>(desc.pixels) + int64_t(y) * desc.pitch + x * pixelBytes(desc.pixelType);
    memcpy(at, &value, size_t(pixelBytes(desc.pixelType)));
  }

  // A picture that differs at every pixel: the colour of (x, y) in any type.
  static PixelColour colourAt(int32_t x, int32_t y) {
    return {uint8_t(x * 7 + y), uint8_t(y * 5 + 3 * x), uint8_t(x ^ (y * 3))};
  }

  static void drawPicture(const ruqSurfaceDesc& desc) {
    for (int32_t y = 0; y < desc.height; y++)
      for (int32_t x = 0; x < desc.width; x++) {
        PixelColour c = colourAt(x, y);
        writePixel(desc, x, y, pixelPack(desc.pixelType, c.r, c.g, c.b));
      }
  }

  // The device pixel the application's (x, y) lands on, for rotation r on
  // an application surface of width w and height h.
  static void landing(int32_t r, int32_t w, int32_t h, int32_t x, int32_t y, int32_t* dx, int32_t* dy) {
    switch (r) {
      case 0: *dx = x; *dy = y; break;
      case 1: *dx = h - 1 - y; *dy = x; break;
      case 2: *dx = w - 1 - x; *dy = h - 1 - y; break;
      default: *dx = y; *dy = w - 1 - x; break;
    }
  }

  // The device buffer against the application's picture: every pixel, as
  // the device's type holds the application's colour.
  static void expectDeviceShows(const ruqSurfaceDesc& app, int32_t rotation, int32_t scale = 1) {
    ruqSurfaceDesc device = surfaceDeviceBuffer();
    ASSERT_NE(device.pixels, nullptr);
    int mismatches = 0;
    for (int32_t y = 0; y < app.height && mismatches < 5; y++)
      for (int32_t x = 0; x < app.width && mismatches < 5; x++) {
        PixelColour c = pixelUnpack(app.pixelType, readPixel(app, x, y));
        uint32_t expected = pixelPack(device.pixelType, c.r, c.g, c.b);
        int32_t dx, dy;
        landing(rotation, app.width, app.height, x, y, &dx, &dy);
        for (int32_t sy = 0; sy < scale; sy++)
          for (int32_t sx = 0; sx < scale; sx++) {
            uint32_t got = readPixel(device, dx * scale + sx, dy * scale + sy);
            if (got != expected) {
              ADD_FAILURE() << "application (" << x << ", " << y << ") shows as " << std::hex << got
                            << " at device (" << std::dec << dx * scale + sx << ", " << dy * scale + sy
                            << "), expected " << std::hex << expected;
              mismatches++;
            }
          }
      }
  }

  static void clearDevice() {
    ruqSurfaceDesc device = surfaceDeviceBuffer();
    for (int32_t y = 0; y < device.height; y++)
      memset(static_cast<uint8_t*>(device.pixels) + int64_t(y) * device.pitch, 0,
             size_t(device.width * pixelBytes(device.pixelType)));
  }

  bool sdlStarted = false;
};
