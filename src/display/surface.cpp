// The surface device: its state and record, start and stop, the settings of
// a module, orientation changes, and what the application and the input
// devices ask of it. The buffers are in surface_format.cpp, a frame's way to
// the display in surface_frame.cpp, SDL's video in surface_video.cpp.
#include <stdlib.h>
#include <string.h>

#include <ruq/debug.h>
#include <ruq/surface.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "display/pixel.h"
#include "display/surface.h"
#include "display/surface_state.h"
#include "memory/memory.h"
#include "platform/pdl.h"

SurfaceState surface;

namespace {

// The headless device: a phone's portrait screen in the commonest 2D format.
constexpr int32_t kHeadlessWidth = 320;
constexpr int32_t kHeadlessHeight = 480;

int fail(int32_t code, int32_t severity) {
  errorSet(DEV_SURFACE, code, severity);
  return 1;
}

void setDebugTextScale() {
  if (surface.app.width < 640) return;
  errorSuspend();
  ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, surface.app.width / 320);
  errorResume();
}

// The text scale of the surface the module starts with. The set-up raises
// it while the device is still its full width; pixel doubling then halves
// the surface, and text on it must be the size it is on any surface of that
// width (headless, in captures), so a raise that no longer fits goes back to
// the start value.
void settleDebugTextScale() {
  errorSuspend();
  ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, surface.app.width >= 640 ? surface.app.width / 320 : 1);
  errorResume();
}

// The set-up on the host's own account: a failure keeps the surface as it
// was and is not the application's error.
void setupQuietly(ruqPixelType type, int32_t direction) {
  errorSuspend();
  surfaceSetup(type, direction);
  errorResume();
}

void enterDoubleBufferMode() {
  if (surface.doubleBufferMode) return;
  surface.doubleBufferMode = 1;
  surface.doubleBuffer = surface.device;
  surface.doubleBuffer.pixels = nullptr;
  surface.doubleBufferOwned = 0;
}

void reportSize(int32_t* width, int32_t* height) {
  *width = surface.device.width;
  *height = surface.device.height;
  // The settings are read before the mode is made (it depends on them):
  // they see the size it will have.
  if (!surface.headless && !surface.videoModeSet) surfaceVideoModeSize(width, height);
}

}  // namespace

int surfaceStart() {
  memset(&surface, 0, sizeof surface);
  surface.device.pixelType = RUQ_PIXEL_RGB565;
  if (getenv("RUQ_HEADLESS")) {
    surface.headless = 1;
    int32_t pitch = kHeadlessWidth * 2;
    void* pixels = ruqMallocOS(size_t(pitch) * kHeadlessHeight, 1);
    if (!pixels) return 1;
    memset(pixels, 0, size_t(pitch) * kHeadlessHeight);
    surface.device = {kHeadlessWidth, kHeadlessHeight, pitch, RUQ_PIXEL_RGB565, pixels};
    surface.deviceOwned = 1;
  }
  surface.dirtyX0 = SURFACE_NOTHING_MARKED;
  if (surfaceSetup(RUQ_PIXEL_RGB565, 0) != 0) {
    surfaceStop();
    return 1;
  }
  setDebugTextScale();
  surface.started = 1;
  configSetSurfaceSizeSource(reportSize);
  return 0;
}

void surfaceStop() {
  configSetSurfaceSizeSource(nullptr);
  if (surface.deviceOwned) free(surface.device.pixels);
  surface.deviceOwned = 0;
  surface.device.pixels = nullptr;
  if (surface.alternateExists && surface.alternate.pixels != surface.app.pixels)
    ruqFreeOSGuarded(surface.alternate.pixels);
  surface.alternateExists = 0;
  if (surface.appOwned) ruqFreeOSGuarded(surface.app.pixels);
  surface.appOwned = 0;
  if (surface.doubleBufferOwned) ruqFreeOSGuarded(surface.doubleBuffer.pixels);
  surface.doubleBufferOwned = 0;
  surface.doubleBuffer.pixels = nullptr;
  surface.app.pixels = nullptr;
  surface.started = 0;
}

const Device surfaceDevice = {
    .name = "Surface",
    .switchBit = SW_SURFACE,
    .onFailure = StartFailure::Required,
    .start = surfaceStart,
    .stop = surfaceStop,
};

void surfaceReconfigure() {
  setupQuietly(surface.app.pixelType, surface.blitDirection);
  setDebugTextScale();
}

void surfaceSettingsRead() { surfaceConfigureForApp(); }

