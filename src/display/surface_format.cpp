// The surface's buffers: the set-up that derives the application surface
// from a pixel type, a pitch, a buffer and a blit direction, and the host
// buffers it keeps and reuses (the alternate and the double buffer).
#include <string.h>

#include <ruq/surface.h>

#include "core/error.h"
#include "display/pixel.h"
#include "display/surface.h"
#include "display/surface_state.h"
#include "memory/memory.h"

namespace {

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
  if (wanted == 0) {
    // No device yet (no video mode): nothing to stand in for.
    if (buffer.pixels && surface.doubleBufferOwned) ruqFreeOSGuarded(buffer.pixels);
    buffer.pixels = nullptr;
    surface.doubleBufferOwned = 0;
  } else if (!buffer.pixels || int64_t(buffer.height) * buffer.pitch != wanted) {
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
  surfaceChooseConverter();
  return 0;
}

}  // namespace

void surfaceChooseConverter() {
  pixelConverterChoose(&surface.converter, surface.app.pixelType, surface.device.pixelType, surface.rotation,
                       surface.pixelDoubling ? 2 : 1);
}

int surfaceSetup(ruqPixelType type, int32_t direction) { return setFormat(type, 0, nullptr, direction, false); }

extern "C" int32_t ruqSurfaceSetFormat(ruqPixelType pixelType, int32_t pitch, void* buffer, int32_t blitDirection) {
  return setFormat(pixelType, pitch, buffer, blitDirection, true);
}
