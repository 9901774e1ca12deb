// Pixel type codes, and packing a colour into a pixel and back.
#include "display/pixel.h"

namespace {

constexpr uint32_t kRedHigh = 0x400;
constexpr uint32_t kBlueHigh = 0x800;

}  // namespace

bool pixelTypeValid(ruqPixelType type) {
  switch (type) {
    case RUQ_PIXEL_RGB444:
    case RUQ_PIXEL_RGB565:
    case RUQ_PIXEL_RGB555:
    case RUQ_PIXEL_RGB5551:
    case RUQ_PIXEL_RGB888:
    case RUQ_PIXEL_RGB666:
    case RUQ_PIXEL_XRGB8888:
    case RUQ_PIXEL_RGBX8888:
    case RUQ_PIXEL_BGR444:
    case RUQ_PIXEL_BGR565:
    case RUQ_PIXEL_BGR555:
    case RUQ_PIXEL_BGR5551:
    case RUQ_PIXEL_BGR888:
    case RUQ_PIXEL_BGR666:
    case RUQ_PIXEL_XBGR8888:
    case RUQ_PIXEL_BGRX8888:
      return true;
  }
  return false;
}

// The fields by layout, written for red order ("high" is red there, blue in
// blue order; green keeps its place):
//   1  4:4:4      high 11-8,  green 7-4,   low 3-0,   15-12 zero
//   2  5:6:5      high 15-11, green 10-5,  low 4-0
//   3  1:5:5:5    high 14-10, green 9-5,   low 4-0,   bit 15 set
//   4  6:6:6      high 17-12, green 11-6,  low 5-0,   31-24 set, 23-18 zero
//   5  8:8:8      high 23-16, green 15-8,  low 7-0,   31-24 set
//   6  5:5:5:1    high 15-11, green 10-6,  low 5-1,   bit 0 zero
//   7  8:8:8:8    high 31-24, green 23-16, low 15-8,  7-0 set
PixelColour pixelUnpack(ruqPixelType type, uint32_t v) {
  uint32_t high, green, low;
  switch (pixelLayout(type)) {
    case 1:
      high = ((v >> 8) & 0xF) << 4;
      green = v & 0xF0;
      low = (v & 0xF) << 4;
      break;
    case 2:
      high = (v >> 8) & 0xF8;
      green = (v >> 5) << 2;
      low = v << 3;
      break;
    case 3:
      high = (v >> 7) & 0xF8;
      green = (v >> 5) << 3;
      low = v << 3;
      break;
    case 4:
      high = (v >> 12) << 2;
      green = (v >> 6) << 2;
      low = v << 2;
      break;
    case 5:
      high = v >> 16;
      green = v >> 8;
      low = v;
      break;
    case 6:
      high = (v >> 11) << 3;
      green = (v >> 6) << 3;
      low = (v >> 1) << 3;
      break;
    case 7:
      high = v >> 24;
      green = v >> 16;
      low = v >> 8;
      break;
    default:
      return {0, 0, 0};
  }
  // uint8_t keeps the low 8 bits of each formula.
  if (type & kRedHigh) return {uint8_t(high), uint8_t(green), uint8_t(low)};
  if (type & kBlueHigh) return {uint8_t(low), uint8_t(green), uint8_t(high)};
  return {0, 0, 0};
}

uint32_t pixelPack(ruqPixelType type, int32_t r, int32_t g, int32_t b) {
  uint32_t high, low;
  if (type & kRedHigh) {
    high = uint32_t(r) & 0xFF;
    low = uint32_t(b) & 0xFF;
  } else if (type & kBlueHigh) {
    high = uint32_t(b) & 0xFF;
    low = uint32_t(r) & 0xFF;
  } else {
    return 0;
  }
  uint32_t green = uint32_t(g) & 0xFF;
  switch (pixelLayout(type)) {
    case 1:
      return (high >> 4) << 8 | (green >> 4) << 4 | low >> 4;
    case 2:
      return (high >> 3) << 11 | (green >> 2) << 5 | low >> 3;
    case 3:
      return 0x8000 | (high >> 3) << 10 | (green >> 3) << 5 | low >> 3;
    case 4:
      return 0xFF000000 | (high >> 2) << 12 | (green >> 2) << 6 | low >> 2;
    case 5:
      return 0xFF000000 | high << 16 | green << 8 | low;
    case 6:
      return (high >> 3) << 11 | (green >> 3) << 6 | (low >> 3) << 1;
    case 7:
      return high << 24 | green << 16 | low << 8 | 0xFF;
  }
  return 0;
}
