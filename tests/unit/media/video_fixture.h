// The media tests' files (made by make_media_data.sh) and a started File
// device to read them through.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace mediatest {

inline std::string dataPath(const std::string& name) { return std::string(ZV_MEDIA_DATA) + "/" + name; }

inline std::vector<uint8_t> readData(const std::string& name) {
  std::vector<uint8_t> bytes;
  FILE* file = fopen(dataPath(name).c_str(), "rb");
  if (!file) {
    ADD_FAILURE() << "cannot read " << dataPath(name);
    return bytes;
  }
  uint8_t buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  return bytes;
}

// Width and height from a ".size" file.
inline void readSize(const std::string& name, int32_t* width, int32_t* height) {
  *width = *height = 0;
  FILE* file = fopen(dataPath(name + ".size").c_str(), "r");
  ASSERT_NE(file, nullptr) << name;
  ASSERT_EQ(fscanf(file, "%d %d", width, height), 2);
  fclose(file);
}

}  // namespace mediatest

#include <string.h>

#include "display/pixel.h"

namespace mediatest {

inline uint32_t surfacePixel(const ruqSurfaceDesc& surface, int32_t x, int32_t y) {
  const uint8_t* at = static_cast<const uint8_t*>(surface.pixels) + int64_t(y) * surface.pitch +
                      x * pixelBytes(surface.pixelType);
  uint32_t value = 0;
  memcpy(&value, at, size_t(pixelBytes(surface.pixelType)));
  return value;
}

// Every pixel of the surface: ImageMagick's decoding of `name` where the
// image lands with its top-left corner at (x, y), `background` elsewhere.
inline void expectImageAt(const ruqSurfaceDesc& surface, const char* name, int32_t x, int32_t y,
                          uint32_t background) {
  int32_t width, height;
  readSize(name, &width, &height);
  std::vector<uint8_t> rgb = readData(std::string(name) + ".rgb");
  ASSERT_EQ(rgb.size(), size_t(width) * size_t(height) * 3);
  int mismatches = 0;
  for (int32_t sy = 0; sy < surface.height && mismatches < 5; sy++)
    for (int32_t sx = 0; sx < surface.width && mismatches < 5; sx++) {
      int32_t ix = sx - x, iy = sy - y;
      uint32_t expected = background;
      if (ix >= 0 && iy >= 0 && ix < width && iy < height) {
        const uint8_t* p = &rgb[(size_t(iy) * size_t(width) + size_t(ix)) * 3];
        expected = pixelPack(surface.pixelType, p[0], p[1], p[2]);
      }
      // A 3-byte pixel is the low three bytes of the packed value.
      if (pixelBytes(surface.pixelType) == 3) expected &= 0xFFFFFF;
      uint32_t got = surfacePixel(surface, sx, sy);
      if (got != expected) {
        ADD_FAILURE() << name << " at (" << x << ", " << y << "): surface (" << sx << ", " << sy << ") holds "
                      << std::hex << got << ", expected " << expected;
        mismatches++;
      }
    }
}

}  // namespace mediatest
