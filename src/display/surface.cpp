// The surface device: the application's frame buffer and the buffers behind
// it, the set-up that derives them from a pixel type and a blit direction,
// the dirty rectangle, composing a frame and the application's slots. What
// talks to SDL's video lives in surface_video.cpp.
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
constexpr const char* kBufferTag = "Surface";

int fail(int32_t code, int32_t severity) {
  errorSet(DEV_SURFACE, code, severity);
  return 1;
}

// A zero-filled host buffer behind guard pages; null when memory is short.
void* allocateBuffer(int64_t size) {
  if (size <= 0 || size > INT32_MAX) return nullptr;
  void* block = ruqMallocOSGuarded(size_t(size), kBufferTag, 0);
  if (block) memset(block, 0, size_t(size));
  return block;
}

// The current host-owned application buffer becomes the alternate, whose
// previous buffer (if any) is given back: at most two host buffers live
// besides the double buffer.
void surfaceRetireBuffer() {
  if (surface.alternateExists) ruqFreeOSGuarded(surface.alternate.pixels);
  surface.alternate = surface.app;
  surface.alternateExists = 1;
  surface.appOwned = 0;
}

// The double buffer in the device's shape; 1 when it cannot be allocated
// (the old one, if any, is then kept).
int prepareDoubleBuffer() {
  ruqSurfaceDesc& buffer = surface.doubleBuffer;
  const ruqSurfaceDesc& device = surface.device;
  int64_t wanted = int64_t(device.height) * device.pitch;
  if (!buffer.pixels || int64_t(buffer.height) * buffer.pitch != wanted) {
    void* fresh = allocateBuffer(wanted);
    if (!fresh) return 1;
    if (buffer.pixels && surface.doubleBufferOwned) ruqFreeOSGuarded(buffer.pixels);
    buffer.pixels = fresh;
    surface.doubleBufferOwned = 1;
  }
  buffer.width = device.width;
  buffer.height = device.height;
  buffer.pitch = device.pitch;
  buffer.pixelType = device.pixelType;
  return 0;
}

// The application's own buffer when the host must supply one: kept when it
// already fits, else the alternate when it fits, else a new one. 1 when
// memory is short; the application surface then stays as it was.
int prepareHostBuffer(ruqPixelType type, int32_t pitch, int32_t height) {
  ruqSurfaceDesc& app = surface.app;
  if (surface.appOwned && app.pixelType == type && app.pitch == pitch && app.height == height) return 0;

  ruqSurfaceDesc& alternate = surface.alternate;
  // The alternate must also hold every row: a buffer of fewer rows at the
  // same pitch would be overrun.
  if (surface.alternateExists && alternate.pixelType == type && alternate.pitch == pitch &&
      alternate.height >= height) {
    if (!surface.appOwned) {
      app = alternate;
      surface.alternateExists = 0;
      alternate = {};
    } else {
      ruqSurfaceDesc previous = app;
      app = alternate;
      alternate = previous;
    }
    surface.appOwned = 1;
    return 0;
  }

  void* fresh = allocateBuffer(int64_t(height) * pitch);
  if (!fresh) return 1;
  if (surface.appOwned) surfaceRetireBuffer();
  app.pitch = pitch;
  app.pixelType = type;
  app.pixels = fresh;
  surface.appOwned = 1;
  return 0;
}

void chooseConverter() {
  pixelConverterChoose(&surface.converter, surface.app.pixelType, surface.device.pixelType, surface.rotation,
                       surface.pixelDoubling ? 2 : 1);
}