void surfaceConfigureForApp() {
  if (!surface.started) return;
  surface.fixScreenOrientation = configGetRuqInt("FixScreenOrientation", 0);
  if (configGetRuqBool("DoubleBuffer", 0)) {
    enterDoubleBufferMode();
    setupQuietly(RUQ_PIXEL_RGB565, 0);
  }
  if (!surface.headless) {
    // Once a mode exists the flag tells what it is; only a mode still to be
    // made takes the setting (and then the mode obtained decides).
    if (!surface.videoModeSet) {
      surface.hardware = uint8_t(configGetRuqInt("UseHardwareSurface", surface.hardware) != 0);
      surfaceSetVideoMode();
    }
    surfaceReconfigure();
  }
  if (surface.device.width < surface.device.height && surface.fixScreenOrientation == 2) {
    surfaceSetOrientation(1);
    PDL_SetOrientation(3);
  }
  if (configGetRuqBool("SurfacePixelDouble", 0) && !surface.pixelDoubling) {
    enterDoubleBufferMode();
    surface.realPitch = surface.device.pitch;
    surface.device.width >>= 1;
    surface.device.height >>= 1;
    // Half the real pitch, kept a whole number of pixels: an odd-width 16-bit
    // screen would otherwise give the application rows that start on odd
    // addresses. The real pitch stays as the buffer has it.
    int32_t bytes = pixelBytes(surface.device.pixelType);
    surface.device.pitch >>= 1;
    if (bytes > 0) surface.device.pitch -= surface.device.pitch % bytes;
    surface.pixelDoubling = 1;
    setupQuietly(RUQ_PIXEL_RGB565, 0);
    settleDebugTextScale();
  }
}

void surfaceSetOrientation(int32_t orientation) {
  if (orientation == surface.orientation) return;
  surface.orientation = orientation;
  setupQuietly(surface.app.pixelType, surface.blitDirection);
  surface.repaintAsked = 1;
  ruqSurfaceOrientationInfo info = {};
  info.turned = 1;
  info.width = surface.app.width;
  info.height = surface.app.height;
  info.orientation = orientation;
  info.pitch = surface.app.pitch;
  callbackDispatch(DEV_SURFACE, RUQ_SURFACE_CB_ORIENTATION, &info, nullptr, nullptr, 0);
}

int32_t surfaceTurnValue(int32_t value) { return ((value + surface.rotation) % 4 + 4) % 4; }

int32_t surfaceScreenRotation() { return surface.blitDirection == 4 ? surface.orientation : surface.rotation; }

int32_t surfaceDeviceWidth() { return surfaceRealDevice().width; }

int32_t surfaceDeviceHeight() { return surfaceRealDevice().height; }

int surfacePixelDoubling() { return surface.pixelDoubling; }

// The window keeps its size: the device surface is the mode that was set.
void surfaceResize(int32_t, int32_t) {}

extern "C" uint32_t ruqSurfaceRGBToPixel(int32_t red, int32_t green, int32_t blue) {
  return pixelPack(surface.app.pixelType, red, green, blue);
}

extern "C" int32_t ruqSurfaceGetInt(int32_t property) {
  switch (property) {
    case RUQ_SURFACE_PROP_WIDTH:
      return surface.app.width;
    case RUQ_SURFACE_PROP_HEIGHT:
      return surface.app.height;
    case RUQ_SURFACE_PROP_PITCH:
      return surface.app.pitch;
    case RUQ_SURFACE_PROP_PIXEL_TYPE:
      return int32_t(surface.app.pixelType);
    case RUQ_SURFACE_PROP_DEVICE_WIDTH:
      return surface.device.width;
    case RUQ_SURFACE_PROP_DEVICE_HEIGHT:
      return surface.device.height;
    case RUQ_SURFACE_PROP_DEVICE_PIXEL_TYPE:
      return int32_t(surface.device.pixelType);
    case RUQ_SURFACE_PROP_DEVICE_PITCH:
      return surface.device.pitch;
    case RUQ_SURFACE_PROP_BLIT_DIRECTION:
      return surface.blitDirection;
    case 9:
      return 0;
    case 10:
      return 1;
    case RUQ_SURFACE_PROP_ORIENTATION:
      return surface.orientation;
    // The steps of the screen-size settings.
    case RUQ_SURFACE_PROP_TEXTURE_WIDTH:
      return configQuantise(surface.device.width);
    case RUQ_SURFACE_PROP_TEXTURE_HEIGHT:
      return configQuantise(surface.device.height);
    default:
      errorSet(DEV_SURFACE, ERR_PARAM, SEV_MISUSE);
      return -1;
  }
}

extern "C" int32_t ruqSurfaceSetInt(int32_t property, int32_t) {
  if (property == 0) return 0;
  return fail(ERR_PARAM, SEV_MISUSE);
}
