// Images for the conversion tests, and the conversion written the plain way:
// for each destination pixel, the source pixel its rotation and scale name.
#ifndef ZV_TEST_PIXEL_FIXTURE_H
#define ZV_TEST_PIXEL_FIXTURE_H

#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "display/pixel.h"

namespace pixeltest {

constexpr ruqPixelType kAllTypes[] = {
    RUQ_PIXEL_RGB444,   RUQ_PIXEL_RGB565,   RUQ_PIXEL_RGB555,   RUQ_PIXEL_RGB5551, RUQ_PIXEL_RGB888,  RUQ_PIXEL_RGB666,
    RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGBX8888, RUQ_PIXEL_BGR444,   RUQ_PIXEL_BGR565,  RUQ_PIXEL_BGR555,  RUQ_PIXEL_BGR5551,
    RUQ_PIXEL_BGR888,   RUQ_PIXEL_BGR666,   RUQ_PIXEL_XBGR8888, RUQ_PIXEL_BGRX8888};

constexpr uint8_t kUntouched = 0xC3;

// A surface in a buffer with a margin on each side and `pad` bytes after
// each row, all filled with kUntouched; `offset` shifts the first pixel off
// the buffer's word alignment.
struct Image {
  std::vector<uint8_t> buffer;
  ruqSurfaceDesc desc;
  static constexpr size_t kMargin = 16;

  Image(int32_t width, int32_t height, ruqPixelType type, int32_t pad = 0, int32_t offset = 0) {
    int32_t bytes = pixelBytes(type);
    int32_t pitch = width * bytes + pad;
    size_t rows = height > 0 ? size_t(height) : 0;
    buffer.assign(2 * kMargin + rows * size_t(pitch) + size_t(offset) + 4, kUntouched);
    desc = {width, height, pitch, type, buffer.data() + kMargin + offset};
  }

  uint8_t* at(int32_t x, int32_t y) { return static_cast<uint8_t*>(desc.pixels) + y * desc.pitch + x * pixelBytes(desc.pixelType); }

  uint32_t get(int32_t x, int32_t y) {
    uint32_t value = 0;
    memcpy(&value, at(x, y), size_t(pixelBytes(desc.pixelType)));
    return value;
  }

  void set(int32_t x, int32_t y, uint32_t value) { memcpy(at(x, y), &value, size_t(pixelBytes(desc.pixelType))); }

  // Every pixel random, spare bits included.
  void randomise(std::mt19937& random) {
    for (int32_t y = 0; y < desc.height; y++)
      for (int32_t x = 0; x < desc.width; x++) set(x, y, uint32_t(random()));
  }

  // True when the bytes outside the pixels (margins, row padding) are as
  // they were filled.
  bool outsideUntouched() {
    std::vector<bool> inside(buffer.size(), false);
    size_t rowBytes = size_t(desc.width) * size_t(pixelBytes(desc.pixelType));
    for (int32_t y = 0; y < desc.height; y++) {
      size_t start = size_t(static_cast<uint8_t*>(desc.pixels) + y * desc.pitch - buffer.data());
      for (size_t k = 0; k < rowBytes; k++) inside[start + k] = true;
    }
    for (size_t k = 0; k < buffer.size(); k++)
      if (!inside[k] && buffer[k] != kUntouched) return false;
    return true;
  }

  bool samePixels(Image& other) {
    for (int32_t y = 0; y < desc.height; y++)
      if (memcmp(at(0, y), other.at(0, y), size_t(desc.width) * size_t(pixelBytes(desc.pixelType))) != 0)
        return false;
    return true;
  }
};

// The source pixel that destination (column, row) shows: turned by the
// rotation (clockwise quarter turns) and scaled by nearest neighbour, the
// step rounded up in 16.16 fixed point, never past the last source pixel.
inline void sourceOf(int32_t sourceWidth, int32_t sourceHeight, int32_t rotation, int32_t destinationWidth,
                     int32_t destinationHeight, int32_t column, int32_t row, int32_t* sourceX, int32_t* sourceY) {
  bool odd = rotation & 1;
  int64_t extentX = odd ? sourceHeight : sourceWidth, extentY = odd ? sourceWidth : sourceHeight;
  int64_t stepX = (extentX * 65536 + destinationWidth - 1) / destinationWidth;
  int64_t stepY = (extentY * 65536 + destinationHeight - 1) / destinationHeight;
  int64_t x = column * stepX / 65536, y = row * stepY / 65536;
  if (x > extentX - 1) x = extentX - 1;
  if (y > extentY - 1) y = extentY - 1;
  switch (rotation & 3) {
    case 0:
      *sourceX = int32_t(x), *sourceY = int32_t(y);
      break;
    case 1:
      *sourceX = int32_t(y), *sourceY = int32_t(sourceHeight - 1 - x);
      break;
    case 2:
      *sourceX = int32_t(sourceWidth - 1 - x), *sourceY = int32_t(sourceHeight - 1 - y);
      break;
    case 3:
      *sourceX = int32_t(sourceWidth - 1 - y), *sourceY = int32_t(x);
      break;
  }
}

inline uint32_t converted(uint32_t value, ruqPixelType from, ruqPixelType to) {
  PixelColour colour = pixelUnpack(from, value);
  uint32_t packed = pixelPack(to, colour.r, colour.g, colour.b);
  int32_t bytes = pixelBytes(to);
  return bytes == 4 ? packed : packed & ((1u << (8 * bytes)) - 1);
}

// What the destination's pixels must be after converting the whole source.
inline std::vector<uint32_t> expectedPixels(Image& source, int32_t rotation, int32_t width, int32_t height,
                                            ruqPixelType type) {
  std::vector<uint32_t> pixels;
  bool copy = source.desc.pixelType == type && (rotation & 3) == 0 && source.desc.width == width &&
              source.desc.height == height;
  for (int32_t row = 0; row < height; row++) {
    for (int32_t column = 0; column < width; column++) {
      int32_t x, y;
      sourceOf(source.desc.width, source.desc.height, rotation, width, height, column, row, &x, &y);
      uint32_t value = source.get(x, y);
      pixels.push_back(copy ? value : converted(value, source.desc.pixelType, type));
    }
  }
  return pixels;
}

inline std::vector<uint32_t> pixelsOf(Image& image) {
  std::vector<uint32_t> pixels;
  for (int32_t row = 0; row < image.desc.height; row++)
    for (int32_t column = 0; column < image.desc.width; column++) pixels.push_back(image.get(column, row));
  return pixels;
}

}  // namespace pixeltest

#endif
