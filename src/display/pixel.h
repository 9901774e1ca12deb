// Pixel types, packing and conversion between surfaces.
//
// A pixel type code holds a layout number in bits 0-3 (1 to 7), the bytes per
// pixel in bits 4-6 (0x10 a byte) and the colour order in bits 10 and 11
// (0x400 red in the high-order field, 0x800 blue there). Pixels sit in memory
// in the processor's byte order: one 16-bit or 32-bit word, or the low three
// bytes of the value, least significant first.
//
// Conversion takes any type to any other, turns the image by quarter turns
// clockwise and scales it by nearest-neighbour sampling. A few common pairs
// have faster routines that give exactly the general routine's pixels; a
// caller that converts the same pair every frame chooses once with
// pixelConverterChoose and runs the choice with pixelConverterRun.
#ifndef ZV_DISPLAY_PIXEL_H
#define ZV_DISPLAY_PIXEL_H

#include <stdint.h>

#include "ruq/surface.h"

// Bytes per pixel from bits 4-6: 1 to 4, and 0 for any other value there.
inline int32_t pixelBytes(ruqPixelType type) {
  uint32_t field = (type >> 4) & 7;
  return field >= 1 && field <= 4 ? int32_t(field) : 0;
}

// Layout number, bits 0-3.
inline int32_t pixelLayout(ruqPixelType type) { return int32_t(type & 0xF); }

// One of the sixteen types a surface may have.
bool pixelTypeValid(ruqPixelType type);

struct PixelColour {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

// Each field moved to the top of its 8-bit component, the low bits zero (no
// bit replication: RGB565 white is 0xF8, 0xFC, 0xF8). Codes that pack every
// colour to 0 (below) unpack every value to black. Where both order bits are
// set, red order wins.
PixelColour pixelUnpack(ruqPixelType type, uint32_t value);

// The top bits of each component (r, g, b cut to 8 bits) in the type's
// fields, with the type's spare bits set or cleared. A layout of 0 or above
// 7, or a code with neither order bit, packs every colour to 0.
uint32_t pixelPack(ruqPixelType type, int32_t r, int32_t g, int32_t b);

// Converts the whole source into the whole destination, turned by `rotation`
// quarter turns (taken modulo 4) and scaled to the destination's size. A
// faster routine takes the job where one fits; the result is the same.
// Returns 0.
int32_t pixelConvertSurface(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation);

// The general routine alone, the reference every faster routine is held to.
void pixelConvertGeneral(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation);

// Converts the source rectangle (x, y, width, height; right and bottom edges
// exclusive) into the part of the destination where it lands, both parts
// keeping their surface's pitch and type. x = -1 converts the whole surface;
// a width or height of 0 converts nothing. Where the destination is twice the
// turned source in both directions (pixel doubling) the landing part is
// doubled too. The rectangle is cut to the source, and its landing part to
// the destination, so nothing outside either is ever touched. Returns 0.
int32_t pixelConvertRect(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation, int32_t x,
                         int32_t y, int32_t width, int32_t height);

// Where pixelConvertRect puts the rectangle (x, y, width, height) of the
// source: its part of the destination in `landing` (width and height 0 when
// nothing of it lands). Returns false when nothing lands.
struct PixelRect {
  int32_t x, y, width, height;
};
bool pixelLandingRect(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation, int32_t x,
                      int32_t y, int32_t width, int32_t height, PixelRect* landing);

// A faster routine for one pair of types: converts the whole source into the
// whole destination with the rotation, or declines (returns false, nothing
// written) when the sizes or the alignment of the buffers do not suit it.
typedef bool (*PixelRoutine)(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation);

// A conversion chosen once: the pair of types, the rotation, the scale (1, or
// 2 for pixel doubling) and the routine that suits them (null: the general
// routine).
struct PixelConverter {
  ruqPixelType sourceType;
  ruqPixelType destinationType;
  int32_t rotation;
  int32_t scale;
  PixelRoutine routine;
  const char* name;  // the routine's, for traces and benchmarks
};

// Fills `converter` for the pair, rotation (modulo 4) and scale. Any pair is
// accepted: where no faster routine fits, the general routine runs.
void pixelConverterChoose(PixelConverter* converter, ruqPixelType sourceType, ruqPixelType destinationType,
                          int32_t rotation, int32_t scale);

// pixelConvertRect through the chosen routine. Surfaces of other types than
// the converter was chosen for are converted as pixelConvertRect does.
int32_t pixelConverterRun(const PixelConverter* converter, const ruqSurfaceDesc* source,
                          const ruqSurfaceDesc* destination, int32_t x, int32_t y, int32_t width, int32_t height);

#endif
