// The general conversion routine: any type to any type, quarter turns and
// nearest-neighbour scaling, on whole surfaces and on rectangles; and the
// choice of a faster routine (pixel_fast.cpp) once for a mapping. Every
// faster routine is held to this one.
#include <string.h>

#include "display/pixel.h"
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

namespace {

// Where a type keeps each component (red, green, blue): the field's lowest
// bit and its width, 0 for none; and the spare bits it sets. The layouts,
// written for red order ("high" is blue in blue order):
//   1  4:4:4      high 11-8,  green 7-4,   low 3-0,   15-12 zero
//   2  5:6:5      high 15-11, green 10-5,  low 4-0
//   3  1:5:5:5    high 14-10, green 9-5,   low 4-0,   bit 15 set
//   4  6:6:6      high 17-12, green 11-6,  low 5-0,   31-24 set, 23-18 zero
//   5  8:8:8      high 23-16, green 15-8,  low 7-0,   31-24 set
//   6  5:5:5:1    high 15-11, green 10-6,  low 5-1,   bit 0 zero
//   7  8:8:8:8    high 31-24, green 23-16, low 15-8,  7-0 set
// A code without a layout or an order has no fields: it reads as black and
// packs to 0, as pixelUnpack and pixelPack have it.
struct Fields {
  int32_t shift[3];
  int32_t bits[3];
  uint32_t set;
};

Fields fieldsOf(ruqPixelType type) {
  struct Layout {
    int8_t highShift, highBits, greenShift, greenBits, lowShift, lowBits;
    uint32_t set;
  };
  static const Layout layouts[8] = {
      {0, 0, 0, 0, 0, 0, 0},           {8, 4, 4, 4, 0, 4, 0},          {11, 5, 5, 6, 0, 5, 0},
      {10, 5, 5, 5, 0, 5, 0x8000},     {12, 6, 6, 6, 0, 6, 0xFF000000}, {16, 8, 8, 8, 0, 8, 0xFF000000},
      {11, 5, 6, 5, 1, 5, 0},          {24, 8, 16, 8, 8, 8, 0xFF},
  };
  uint32_t number = type & 0xF;
  if (number > 7 || !(type & (kRedHigh | kBlueHigh))) number = 0;
  const Layout& layout = layouts[number];
  bool redHigh = type & kRedHigh;  // red order wins where both bits are set
  Fields fields;
  fields.shift[1] = layout.greenShift, fields.bits[1] = layout.greenBits;
  fields.shift[redHigh ? 0 : 2] = layout.highShift, fields.bits[redHigh ? 0 : 2] = layout.highBits;
  fields.shift[redHigh ? 2 : 0] = layout.lowShift, fields.bits[redHigh ? 2 : 0] = layout.lowBits;
  fields.set = layout.set;
  return fields;
}

// Unpacking and packing folded into one step per component: unpacking puts
// a field of `in` bits at the top of 8 and packing keeps the top `out` of
// them, so the destination field is the source field's top `out` bits, or
// the whole source field followed by zeros where `out` is wider.
//   destination |= ((value >> right) & mask) << left
struct ChannelMap {
  int32_t right[3];
  uint32_t mask[3];
  int32_t left[3];
  uint32_t set;
};

ChannelMap channelMap(ruqPixelType from, ruqPixelType to) {
  Fields source = fieldsOf(from), destination = fieldsOf(to);
  ChannelMap map;
  for (int32_t c = 0; c < 3; c++) {
    int32_t in = source.bits[c], out = destination.bits[c];
    int32_t kept = in < out ? in : out;
    map.mask[c] = (1u << kept) - 1;
    // Nothing kept: no shifts (a whole field's width could reach 32).
    map.right[c] = kept ? source.shift[c] + in - kept : 0;
    map.left[c] = kept ? destination.shift[c] + out - kept : 0;
  }
  map.set = destination.set;
  return map;
}

template <int32_t bytes>
inline uint32_t load(const uint8_t* at) {
  return bytes == 0 ? 0 : loadPixel(at, bytes);
}

template <int32_t bytes>
inline void store(uint8_t* at, uint32_t value) {
  if (bytes != 0) storePixel(at, bytes, value);
}

inline uint32_t mapped(const ChannelMap& map, uint32_t value) {
  return map.set | ((value >> map.right[0]) & map.mask[0]) << map.left[0] |
         ((value >> map.right[1]) & map.mask[1]) << map.left[1] | ((value >> map.right[2]) & map.mask[2]) << map.left[2];
}

// Samples before the last source pixel along an extent: columns i with
// floor(i * step / 65536) <= last. Enlarging a small extent many times over
// carries the rounded-up step past the last pixel; the samples after these
// take the last pixel.
inline int32_t samplesBeforeLast(int32_t last, uint64_t step, int32_t size) {
  uint64_t count = ((uint64_t(last) + 1) * 65536 - 1) / step + 1;
  return count < uint64_t(size) ? int32_t(count) : size;
}

struct Job {
  Walk walk;
  ChannelMap map;
  uint8_t* pixels;
  intptr_t pitch;
  int32_t width, height;
  uint64_t stepX, stepY;
};

// The walk for one pair of pixel sizes. Along a row the source moves by the
// step's whole part and one more pixel whenever the fraction carries, so
// no row multiplies or divides.
template <int32_t sourceBytes, int32_t destinationBytes>
void walkRows(const Job& job) {
  const Walk& walk = job.walk;
  int32_t direct = samplesBeforeLast(walk.extentX - 1, job.stepX, job.width);
  intptr_t whole = intptr_t(job.stepX >> 16) * walk.alongX;
  uint32_t fraction = uint32_t(job.stepX & 0xFFFF);
  intptr_t lastOffset = intptr_t(walk.extentX - 1) * walk.alongX;
  uint8_t* row = job.pixels;
  uint64_t positionY = 0;
  for (int32_t y = 0; y < job.height; y++, positionY += job.stepY, row += job.pitch) {
    int32_t sampleY = int32_t(positionY >> 16);
    if (sampleY > walk.extentY - 1) sampleY = walk.extentY - 1;
    const uint8_t* line = walk.origin + intptr_t(sampleY) * walk.alongY;
    uint8_t* to = row;
    intptr_t offset = 0;
    uint32_t carry = 0;
    for (int32_t x = 0; x < direct; x++, to += destinationBytes) {
      store<destinationBytes>(to, mapped(job.map, load<sourceBytes>(line + offset)));
      offset += whole;
      carry += fraction;
      if (carry >> 16) carry -= 0x10000, offset += walk.alongX;
    }
    if (direct < job.width) {
      uint32_t value = mapped(job.map, load<sourceBytes>(line + lastOffset));
      for (int32_t x = direct; x < job.width; x++, to += destinationBytes) store<destinationBytes>(to, value);
    }
  }
}

typedef void (*RowWalker)(const Job& job);

#define ZV_WALKERS(source) \
  {walkRows<source, 0>, walkRows<source, 1>, walkRows<source, 2>, walkRows<source, 3>, walkRows<source, 4>}
const RowWalker kWalkers[5][5] = {ZV_WALKERS(0), ZV_WALKERS(1), ZV_WALKERS(2), ZV_WALKERS(3), ZV_WALKERS(4)};
#undef ZV_WALKERS

}  // namespace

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

  Job job;
  job.walk = walkFor(source, rotation);
  job.map = channelMap(source->pixelType, destination->pixelType);
  job.pixels = static_cast<uint8_t*>(destination->pixels);
  job.pitch = destination->pitch;
  job.width = destination->width;
  job.height = destination->height;
  job.stepX = scaleStep(job.walk.extentX, destination->width);
  job.stepY = scaleStep(job.walk.extentY, destination->height);
  kWalkers[pixelBytes(source->pixelType)][pixelBytes(destination->pixelType)](job);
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

bool pixelLandingRect(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation, int32_t x,
                      int32_t y, int32_t width, int32_t height, PixelRect* landing) {
  *landing = {0, 0, 0, 0};
  ruqSurfaceDesc sourcePart, destinationPart;
  int32_t bytes = pixelBytes(destination->pixelType);
  if (width <= 0 || height <= 0 || bytes <= 0 || destination->pitch <= 0 ||
      !rectParts(source, destination, rotation & 3, x, y, width, height, &sourcePart, &destinationPart))
    return false;
  intptr_t offset = static_cast<const uint8_t*>(destinationPart.pixels) - static_cast<const uint8_t*>(destination->pixels);
  *landing = {int32_t(offset % destination->pitch / bytes), int32_t(offset / destination->pitch), destinationPart.width,
              destinationPart.height};
  return true;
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
