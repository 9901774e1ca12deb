// The loaders' shared part: messages, reading a file whole, choosing the
// decoder by the file's first bytes, and the picture's memory.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "asset.h"

// Chooses a decoder for a file's bytes and supplies what the decoders share: picture memory and
// error text. ruqImageLoad reads the file with assetReadFile, lets ruqImageDecode tell the formats
// apart by their first bytes, and frees the file block whatever the result. Failures go through
// assetFail, which writes this one buffer and returns 1, so a caller can pass its result straight
// on.
static char assetMessage[320];

// Points into the shared buffer: the next failure replaces the text and a success does not clear
// it, so read it right after a call has failed.
const char* ruqAssetError(void) { return assetMessage; }

int assetFail(const char* name, const char* format, ...) {
  int used = snprintf(assetMessage, sizeof assetMessage, "%s: ", name ? name : "(memory)");
  // snprintf returns the length it needed. A name that would fill the buffer is given up, so that
  // the reason is still readable.
  if (used < 0 || (size_t)used >= sizeof assetMessage) used = 0;
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(assetMessage + used, sizeof assetMessage - (size_t)used, format, arguments);
  va_end(arguments);
  return 1;
}

int assetReadFile(const char* path, uint8_t** data, int32_t* length) {
  *data = 0;
  *length = 0;
  FILE* file = fopen(path, "rb");
  if (!file) return assetFail(path, "cannot be opened; is the file beside the module (or the path right)?");
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  if (size < 0 || fseek(file, 0, SEEK_SET) != 0) {
    fclose(file);
    return assetFail(path, "its size cannot be read");
  }
  // Keeps the length within int32_t, with 15 to spare.
  if (size > 0x7FFFFFF0L) {
    fclose(file);
    return assetFail(path, "is larger than 2 GB; no picture or sound a game loads is that large");
  }
  // malloc(0) may return null, which would look like a lack of memory. An empty file succeeds here
  // with length 0, and ruqImageDecode refuses it.
  uint8_t* bytes = (uint8_t*)malloc(size ? (size_t)size : 1);
  if (!bytes) {
    fclose(file);
    return assetFail(path, "%ld bytes do not fit in the heap; raise [RUQ] MemSize", size);
  }
  size_t got = fread(bytes, 1, (size_t)size, file);
  fclose(file);
  if (got != (size_t)size) {
    free(bytes);
    return assetFail(path, "only %lu of its %ld bytes could be read", (unsigned long)got, size);
  }
  *data = bytes;
  *length = (int32_t)size;
  return 0;
}

int assetImageStart(ruqImage* image, const char* name, int32_t width, int32_t height, ruqPixelType pixelType,
                    int withAlpha) {
  // Cleared first so that ruqImageFree works after any failure below. Memory the picture still
  // held would be lost, so the caller frees it beforehand.
  memset(image, 0, sizeof *image);
  if (pixelType != RUQ_PIXEL_RGB565 && pixelType != RUQ_PIXEL_XRGB8888)
    return assetFail(name, "pixel type 0x%lx is not one the loaders write: ask for RUQ_PIXEL_RGB565 or "
                     "RUQ_PIXEL_XRGB8888", (unsigned long)pixelType);
  if (width <= 0 || height <= 0 || width > ASSET_MAX_SIDE || height > ASSET_MAX_SIDE)
    return assetFail(name, "the picture's size %ld x %ld is damaged or too large (at most %d a side)",
                     (long)width, (long)height, ASSET_MAX_SIDE);
  // The side limit alone is not enough: 16384 x 1024 is exactly 16777216 pixels and passes, 16384
  // x 1025 does not.
  if ((int64_t)width * height > ASSET_MAX_PIXELS)
    return assetFail(name, "the picture's size %ld x %ld is more than the loaders take (%d pixels, 4096 x 4096): "
                     "the file is damaged, or make the picture smaller", (long)width, (long)height, ASSET_MAX_PIXELS);
  int32_t bytes = pixelType == RUQ_PIXEL_RGB565 ? 2 : 4;
  size_t pixelBytes = (size_t)width * (size_t)height * (size_t)bytes;
  // The pixels start undefined, so a decoder must store each one before it reports success.
  image->pixels = malloc(pixelBytes);
  if (withAlpha) image->alpha = (uint8_t*)malloc((size_t)width * (size_t)height);
  if (!image->pixels || (withAlpha && !image->alpha)) {
    ruqImageFree(image);
    return assetFail(name, "a %ld x %ld picture does not fit in the heap; raise [RUQ] MemSize", (long)width,
                     (long)height);
  }
  image->width = width;
  image->height = height;
  image->pitch = width * bytes;
  image->pixelType = pixelType;
  return 0;
}

void ruqImageFree(ruqImage* image) {
  if (!image) return;
  free(image->pixels);
  free(image->alpha);
  // Clearing the pointers makes a second call on the same picture harmless.
  memset(image, 0, sizeof *image);
}

int32_t ruqImageDecode(const void* data, int32_t length, const char* name, ruqPixelType pixelType,
                       ruqImage* image) {
  if (!image) return assetFail(name, "no ruqImage to fill was given");
  memset(image, 0, sizeof *image);
  if (!data || length <= 0) return assetFail(name, "the file is empty");
  const uint8_t* bytes = (const uint8_t*)data;
  static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (length >= 8 && memcmp(bytes, pngSignature, 8) == 0)
    return assetDecodePng(bytes, length, name, pixelType, image);
  if (length >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return assetDecodeBmp(bytes, length, name, pixelType, image);
  // Stands before the TGA decoder, which gets whatever no test has claimed; otherwise a damaged
  // PNG would be taken for a TGA.
  if (length >= 4 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    return assetFail(name, "the PNG signature is damaged (the file was copied as text?); copy it again in "
                     "binary mode");
  return assetDecodeTga(bytes, length, name, pixelType, image);
}

int32_t ruqImageLoad(const char* path, ruqPixelType pixelType, ruqImage* image) {
  if (image) memset(image, 0, sizeof *image);
  if (!path) return assetFail(0, "no file name was given");
  uint8_t* data;
  int32_t length;
  if (assetReadFile(path, &data, &length)) return 1;
  int32_t result = ruqImageDecode(data, length, path, pixelType, image);
  free(data);
  return result;
}