// The one procedure behind ruqSurfaceSetFormat and the internal set-up.
int setFormat(ruqPixelType type, int32_t pitch, void* buffer, int32_t direction, bool checkPitch) {
  if (!pixelTypeValid(type) || uint32_t(direction) > 4) return fail(ERR_PARAM, SEV_MISUSE);
  int32_t rotation = direction == 4 ? 0 : (direction + surface.orientation) % 4;
  int32_t width = surface.device.width, height = surface.device.height;
  if (rotation & 1) {
    int32_t swap = width;
    width = height;
    height = swap;
  }
  int32_t bytes = pixelBytes(type);
  int32_t tightPitch = width * bytes;
  if (checkPitch && pitch != 0 && (pitch < tightPitch || pitch % bytes != 0)) return fail(ERR_PARAM, SEV_MISUSE);

  ruqSurfaceDesc& app = surface.app;
  if (buffer) {
    if (surface.appOwned) surfaceRetireBuffer();
    app.pitch = pitch != 0 ? pitch : tightPitch;
    app.pixelType = type;
    app.pixels = buffer;
  } else if ((pitch == 0 || pitch == surface.device.pitch) && rotation == 0 && type == surface.device.pixelType) {
    // The application draws on the device surface, or on the double buffer
    // that stands in for it.
    if (surface.doubleBufferMode && prepareDoubleBuffer() != 0) return fail(ERR_MEM, SEV_FAILURE);
    if (surface.appOwned) surfaceRetireBuffer();
    const ruqSurfaceDesc& shared = surface.doubleBufferMode ? surface.doubleBuffer : surface.device;
    app.pitch = shared.pitch;
    app.pixelType = shared.pixelType;
    app.pixels = shared.pixels;
  } else {
    if (prepareHostBuffer(type, pitch != 0 ? pitch : tightPitch, height) != 0) return fail(ERR_MEM, SEV_FAILURE);
  }
  surface.rotation = rotation;
  surface.blitDirection = direction;
  app.width = width;
  app.height = height;
  surface.dirtyX0 = SURFACE_NOTHING_MARKED;
  chooseConverter();
  return 0;
}

int32_t clampInto(int64_t value, int32_t limit) {
  if (value < 0) return 0;
  if (value > limit) return limit;
  return int32_t(value);
}

void clampDirty() {
  surface.dirtyX0 = clampInto(surface.dirtyX0, surface.app.width);
  surface.dirtyX1 = clampInto(surface.dirtyX1, surface.app.width);
  surface.dirtyY0 = clampInto(surface.dirtyY0, surface.app.height);
  surface.dirtyY1 = clampInto(surface.dirtyY1, surface.app.height);
  if (surface.dirtyX0 > surface.dirtyX1) {
    int32_t swap = surface.dirtyX0;
    surface.dirtyX0 = surface.dirtyX1;
    surface.dirtyX1 = swap;
  }
  if (surface.dirtyY0 > surface.dirtyY1) {
    int32_t swap = surface.dirtyY0;
    surface.dirtyY0 = surface.dirtyY1;
    surface.dirtyY1 = swap;
  }
}

void setDebugTextScale() {
  if (surface.app.width < 640) return;
  errorSuspend();
  ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, surface.app.width / 320);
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
  // The settings ask before any frame was shown: the size is the video
  // mode's, so the mode is set now.
  if (!surface.headless && !surface.videoModeSet) surfaceSetVideoMode();
  *width = surface.device.width;
  *height = surface.device.height;
}

}  // namespace

int surfaceSetup(ruqPixelType type, int32_t direction) { return setFormat(type, 0, nullptr, direction, false); }

ruqSurfaceDesc surfaceRealDevice() {
  ruqSurfaceDesc real = surface.device;
  if (surface.pixelDoubling) {
    real.width *= 2;
    real.height *= 2;
    real.pitch *= 2;
  }
  return real;
}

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
  errorSuspend();
  surfaceSetup(surface.app.pixelType, surface.blitDirection);
  errorResume();
  setDebugTextScale();
}

void surfaceSettingsRead() { surfaceConfigureForApp(); }

void surfaceConfigureForApp() {
  if (!surface.started) return;
  surface.fixScreenOrientation = configGetRuqInt("FixScreenOrientation", 0);
  if (configGetRuqBool("DoubleBuffer", 0)) {
    enterDoubleBufferMode();
    surfaceSetup(RUQ_PIXEL_RGB565, 0);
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
    surface.device.width >>= 1;
    surface.device.height >>= 1;
    surface.device.pitch >>= 1;
    surface.pixelDoubling = 1;
    surfaceSetup(RUQ_PIXEL_RGB565, 0);
  }
}

void surfaceSetOrientation(int32_t orientation) {
  if (orientation == surface.orientation) return;
  surface.orientation = orientation;
  errorSuspend();
  surfaceSetup(surface.app.pixelType, surface.blitDirection);
  errorResume();
  surface.repaintAsked = 1;
  ruqSurfaceOrientationInfo info = {};
  info.turned = 1;
  info.width = surface.app.width;
  info.height = surface.app.height;
  info.orientation = orientation;
  info.pitch = surface.app.pitch;
  callbackDispatch(DEV_SURFACE, RUQ_SURFACE_CB_ORIENTATION, &info, nullptr, nullptr, 0);
}

