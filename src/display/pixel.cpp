// Pixel packing and the general conversion routine: any type to any type,
// quarter turns and nearest-neighbour scaling, on whole surfaces and on
// rectangles. The faster routines for common pairs live in pixel_fast.cpp and
// are held to this one.
#include "display/pixel.h"

#include <string.h>

#include "display/pixel_routines.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read in the processor's byte order");

namespace {

constexpr uint32_t kRedHigh = 0x400;
constexpr uint32_t kBlueHigh = 0x800;

// A pixel in its memory form: 1, 2 or 4 bytes as one word of that size, 3 as
// the low bytes of the value, least significant first. Rows and pitches need
// not be aligned, so words go through memcpy.
inline uint32_t loadPixel(const uint8_t* at, int32_t bytes) {
  switch (bytes) {
    case 1:
      return at[0];
    case 2: {
      uint16_t value;
      memcpy(&value, at, 2);
      return value;
    }
    case 3:
      return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
    case 4: {
      uint32_t value;
      memcpy(&value, at, 4);
      return value;
    }
  }
  return 0;
}

inline void storePixel(uint8_t* at, int32_t bytes, uint32_t value) {
  switch (bytes) {
    case 1:
      at[0] = uint8_t(value);
      break;
    case 2: {
      uint16_t half = uint16_t(value);
      memcpy(at, &half, 2);
      break;
    }
    case 3:
      at[0] = uint8_t(value);
      at[1] = uint8_t(value >> 8);
      at[2] = uint8_t(value >> 16);
      break;
    case 4:
      memcpy(at, &value, 4);
      break;
  }
}

// Same type, no turn, same size: the bytes as they are, spare bits included.
void copyPixels(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination) {
  int32_t bytes = pixelBytes(source->pixelType);
  if (source->width <= 0 || source->height <= 0 || bytes == 0) return;
  size_t rowBytes = size_t(source->width) * size_t(bytes);
  if (source->pitch == destination->pitch && size_t(source->pitch) == rowBytes) {
    memcpy(destination->pixels, source->pixels, rowBytes * size_t(source->height));
    return;
  }
  const uint8_t* from = static_cast<const uint8_t*>(source->pixels);
  uint8_t* to = static_cast<uint8_t*>(destination->pixels);
  for (int32_t row = 0; row < source->height; row++) {
    memcpy(to, from, rowBytes);
    from += source->pitch;
    to += destination->pitch;
  }
}

// One source pixel for each destination pixel. The source is walked in the
// destination's order: `origin` is the source pixel that lands on the
// destination's top left corner, `alongX` and `alongY` the byte steps in the
// source for one destination column and one destination row (before
// scaling); the extents are the source's pixels along those two directions.
struct Walk {
  const uint8_t* origin;
  intptr_t alongX;
  intptr_t alongY;
  int32_t extentX;
  int32_t extentY;
};

Walk walkFor(const ruqSurfaceDesc* source, int32_t rotation) {
  const uint8_t* pixels = static_cast<const uint8_t*>(source->pixels);
  intptr_t bytes = pixelBytes(source->pixelType);
  intptr_t pitch = source->pitch;
  intptr_t lastColumn = intptr_t(source->width - 1) * bytes;
  intptr_t lastRow = intptr_t(source->height - 1) * pitch;
  switch (rotation) {
    case 1:  // column y, row height - 1 - x
      return {pixels + lastRow, -pitch, bytes, source->height, source->width};
    case 2:  // column width - 1 - x, row height - 1 - y
      return {pixels + lastRow + lastColumn, -bytes, -pitch, source->width, source->height};
    case 3:  // column width - 1 - y, row x
      return {pixels + lastColumn, pitch, -bytes, source->height, source->width};
    default:  // column x, row y
      return {pixels, bytes, pitch, source->width, source->height};
  }
}

// The 16.16 step from one destination pixel to the next along an extent,
// rounded up so that the last destination pixel samples the last source
// pixel when shrinking. 64-bit: extents of 65536 or more would overflow.
inline uint64_t scaleStep(int32_t extent, int32_t size) {
  return (uint64_t(extent) * 65536 + uint64_t(size) - 1) / uint64_t(size);
}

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

void pixelConvertGeneral(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation) {
  rotation &= 3;
  if (source->pixelType == destination->pixelType && rotation == 0 && source->width == destination->width &&
      source->height == destination->height) {
    copyPixels(source, destination);
    return;
  }
  // An empty source has no pixel to sample: nothing is written, as for an
  // empty destination.
  if (destination->width <= 0 || destination->height <= 0 || source->width <= 0 || source->height <= 0) return;

  Walk walk = walkFor(source, rotation);
  int32_t sourceBytes = pixelBytes(source->pixelType);
  int32_t destinationBytes = pixelBytes(destination->pixelType);
  uint64_t stepX = scaleStep(walk.extentX, destination->width);
  uint64_t stepY = scaleStep(walk.extentY, destination->height);
  // Enlarging a small extent many times over can carry the rounded-up step
  // one sample past the last source pixel; such samples take the last one.
  int32_t lastX = walk.extentX - 1;
  int32_t lastY = walk.extentY - 1;

  uint8_t* row = static_cast<uint8_t*>(destination->pixels);
  uint64_t positionY = 0;
  for (int32_t y = 0; y < destination->height; y++, positionY += stepY, row += destination->pitch) {
    int32_t sampleY = int32_t(positionY >> 16);
    if (sampleY > lastY) sampleY = lastY;
    const uint8_t* line = walk.origin + intptr_t(sampleY) * walk.alongY;
    uint8_t* to = row;
    uint64_t positionX = 0;
    for (int32_t x = 0; x < destination->width; x++, positionX += stepX, to += destinationBytes) {
      int32_t sampleX = int32_t(positionX >> 16);
      if (sampleX > lastX) sampleX = lastX;
      PixelColour colour = pixelUnpack(source->pixelType, loadPixel(line + intptr_t(sampleX) * walk.alongX, sourceBytes));
      storePixel(to, destinationBytes, pixelPack(destination->pixelType, colour.r, colour.g, colour.b));
    }
  }
}

namespace {

// Offers the job to `routine` (when there is one), else the general routine.
void convertWith(PixelRoutine routine, const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination,
                 int32_t rotation) {
  if (routine && routine(source, destination, rotation)) return;
  pixelConvertGeneral(source, destination, rotation);
}

// Every row of the table that takes the pair and rotation, in order; then
// the general routine.
void convertAny(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation) {
  for (int32_t index = 0; index < pixelRoutineCount; index++) {
    const PixelRoutineRow& row = pixelRoutines[index];
    if (row.source == source->pixelType && row.destination == destination->pixelType &&
        (row.rotations >> rotation & 1) && row.routine(source, destination, rotation))
      return;
  }
  pixelConvertGeneral(source, destination, rotation);
}

inline int64_t clampTo(int64_t value, int64_t low, int64_t high) { return value < low ? low : value > high ? high : value; }

// The source part of a rectangle and the destination part where it lands.
// False when nothing is left of it.
//
// The rectangle is first cut to the source. Without doubling the landing
// part has the source part's size and must lie inside the destination: the
// source is cut further to the pixels that land inside it (a destination
// smaller than the turned source keeps what fits, not a part running past
// its rows). With doubling the destination is exactly twice the turned
// source, so every part lands inside.
bool rectParts(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation, int32_t x,
               int32_t y, int32_t width, int32_t height, ruqSurfaceDesc* sourcePart, ruqSurfaceDesc* destinationPart) {
  int64_t W = source->width, H = source->height;
  if (W <= 0 || H <= 0 || destination->width <= 0 || destination->height <= 0) return false;
  bool turned = rotation & 1;
  int64_t turnedWidth = turned ? H : W, turnedHeight = turned ? W : H;
  bool doubled = destination->width == 2 * turnedWidth && destination->height == 2 * turnedHeight;

  // Where source pixels may come from: columns [left, right), rows [top, bottom).
  int64_t left = 0, right = W, top = 0, bottom = H;
  if (!doubled) {
    int64_t dw = destination->width, dh = destination->height;
    switch (rotation) {
      case 0:  // column -> column, row -> row
        right = W < dw ? W : dw;
        bottom = H < dh ? H : dh;
        break;
      case 1:  // column -> row, row -> column H - 1 - row
        right = W < dh ? W : dh;
        top = H > dw ? H - dw : 0;
        break;
      case 2:  // column -> column W - 1 - column, row -> row H - 1 - row
        left = W > dw ? W - dw : 0;
        top = H > dh ? H - dh : 0;
        break;
      case 3:  // column -> row W - 1 - column, row -> column
        left = W > dh ? W - dh : 0;
        right = W;
        bottom = H < dw ? H : dw;
        break;
    }
  }
  int64_t x0 = clampTo(x, left, right), x1 = clampTo(int64_t(x) + width, left, right);
  int64_t y0 = clampTo(y, top, bottom), y1 = clampTo(int64_t(y) + height, top, bottom);
  if (x0 >= x1 || y0 >= y1) return false;
  int64_t w = x1 - x0, h = y1 - y0;

  int64_t dx, dy, dw, dh;
  switch (rotation) {
    case 1:
      dx = H - y0 - h, dy = x0, dw = h, dh = w;
      break;
    case 2:
      dx = W - x0 - w, dy = H - y0 - h, dw = w, dh = h;
      break;
    case 3:
      dx = y0, dy = W - x0 - w, dw = h, dh = w;
      break;
    default:
      dx = x0, dy = y0, dw = w, dh = h;
      break;
  }
  if (doubled) dx *= 2, dy *= 2, dw *= 2, dh *= 2;

  *sourcePart = *source;
  sourcePart->width = int32_t(w);
  sourcePart->height = int32_t(h);
  sourcePart->pixels =
      static_cast<uint8_t*>(source->pixels) + intptr_t(y0) * source->pitch + intptr_t(x0) * pixelBytes(source->pixelType);
  *destinationPart = *destination;
  destinationPart->width = int32_t(dw);
  destinationPart->height = int32_t(dh);
  destinationPart->pixels = static_cast<uint8_t*>(destination->pixels) + intptr_t(dy) * destination->pitch +
                            intptr_t(dx) * pixelBytes(destination->pixelType);
  return true;
}

}  // namespace

int32_t pixelConvertSurface(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation) {
  convertAny(source, destination, rotation & 3);
  return 0;
}

int32_t pixelConvertRect(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation, int32_t x,
                         int32_t y, int32_t width, int32_t height) {
  rotation &= 3;
  if (x == -1) return pixelConvertSurface(source, destination, rotation);
  ruqSurfaceDesc sourcePart, destinationPart;
  if (width <= 0 || height <= 0 ||
      !rectParts(source, destination, rotation, x, y, width, height, &sourcePart, &destinationPart))
    return 0;
  convertAny(&sourcePart, &destinationPart, rotation);
  return 0;
}

void pixelConverterChoose(PixelConverter* converter, ruqPixelType sourceType, ruqPixelType destinationType,
                          int32_t rotation, int32_t scale) {
  rotation &= 3;
  const PixelRoutineRow* row = pixelRoutineFind(pixelRoutines, sourceType, destinationType, rotation);
  // A row that takes only the turned size has nothing for a doubled image.
  if (row && scale != 1 && !(scale == 2 && row->sizes == PIXEL_SIZES_EQUAL_OR_TWICE)) row = nullptr;
  *converter = {sourceType, destinationType, rotation, scale, row ? row->routine : nullptr,
                row ? row->name : "general"};
}

int32_t pixelConverterRun(const PixelConverter* converter, const ruqSurfaceDesc* source,
                          const ruqSurfaceDesc* destination, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (source->pixelType != converter->sourceType || destination->pixelType != converter->destinationType)
    return pixelConvertRect(source, destination, converter->rotation, x, y, width, height);
  if (x == -1) {
    convertWith(converter->routine, source, destination, converter->rotation);
    return 0;
  }
  ruqSurfaceDesc sourcePart, destinationPart;
  if (width > 0 && height > 0 &&
      rectParts(source, destination, converter->rotation, x, y, width, height, &sourcePart, &destinationPart))
    convertWith(converter->routine, &sourcePart, &destinationPart, converter->rotation);
  return 0;
}
