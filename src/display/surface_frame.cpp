// A frame of the surface: the dirty rectangle, composing through the blit
// callback into the device buffer, presenting, fetching the pixels and the
// host's own uses of them.
#include <string.h>

#include <ruq/surface.h>

#include "core/callbacks.h"
#include "core/error.h"
#include "display/pixel.h"
#include "display/surface.h"
#include "display/surface_state.h"

namespace {

// Holds an edge within 0 to limit. The limit itself is allowed because right and bottom edges are
// exclusive: for a width of 320, 400 becomes 320 and -5 becomes 0.
int32_t clampInto(int64_t value, int32_t limit) {
  if (value < 0) return 0;
  if (value > limit) return limit;
  return int32_t(value);
}

// Swapping reversed edges keeps the width and height passed to the converter from going negative.
// A first mark at x 50 with width -20 arrives as 50 to 30 and leaves as 30 to 50.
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

}  // namespace

ruqSurfaceDesc surfaceRealDevice() {
  ruqSurfaceDesc real = surface.device;
  if (surface.pixelDoubling) {
    real.width *= 2;
    real.height *= 2;
    real.pitch = surface.realPitch;
  }
  return real;
}

void surfaceCompose(ruqSurfaceDesc* out) {
  *out = surfaceRealDevice();
  ruqSurfaceBlitInfo info = {};
  info.source = surface.app;
  // When the picture is turned or doubled the handler gets the application surface as destination
  // too, since the device buffer then has another layout.
  info.destination = surface.rotation != 0 || surface.pixelDoubling ? surface.app : surface.device;
  info.width = surface.device.width;
  info.height = surface.device.height;
  int32_t handled = 0;
  bool called = callbackDispatch(DEV_SURFACE, RUQ_SURFACE_CB_BLIT, &info, &handled, nullptr, 0) == 0;
  bool shownByApp = called && handled != 0;
  surface.handed = shownByApp ? SURFACE_HANDED_NOTHING : SURFACE_HANDED_ALL;

  if (surface.app.pixels == surface.device.pixels || !surface.app.pixels || !out->pixels) return;
  // A handler that showed the frame spares the conversion only here; with rotation or doubling the
  // device buffer is still written, though handed stays SURFACE_HANDED_NOTHING.
  if (shownByApp && surface.rotation == 0 && !surface.pixelDoubling) return;
  const PixelConverter& converter = surface.converter;
  if (converter.sourceType != surface.app.pixelType || converter.destinationType != out->pixelType) surfaceChooseConverter();
  if (surface.dirtyX0 == SURFACE_NOTHING_MARKED) {
    pixelConverterRun(&surface.converter, &surface.app, out, -1, 0, 0, 0);
  } else {
    clampDirty();
    pixelConverterRun(&surface.converter, &surface.app, out, surface.dirtyX0, surface.dirtyY0,
                      surface.dirtyX1 - surface.dirtyX0, surface.dirtyY1 - surface.dirtyY0);
    if (!shownByApp) {
      surface.handed = SURFACE_HANDED_RECT;
      pixelLandingRect(&surface.app, out, surface.rotation, surface.dirtyX0, surface.dirtyY0,
                       surface.dirtyX1 - surface.dirtyX0, surface.dirtyY1 - surface.dirtyY0, &surface.handedRect);
    }
  }
}

void surfaceClear(int32_t value) {
  if (!surface.started) return;
  errorSuspend();
  uint8_t* row = static_cast<uint8_t*>(ruqSurfaceGetPixels());
  errorResume();
  if (!row) return;
  // The pitch may be wider than the pixels, so clearing goes row by row and leaves the padding
  // alone. memset stores the low byte of value in each byte of a pixel.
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

void surfaceRepaintIfAsked() {
  if (!surface.started || !surface.repaintAsked) return;
  // Cleared before presenting, so a request raised during the present is kept for the next call.
  surface.repaintAsked = 0;
  errorSuspend();
  ruqSurfacePresent();
  errorResume();
}

ruqSurfaceDesc surfaceDeviceBuffer() { return surfaceRealDevice(); }

extern "C" void ruqSurfaceInvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Summed in 64 bits: x 2147483647 with width 10 would overflow int32_t before the clamp could
  // act.
  int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  if (surface.dirtyX0 == SURFACE_NOTHING_MARKED) {
    surface.dirtyX0 = clampInto(x, surface.app.width);
    surface.dirtyY0 = clampInto(y, surface.app.height);
  } else {
    // Grows the rectangle to cover both marks: 10 to 50 joined by x 30, width 40 becomes 10 to 70.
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
  // The video mode and the lock are dealt with on the first fetch after a present; later fetches
  // just return the pointer.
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
  // A flip can change the application's buffer and unlocks the screen, so the next fetch has to go
  // through the locking again.
  surface.pixelsFetched = 0;
  // Resetting the left edge is enough: the other three are not read while it holds the marker.
  surface.dirtyX0 = SURFACE_NOTHING_MARKED;
  return 0;
}