void surfaceCompose(ruqSurfaceDesc* out) {
  *out = surfaceRealDevice();
  ruqSurfaceBlitInfo info = {};
  info.source = surface.app;
  info.destination = surface.rotation != 0 || surface.pixelDoubling ? surface.app : surface.device;
  info.width = surface.device.width;
  info.height = surface.device.height;
  int32_t handled = 0;
  bool called = callbackDispatch(DEV_SURFACE, RUQ_SURFACE_CB_BLIT, &info, &handled, nullptr, 0) == 0;

  if (surface.app.pixels == surface.device.pixels || !surface.app.pixels || !out->pixels) return;
  if (called && handled != 0 && surface.rotation == 0 && !surface.pixelDoubling) return;
  const PixelConverter& converter = surface.converter;
  if (converter.sourceType != surface.app.pixelType || converter.destinationType != out->pixelType) chooseConverter();
  if (surface.dirtyX0 == SURFACE_NOTHING_MARKED) {
    pixelConverterRun(&surface.converter, &surface.app, out, -1, 0, 0, 0);
  } else {
    clampDirty();
    pixelConverterRun(&surface.converter, &surface.app, out, surface.dirtyX0, surface.dirtyY0,
                      surface.dirtyX1 - surface.dirtyX0, surface.dirtyY1 - surface.dirtyY0);
  }
}

void surfaceClear(int32_t value) {
  if (!surface.started) return;
  errorSuspend();
  uint8_t* row = static_cast<uint8_t*>(ruqSurfaceGetPixels());
  errorResume();
  if (!row) return;
  size_t length = size_t(surface.app.width) * size_t(pixelBytes(surface.app.pixelType));
  for (int32_t y = 0; y < surface.app.height; y++, row += surface.app.pitch) memset(row, value, length);
}

int surfacePixelsAvailable() {
  if (!surface.started) return 0;
  errorSuspend();
  void* pixels = ruqSurfaceGetPixels();
  errorResume();
  return pixels != nullptr;
}

int32_t surfaceOrientationValue(int32_t property) {
  int32_t value = property == 17 ? surface.orientation : surface.blitDirection % 4;
  return (value + surface.rotation) % 4;
}

void surfaceRepaintIfAsked() {
  if (!surface.started || !surface.repaintAsked) return;
  surface.repaintAsked = 0;
  errorSuspend();
  ruqSurfacePresent();
  errorResume();
}

ruqSurfaceDesc surfaceDeviceBuffer() { return surfaceRealDevice(); }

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

extern "C" int32_t ruqSurfaceSetFormat(ruqPixelType pixelType, int32_t pitch, void* buffer, int32_t blitDirection) {
  return setFormat(pixelType, pitch, buffer, blitDirection, true);
}

extern "C" void ruqSurfaceInvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  if (surface.dirtyX0 == SURFACE_NOTHING_MARKED) {
    surface.dirtyX0 = clampInto(x, surface.app.width);
    surface.dirtyY0 = clampInto(y, surface.app.height);
  } else {
    if (x < surface.dirtyX0) surface.dirtyX0 = clampInto(x, surface.app.width);
    if (y < surface.dirtyY0) surface.dirtyY0 = clampInto(y, surface.app.height);
    if (right < surface.dirtyX1) right = surface.dirtyX1;
    if (bottom < surface.dirtyY1) bottom = surface.dirtyY1;
  }
  surface.dirtyX1 = clampInto(right, surface.app.width);
  surface.dirtyY1 = clampInto(bottom, surface.app.height);
  clampDirty();
}

extern "C" void* ruqSurfaceGetPixels(void) {
  if (!surface.pixelsFetched) {
    if (!surface.headless) {
      if (!surface.videoModeSet) surfaceSetVideoMode();
      surfaceLockForDrawing();
    }
    surface.pixelsFetched = 1;
  }
  return surface.app.pixels;
}

extern "C" int32_t ruqSurfacePresent(void) {
  if (surface.headless) {
    ruqSurfaceDesc out;
    surfaceCompose(&out);
  } else {
    surfaceFlip();
  }
  surface.pixelsFetched = 0;
  surface.dirtyX0 = SURFACE_NOTHING_MARKED;
  return 0;
}
