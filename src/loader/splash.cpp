// The splash screen: a background colour, an image, or both, shown while a
// module loads and kept on screen for at least its minimum duration.
#include "loader/splash.h"

#include <string.h>

#include <ruq/device.h>
#include <ruq/keyboard.h>
#include <ruq/surface.h>
#include <ruq/video.h>

#include "config/config.h"
#include "core/error.h"
#include "core/state.h"
#include "core/timer.h"
#include "diag/message.h"
#include "display/pixel.h"
#include "loader/run_queue.h"

namespace {

// Each hook call yields once, draws the splash if drawing is still due, and updates the keyboard.
// The start value first resets the shared state, so it has to come before the other values; the
// end value then holds until the minimum duration has passed and stops the video. Platform calls
// run between errorSuspend and errorResume, while settings are read and messages raised outside
// that bracket.
constexpr int32_t kSplashStart = -1;
constexpr int32_t kSplashEnd = -2;
constexpr int32_t kDefaultMinDuration = 1000;
constexpr int32_t kSizeNotSet = -1;

struct SplashState {
  int64_t time;         // when the splash was drawn (or started)
  uint16_t minDuration; // milliseconds
  uint8_t pending;      // drawing is due
  uint8_t done;         // nothing to wait for
};
SplashState splash;

void keyboardUpdate() {
  errorSuspend();
  ruqKeyboardUpdate();
  errorResume();
}

// One yield; false when a quit was requested meanwhile.
bool yieldOnce() {
  errorSuspend();
  ruqDeviceYield(0);
  errorResume();
  return !core.quitRequest;
}

// A colour component: false when the setting is absent (it counts as 0).
bool component(const char* key, int32_t* value) {
  int32_t setting = 0;
  // Zero from the checked read means the key was found. Only the low eight bits are kept, so 300
  // becomes 44.
  bool present = configGetRuqIntChecked(key, &setting) == 0;
  *value = present ? (setting & 0xFF) : 0;
  return present;
}

// Does not suspend errors itself; draw brackets the call.
ruqSurfaceDesc surfaceNow() {
  ruqSurfaceDesc surface = {ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH), ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT),
                            ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH),
                            ruqPixelType(ruqSurfaceGetInt(RUQ_SURFACE_PROP_PIXEL_TYPE)), ruqSurfaceGetPixels()};
  return surface;
}

void fill(const ruqSurfaceDesc& surface, uint32_t pixel) {
  int32_t bytes = pixelBytes(surface.pixelType);
  if (!surface.pixels || bytes == 0) return;
  uint8_t* row = static_cast<uint8_t*>(surface.pixels);
  // Rows advance by the pitch in bytes, which may exceed width * bytes; any padding is left
  // untouched.
  for (int32_t y = 0; y < surface.height; y++, row += surface.pitch) {
    uint8_t* at = row;
    for (int32_t x = 0; x < surface.width; x++, at += bytes) {
      if (bytes == 2) {
        uint16_t half = uint16_t(pixel);
        memcpy(at, &half, 2);
      } else if (bytes == 4) {
        memcpy(at, &pixel, 4);
      } else {
        // Low byte first: with three bytes, pixel 0x112233 is stored as 33 22 11.
        for (int32_t i = 0; i < bytes; i++) at[i] = uint8_t(pixel >> (8 * i));
      }
    }
  }
}

void showImage(const char* path, int32_t surfaceWidth, int32_t surfaceHeight) {
  int32_t width = configGetRuqInt("SplashscreenWidth", kSizeNotSet);
  int32_t height = configGetRuqInt("SplashscreenHeight", kSizeNotSet);
  bool widthSet = width != kSizeNotSet;
  bool heightSet = height != kSizeNotSet;
  if (widthSet != heightSet) errorMessage("SplashscreenWidth should co-exist with SplashscreenHeight.");
  int32_t x = 0;
  int32_t y = 0;
  if (widthSet && heightSet) {
    // Centred: a 200-wide image on a 320-wide surface starts at 160 - 100 = 60. A larger image
    // gets a negative start.
    x = surfaceWidth / 2 - width / 2;
    y = surfaceHeight / 2 - height / 2;
  } else {
    // With one size missing, the image stays at 0, 0 and the missing size is taken from the
    // surface.
    if (!widthSet) width = surfaceWidth;
    if (!heightSet) height = surfaceHeight;
  }
  errorSuspend();
  int32_t failed = ruqVideoPlay(path, 0, x, y, width, height);
  errorResume();
  if (failed) {
    errorMessage("Error loading splash screen: %s.  Is this file included in your assets?", path);
    // A failed image cancels the minimum duration, even when a background colour was drawn.
    splash.done = 1;
  }
}

void draw() {
  // Cleared first, so one start leads to one drawing.
  splash.pending = 0;
  splash.minDuration = uint16_t(configGetRuqInt("SplashMinDuration", kDefaultMinDuration));

  errorSuspend();
  ruqSurfaceDesc surface = surfaceNow();
  errorResume();

  int32_t red, green, blue;
  // All three are read before they are combined: a short-circuited || would leave later components
  // unset for the fill.
  bool redSet = component("SplashScreenBkR", &red);
  bool greenSet = component("SplashScreenBkG", &green);
  bool blueSet = component("SplashScreenBkB", &blue);
  bool colourSet = redSet || greenSet || blueSet;
  errorSuspend();
  if (colourSet) {
    fill(surface, ruqSurfaceRGBToPixel(red, green, blue));
    ruqSurfacePresent();
  } else if (loader.queueCount == 0) {
    ruqSurfacePresent();
  }
  errorResume();

  char path[CONFIG_VALUE_SIZE];
  bool imageSet = configGetRuqString("Splashscreen", path) == 0;
  if (imageSet) showImage(path, surface.width, surface.height);
  if (!imageSet && !colourSet) splash.done = 1;
  // Taken again after drawing, so time spent loading the image does not count towards the minimum
  // duration.
  splash.time = timerNow();
}

}  // namespace

bool splashConfigured() {
  static const char* const kKeys[] = {"SplashScreenBkR", "SplashScreenBkG", "SplashScreenBkB", "Splashscreen"};
  char value[CONFIG_VALUE_SIZE];
  for (const char* key : kKeys)
    if (configGetRuqString(key, value) == 0) return true;
  return false;
}

void splashHook(int32_t value) {
  if (value == kSplashStart) {
    splash.pending = 1;
    splash.done = 0;
    splash.time = timerNow();
    keyboardUpdate();
  }
  // A quit request leaves at once, before any drawing or waiting.
  if (!yieldOnce()) return;
  if (splash.pending) draw();
  keyboardUpdate();
  if (value != kSplashEnd) return;
  if (!splash.done) {
    // Drawn at 5000 with a minimum of 1000, this runs until 6000; a load that took longer adds no
    // wait.
    while (timerNow() - splash.time < splash.minDuration) {
      if (!yieldOnce()) return;
      if (splash.pending) draw();
      keyboardUpdate();
    }
  }
  errorSuspend();
  ruqVideoStop();
  errorResume();
}
