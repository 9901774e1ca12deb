// What the picture and sound loaders share: the error text, the file
// reader, little- and big-endian fields, and the picture being filled.
#ifndef RUQ_SDK_ASSET_H
#define RUQ_SDK_ASSET_H
#include <stdint.h>

#include <ruq/assets.h>

// Sides beyond this are refused before anything is allocated: a damaged
// header must not ask for gigabytes, and width * height * 4 stays in range.
#define ASSET_MAX_SIDE 16384
// And no picture holds more pixels than 4096 x 4096 (64 MB in XRGB8888, far
// beyond a device's heap): a few bytes of run-length or zlib data could
// otherwise ask for that much, and for the time to fill it.
#define ASSET_MAX_PIXELS (4096 * 4096)

// Sets the message "NAME: TEXT" and returns 1.
int assetFail(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The whole file in one block from malloc; 1 (with the message) on failure.
int assetReadFile(const char* path, uint8_t** data, int32_t* length);

static inline uint32_t assetLittle16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static inline uint32_t assetLittle32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static inline uint32_t assetBig32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// Allocates the pixels (and the alpha plane when `withAlpha`) of a
// width x height picture; 1 with the message when the type is not one the
// loaders write or memory is short.
int assetImageStart(ruqImage* image, const char* name, int32_t width, int32_t height, ruqPixelType pixelType,
                    int withAlpha);
// Stores one pixel, cut to the picture's type.
static inline void assetImagePut(ruqImage* image, int32_t x, int32_t y, uint32_t r, uint32_t g, uint32_t b,
                                 uint32_t a) {
  uint8_t* row = (uint8_t*)image->pixels + (int32_t)y * image->pitch;
  if (image->pixelType == RUQ_PIXEL_RGB565) {
    ((uint16_t*)row)[x] = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  } else {
    ((uint32_t*)row)[x] = r << 16 | g << 8 | b;
  }
  if (image->alpha) image->alpha[y * image->width + x] = (uint8_t)a;
}

int assetDecodePng(const uint8_t* data, int32_t length, const char* name, ruqPixelType pixelType,
                   ruqImage* image);
int assetDecodeBmp(const uint8_t* data, int32_t length, const char* name, ruqPixelType pixelType,
                   ruqImage* image);
int assetDecodeTga(const uint8_t* data, int32_t length, const char* name, ruqPixelType pixelType,
                   ruqImage* image);
#endif
