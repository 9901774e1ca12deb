// The surface: the frame buffer the application draws into and presents.
#ifndef RUQ_SURFACE_H
#define RUQ_SURFACE_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

// Pixel type: bits 0-3 the layout, bits 4-6 bytes per pixel (0x10 each),
// 0x400 red in the high-order bits, 0x800 blue in the high-order bits.
typedef uint32_t ruqPixelType;

enum {
  RUQ_PIXEL_RGB444 = 0x421,
  RUQ_PIXEL_RGB565 = 0x422,
  RUQ_PIXEL_RGB555 = 0x423,
  RUQ_PIXEL_RGB5551 = 0x426,
  RUQ_PIXEL_RGB888 = 0x435,
  RUQ_PIXEL_RGB666 = 0x444,
  RUQ_PIXEL_XRGB8888 = 0x445,
  RUQ_PIXEL_RGBX8888 = 0x447,
  RUQ_PIXEL_BGR444 = 0x821,
  RUQ_PIXEL_BGR565 = 0x822,
  RUQ_PIXEL_BGR555 = 0x823,
  RUQ_PIXEL_BGR5551 = 0x826,
  RUQ_PIXEL_BGR888 = 0x835,
  RUQ_PIXEL_BGR666 = 0x844,
  RUQ_PIXEL_XBGR8888 = 0x845,
  RUQ_PIXEL_BGRX8888 = 0x847
};

// Blit directions of ruqSurfaceSetFormat: quarter turns from the
// application surface to the display, or none whatever the orientation.
enum {
  RUQ_SURFACE_BLIT_0 = 0,
  RUQ_SURFACE_BLIT_90 = 1,
  RUQ_SURFACE_BLIT_180 = 2,
  RUQ_SURFACE_BLIT_270 = 3,
  RUQ_SURFACE_BLIT_NATIVE = 4
};

enum {
  RUQ_SURFACE_PROP_WIDTH = 0,
  RUQ_SURFACE_PROP_HEIGHT = 1,
  RUQ_SURFACE_PROP_PITCH = 2,
  RUQ_SURFACE_PROP_PIXEL_TYPE = 3,
  RUQ_SURFACE_PROP_DEVICE_WIDTH = 4,
  RUQ_SURFACE_PROP_DEVICE_HEIGHT = 5,
  RUQ_SURFACE_PROP_DEVICE_PIXEL_TYPE = 6,
  RUQ_SURFACE_PROP_DEVICE_PITCH = 7,
  RUQ_SURFACE_PROP_BLIT_DIRECTION = 8,
  RUQ_SURFACE_PROP_ORIENTATION = 11,
  RUQ_SURFACE_PROP_TEXTURE_WIDTH = 12,   // device width rounded up to a common size
  RUQ_SURFACE_PROP_TEXTURE_HEIGHT = 13
};

enum {
  RUQ_SURFACE_CALLBACK_COUNT = 2,
  // Before a frame is converted for the display, with ruqSurfaceBlitInfo; a
  // non-zero result means the handler has put the frame there itself.
  RUQ_SURFACE_CB_BLIT = 0,
  RUQ_SURFACE_CB_ORIENTATION = 1  // ruqSurfaceOrientationInfo
};

typedef struct ruqSurfaceDesc {
  int32_t width;
  int32_t height;
  int32_t pitch;  // bytes from one row to the next
  ruqPixelType pixelType;
  void* pixels;
} ruqSurfaceDesc;
RUQ_LAYOUT(sizeof(ruqSurfaceDesc) == 20);
RUQ_LAYOUT(offsetof(ruqSurfaceDesc, pixels) == 16);

typedef struct ruqSurfaceBlitInfo {
  ruqSurfaceDesc source;
  ruqSurfaceDesc destination;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t reserved;
} ruqSurfaceBlitInfo;
RUQ_LAYOUT(sizeof(ruqSurfaceBlitInfo) == 60);
RUQ_LAYOUT(offsetof(ruqSurfaceBlitInfo, destination) == 20);
RUQ_LAYOUT(offsetof(ruqSurfaceBlitInfo, x) == 40);

typedef struct ruqSurfaceOrientationInfo {
  uint8_t turned;  // 1: the display was turned (the next three bytes are undefined)
  uint8_t undefined[3];
  int32_t width;
  int32_t height;
  int32_t orientation;
  int32_t pitch;
} ruqSurfaceOrientationInfo;
RUQ_LAYOUT(sizeof(ruqSurfaceOrientationInfo) == 20);
RUQ_LAYOUT(offsetof(ruqSurfaceOrientationInfo, width) == 4);

// The colour packed into the application surface's pixel type.
uint32_t ruqSurfaceRGBToPixel(int32_t red, int32_t green, int32_t blue);
int32_t ruqSurfaceGetInt(int32_t property);
// Marks a rectangle to present; nothing marked presents everything.
void ruqSurfaceInvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height);
void* ruqSurfaceGetPixels(void);
int32_t ruqSurfaceRegisterCallback(int32_t number, ruqCallback function, void* userData);
int32_t ruqSurfaceSetInt(int32_t property, int32_t value);
// pitch 0 and buffer null let the host choose; blitDirection RUQ_SURFACE_BLIT_*.
int32_t ruqSurfaceSetFormat(ruqPixelType pixelType, int32_t pitch, void* buffer, int32_t blitDirection);
int32_t ruqSurfacePresent(void);
int32_t ruqSurfaceUnregisterCallback(int32_t number, ruqCallback function);

RUQ_EXTERN_C_END

#endif
