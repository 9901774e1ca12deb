// The faster conversion routines for the pairs that presenting meets every
// frame, and the table they are chosen from. Each gives exactly the general
// routine's pixels; each declines (and the general routine runs) when the
// sizes are not its own or the rows are not aligned to its pixel words.
//
// Rows are converted two 16-bit pixels to a 32-bit load or store where the
// pixels allow, sixteen pixels to a turn of the loop; a doubled image
// converts each source row once, writing every pixel twice along it, and
// copies the finished row to the row below.
#include <string.h>

#include "display/pixel.h"
#include "display/pixel_arm.h"
#include "display/pixel_routines.h"

namespace {

// Pixel words read and written over rows of bytes.
typedef uint16_t __attribute__((may_alias)) Half;
typedef uint32_t __attribute__((may_alias)) Word;

// The per-pixel forms; each is the general unpack-and-pack of its pair
// written out (p a 16-bit source pixel, v a 32-bit one).
inline uint32_t rgb565ToXrgb8888(uint32_t p) {
  return ((p & 0xF800) << 8) | ((p & 0x7E0) << 5) | ((p & 0x1F) << 3) | 0xFF000000;
}
inline uint32_t rgb565ToXbgr8888(uint32_t p) {
  return ((p & 0xF800) >> 8) | ((p & 0x7E0) << 5) | ((p & 0x1F) << 19) | 0xFF000000;
}
inline uint32_t xrgb8888ToRgb565(uint32_t v) { return ((v & 0xF80000) >> 8) | ((v & 0xFC00) >> 5) | ((v & 0xF8) >> 3); }
inline uint32_t xbgr8888ToRgb565(uint32_t v) { return ((v & 0xF8) << 8) | ((v & 0xFC00) >> 5) | ((v & 0xF80000) >> 19); }
inline uint32_t xrgb8888ToRgb5551(uint32_t v) { return ((v & 0xF80000) >> 8) | ((v & 0xF800) >> 5) | ((v & 0xF8) >> 2); }
// Red and the top five bits of green stay; blue moves up over the spare bit.
// Two pixels in one word at once.
inline uint32_t rgb565ToRgb5551Pair(uint32_t w) { return (w & ~0x3F003Fu) | ((w & 0x1F001Fu) << 1); }
inline uint32_t rgb565ToRgb5551(uint32_t p) { return rgb565ToRgb5551Pair(p) & 0xFFFF; }

typedef void (*RowFunction)(const uint8_t* from, uint8_t* to, int32_t count);

// 16-bit pixels to 32-bit ones. `to` is 4-aligned, `from` 2-aligned: one
// pixel first when `from` is not 4-aligned, then pairs from single loads.
template <uint32_t (*convert)(uint32_t)>
void row16To32(const uint8_t* from, uint8_t* to, int32_t count) {
  const Half* source = reinterpret_cast<const Half*>(from);
  Word* out = reinterpret_cast<Word*>(to);
  if ((reinterpret_cast<uintptr_t>(source) & 2) && count > 0) {
    *out++ = convert(*source++);
    count--;
  }
  const Word* pairs = reinterpret_cast<const Word*>(source);
  for (; count >= 16; count -= 16, pairs += 8, out += 16) {
    uint32_t w0 = pairs[0], w1 = pairs[1], w2 = pairs[2], w3 = pairs[3];
    out[0] = convert(w0 & 0xFFFF), out[1] = convert(w0 >> 16);
    out[2] = convert(w1 & 0xFFFF), out[3] = convert(w1 >> 16);
    out[4] = convert(w2 & 0xFFFF), out[5] = convert(w2 >> 16);
    out[6] = convert(w3 & 0xFFFF), out[7] = convert(w3 >> 16);
    uint32_t w4 = pairs[4], w5 = pairs[5], w6 = pairs[6], w7 = pairs[7];
    out[8] = convert(w4 & 0xFFFF), out[9] = convert(w4 >> 16);
    out[10] = convert(w5 & 0xFFFF), out[11] = convert(w5 >> 16);
    out[12] = convert(w6 & 0xFFFF), out[13] = convert(w6 >> 16);
    out[14] = convert(w7 & 0xFFFF), out[15] = convert(w7 >> 16);
  }
  for (; count >= 2; count -= 2, pairs++, out += 2) {
    uint32_t w = *pairs;
    out[0] = convert(w & 0xFFFF), out[1] = convert(w >> 16);
  }
  if (count) *out = convert(*reinterpret_cast<const Half*>(pairs));
}

// As row16To32, each pixel written twice.
template <uint32_t (*convert)(uint32_t)>
void row16To32Doubled(const uint8_t* from, uint8_t* to, int32_t count) {
  const Half* source = reinterpret_cast<const Half*>(from);
  Word* out = reinterpret_cast<Word*>(to);
  if ((reinterpret_cast<uintptr_t>(source) & 2) && count > 0) {
    uint32_t value = convert(*source++);
    out[0] = value, out[1] = value, out += 2;
    count--;
  }
  const Word* pairs = reinterpret_cast<const Word*>(source);
  for (; count >= 16; count -= 16, pairs += 8, out += 32) {
    for (int32_t k = 0; k < 8; k++) {
      uint32_t w = pairs[k];
      uint32_t low = convert(w & 0xFFFF), high = convert(w >> 16);
      out[4 * k] = low, out[4 * k + 1] = low, out[4 * k + 2] = high, out[4 * k + 3] = high;
    }
  }
  for (; count >= 2; count -= 2, pairs++, out += 4) {
    uint32_t w = *pairs;
    uint32_t low = convert(w & 0xFFFF), high = convert(w >> 16);
    out[0] = low, out[1] = low, out[2] = high, out[3] = high;
  }
  if (count) {
    uint32_t value = convert(*reinterpret_cast<const Half*>(pairs));
    out[0] = value, out[1] = value;
  }
}

// 32-bit pixels to 16-bit ones. `from` is 4-aligned, `to` 2-aligned: one
// pixel first when `to` is not 4-aligned, then pairs to single stores.
template <uint32_t (*convert)(uint32_t)>
void row32To16(const uint8_t* from, uint8_t* to, int32_t count) {
  const Word* source = reinterpret_cast<const Word*>(from);
  Half* out = reinterpret_cast<Half*>(to);
  if ((reinterpret_cast<uintptr_t>(out) & 2) && count > 0) {
    *out++ = uint16_t(convert(*source++));
    count--;
  }
  Word* pairs = reinterpret_cast<Word*>(out);
  for (; count >= 16; count -= 16, source += 16, pairs += 8) {
    for (int32_t k = 0; k < 8; k++) pairs[k] = convert(source[2 * k]) | convert(source[2 * k + 1]) << 16;
  }
  for (; count >= 2; count -= 2, source += 2, pairs++) *pairs = convert(source[0]) | convert(source[1]) << 16;
  if (count) *reinterpret_cast<Half*>(pairs) = uint16_t(convert(*source));
}

// As row32To16, each pixel written twice; whole words when `to` is 4-aligned.
template <uint32_t (*convert)(uint32_t)>
void row32To16Doubled(const uint8_t* from, uint8_t* to, int32_t count) {
  const Word* source = reinterpret_cast<const Word*>(from);
  if (reinterpret_cast<uintptr_t>(to) & 2) {
    Half* out = reinterpret_cast<Half*>(to);
    for (int32_t k = 0; k < count; k++) {
      uint16_t value = uint16_t(convert(source[k]));
      out[2 * k] = value, out[2 * k + 1] = value;
    }
    return;
  }
  Word* out = reinterpret_cast<Word*>(to);
  int32_t k = 0;
  for (; k + 16 <= count; k += 16) {
    for (int32_t j = 0; j < 16; j++) out[k + j] = convert(source[k + j]) * 0x10001u;
  }
  for (; k < count; k++) out[k] = convert(source[k]) * 0x10001u;
}

// RGB565 to RGB5551, two pixels to a word where both rows share their
// alignment within a word.
void row565To5551(const uint8_t* from, uint8_t* to, int32_t count) {
  const Half* source = reinterpret_cast<const Half*>(from);
  Half* out = reinterpret_cast<Half*>(to);
  if (((reinterpret_cast<uintptr_t>(source) ^ reinterpret_cast<uintptr_t>(out)) & 2) != 0) {
    for (int32_t k = 0; k < count; k++) out[k] = uint16_t(rgb565ToRgb5551(source[k]));
    return;
  }
  if ((reinterpret_cast<uintptr_t>(source) & 2) && count > 0) {
    *out++ = uint16_t(rgb565ToRgb5551(*source++));
    count--;
  }
  const Word* pairs = reinterpret_cast<const Word*>(source);
  Word* outPairs = reinterpret_cast<Word*>(out);
  for (; count >= 16; count -= 16, pairs += 8, outPairs += 8) {
    for (int32_t k = 0; k < 8; k++) outPairs[k] = rgb565ToRgb5551Pair(pairs[k]);
  }
  for (; count >= 2; count -= 2) *outPairs++ = rgb565ToRgb5551Pair(*pairs++);
  if (count) *reinterpret_cast<Half*>(outPairs) = uint16_t(rgb565ToRgb5551(*reinterpret_cast<const Half*>(pairs)));
}

void row565To5551Doubled(const uint8_t* from, uint8_t* to, int32_t count) {
  const Half* source = reinterpret_cast<const Half*>(from);
  if (reinterpret_cast<uintptr_t>(to) & 2) {
    Half* out = reinterpret_cast<Half*>(to);
    for (int32_t k = 0; k < count; k++) {
      uint16_t value = uint16_t(rgb565ToRgb5551(source[k]));
      out[2 * k] = value, out[2 * k + 1] = value;
    }
    return;
  }
  Word* out = reinterpret_cast<Word*>(to);
  int32_t k = 0;
  for (; k + 16 <= count; k += 16) {
    for (int32_t j = 0; j < 16; j++) out[k + j] = rgb565ToRgb5551(source[k + j]) * 0x10001u;
  }
  for (; k < count; k++) out[k] = rgb565ToRgb5551(source[k]) * 0x10001u;
}

// Rows start on pixel words: the pointer and the pitch are multiples of the
// pixel size (2 or 4).
inline bool rowsAligned(const ruqSurfaceDesc* surface, int32_t bytes) {
  return (reinterpret_cast<uintptr_t>(surface->pixels) % uintptr_t(bytes)) == 0 && surface->pitch % bytes == 0;
}

// No turn, the destination the source's size or exactly twice it: `row` or
// `doubledRow` for every source row.
template <RowFunction row, RowFunction doubledRow, int32_t sourceBytes, int32_t destinationBytes>
bool unturned(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation) {
  if (rotation != 0 || source->width <= 0 || source->height <= 0) return false;
  int64_t width = source->width, height = source->height;
  bool equal = destination->width == width && destination->height == height;
  bool twice = destination->width == 2 * width && destination->height == 2 * height;
  if (!(equal || twice) || !rowsAligned(source, sourceBytes) || !rowsAligned(destination, destinationBytes))
    return false;
  const uint8_t* from = static_cast<const uint8_t*>(source->pixels);
  uint8_t* to = static_cast<uint8_t*>(destination->pixels);
  if (equal) {
    for (int32_t y = 0; y < source->height; y++, from += source->pitch, to += destination->pitch)
      row(from, to, source->width);
    return true;
  }
  size_t rowBytes = size_t(destination->width) * size_t(destinationBytes);
  for (int32_t y = 0; y < source->height; y++, from += source->pitch, to += 2 * intptr_t(destination->pitch)) {
    doubledRow(from, to, source->width);
    memcpy(to + destination->pitch, to, rowBytes);
  }
  return true;
}

// One source column of 16-bit pixel pairs (a word per row, stepping `step`
// bytes) to two destination rows: the low halves to `low`, the high halves
// to `high`.
template <uint32_t (*convert)(uint32_t)>
void columnPairs(const uint8_t* at, intptr_t step, Word* low, Word* high, int32_t count) {
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    for (int32_t k = 0; k < 16; k++, at += step) {
      uint32_t w = *reinterpret_cast<const Word*>(at);
      low[x + k] = convert(w & 0xFFFF), high[x + k] = convert(w >> 16);
    }
  }
  for (; x < count; x++, at += step) {
    uint32_t w = *reinterpret_cast<const Word*>(at);
    low[x] = convert(w & 0xFFFF), high[x] = convert(w >> 16);
  }
}

// One source column of single 16-bit pixels to one destination row.
template <uint32_t (*convert)(uint32_t)>
void column(const uint8_t* at, intptr_t step, Word* out, int32_t count) {
  for (int32_t x = 0; x < count; x++, at += step) out[x] = convert(*reinterpret_cast<const Half*>(at));
}

// One source row, right to left, to one destination row; `last` points at
// the row's last pixel. Pairs come from word loads once the pixel left of
// the current one starts a word.
template <uint32_t (*convert)(uint32_t)>
void reversedRow(const uint8_t* last, Word* out, int32_t count, bool words) {
  const uint8_t* at = last;
  int32_t x = 0;
  if (words) {
    // On the low half of a word, that pixel alone first; then `at` is
    // always the high half of the word at `at - 2`.
    if (!(reinterpret_cast<uintptr_t>(at) & 2) && count > 0) {
      out[x++] = convert(*reinterpret_cast<const Half*>(at));
      at -= 2;
    }
    for (; x + 2 <= count; x += 2, at -= 4) {
      uint32_t w = *reinterpret_cast<const Word*>(at - 2);
      out[x] = convert(w >> 16), out[x + 1] = convert(w & 0xFFFF);
    }
  }
  for (; x < count; x++, at -= 2) out[x] = convert(*reinterpret_cast<const Half*>(at));
}

// Four destination rows (to + k·toPitch) of `count` pixels, even, from the
// four 16-bit columns of the two words at `from`, `step` bytes a source row:
// a tile loop, or null where there is none.
typedef void (*Tile16To32)(const uint8_t* from, intptr_t step, uint8_t* to, intptr_t toPitch, int32_t count);

// RGB565 turned by a quarter, half or three quarters into a 32-bit
// destination of the turned size. For a quarter turn each destination row
// is a source column, so two destination rows are written together from
// word loads of two neighbouring columns; a half turn reverses rows, two
// pixels to a load. Word loads need the source rows on words; otherwise
// pixels are loaded one by one. With a tile loop the quarter turns take four
// columns at a time, the rest as above.
template <uint32_t (*convert)(uint32_t), Tile16To32 tile = nullptr>
bool turned16To32(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation) {
  if (rotation < 1 || rotation > 3 || source->width <= 0 || source->height <= 0) return false;
  bool odd = rotation & 1;
  int32_t width = odd ? source->height : source->width, height = odd ? source->width : source->height;
  if (destination->width != width || destination->height != height || !rowsAligned(source, 2) ||
      !rowsAligned(destination, 4))
    return false;
  const uint8_t* pixels = static_cast<const uint8_t*>(source->pixels);
  intptr_t pitch = source->pitch;
  bool words = rowsAligned(source, 4);
  intptr_t lastRow = intptr_t(source->height - 1) * pitch;
  uint8_t* to = static_cast<uint8_t*>(destination->pixels);
  intptr_t toPitch = destination->pitch;
  auto outRow = [&](int32_t y) { return reinterpret_cast<Word*>(to + intptr_t(y) * toPitch); };

  if (rotation == 2) {
    // Row y shows source row height - 1 - y, right to left.
    const uint8_t* last = pixels + lastRow + intptr_t(source->width - 1) * 2;
    for (int32_t y = 0; y < height; y++, last -= pitch) reversedRow<convert>(last, outRow(y), width, words);
    return true;
  }
  int32_t y = 0;
  if (rotation == 1) {
    // Row y shows source column y, bottom to top; columns y and y + 1 share
    // a word when y is even.
    const uint8_t* bottom = pixels + lastRow;
    if constexpr (tile != nullptr) {
      // Four columns at a time; the last pixel of an odd row is the top row's.
      for (; words && y + 4 <= height; y += 4) {
        if (width >= 2) tile(bottom + 2 * y, -pitch, to + intptr_t(y) * toPitch, toPitch, width & ~1);
        if (width & 1) {
          for (int32_t k = 0; k < 4; k++)
            outRow(y + k)[width - 1] = convert(*reinterpret_cast<const Half*>(pixels + 2 * (y + k)));
        }
      }
    }
    if (words) {
      for (; y + 2 <= height; y += 2) columnPairs<convert>(bottom + 2 * y, -pitch, outRow(y), outRow(y + 1), width);
    }
    for (; y < height; y++) column<convert>(bottom + 2 * y, -pitch, outRow(y), width);
    return true;
  }
  // Row y shows source column width - 1 - y, top to bottom: the word at
  // column width - 2 - y holds rows y + 1 (low) and y (high) when that
  // column is even.
  int32_t columns = source->width;
  if (words && (columns & 1)) {
    column<convert>(pixels + 2 * intptr_t(columns - 1), pitch, outRow(0), width);
    y = 1;
  }
  if constexpr (tile != nullptr) {
    // Rows y to y + 3 show columns c + 3 down to c: the tile writes them from
    // row y + 3 upwards. The last pixel of an odd row is the bottom row's.
    for (; words && y + 4 <= height; y += 4) {
      const intptr_t c = columns - 4 - y;
      if (width >= 2) tile(pixels + 2 * c, pitch, to + intptr_t(y + 3) * toPitch, -toPitch, width & ~1);
      if (width & 1) {
        for (int32_t k = 0; k < 4; k++)
          outRow(y + 3 - k)[width - 1] = convert(*reinterpret_cast<const Half*>(pixels + lastRow + 2 * (c + k)));
      }
    }
  }
  if (words) {
    for (; y + 2 <= height; y += 2)
      columnPairs<convert>(pixels + 2 * intptr_t(columns - 2 - y), pitch, outRow(y + 1), outRow(y), width);
  }
  for (; y < height; y++) column<convert>(pixels + 2 * intptr_t(columns - 1 - y), pitch, outRow(y), width);
  return true;
}

// A 32-bit surface turned by a quarter, half or three quarters into a 16-bit
// destination of the turned size: each destination row walks the source
// from `start` by `step` bytes a pixel, two pixels to a word store once the
// row is on a word.
template <uint32_t (*convert)(uint32_t)>
void steppedRow32To16(const uint8_t* at, intptr_t step, uint8_t* to, int32_t count) {
  int32_t x = 0;
  if ((reinterpret_cast<uintptr_t>(to) & 2) && count > 0) {
    *reinterpret_cast<Half*>(to) = uint16_t(convert(*reinterpret_cast<const Word*>(at)));
    at += step, to += 2, x = 1;
  }
  Word* pairs = reinterpret_cast<Word*>(to);
  for (; x + 2 <= count; x += 2, at += 2 * step) {
    uint32_t low = convert(*reinterpret_cast<const Word*>(at));
    uint32_t high = convert(*reinterpret_cast<const Word*>(at + step));
    *pairs++ = low | high << 16;
  }
  if (x < count) *reinterpret_cast<Half*>(pairs) = uint16_t(convert(*reinterpret_cast<const Word*>(at)));
}

// Two 16-bit destination rows `to0` and `to1`, on words, of `count` pixels,
// even, from the 32-bit columns at `from` and from + 4, `step` bytes a source
// row: a tile loop, or null where there is none.
typedef void (*Tile32To16)(const uint8_t* from, intptr_t step, uint8_t* to0, uint8_t* to1, int32_t count);

template <uint32_t (*convert)(uint32_t), Tile32To16 tile = nullptr>
bool turned32To16(const ruqSurfaceDesc* source, const ruqSurfaceDesc* destination, int32_t rotation) {
  if (rotation < 1 || rotation > 3 || source->width <= 0 || source->height <= 0) return false;
  bool odd = rotation & 1;
  int32_t width = odd ? source->height : source->width, height = odd ? source->width : source->height;
  if (destination->width != width || destination->height != height || !rowsAligned(source, 4) ||
      !rowsAligned(destination, 2))
    return false;
  const uint8_t* pixels = static_cast<const uint8_t*>(source->pixels);
  const intptr_t pitch = source->pitch;
  const intptr_t lastRow = intptr_t(source->height - 1) * pitch;
  const intptr_t lastColumn = intptr_t(source->width - 1) * 4;
  uint8_t* to = static_cast<uint8_t*>(destination->pixels);
  int32_t y = 0;
  if constexpr (tile != nullptr) {
    // Two destination rows (two source columns) at a time, a word of two
    // pixels to each; the last pixel of an odd row is the far source row's.
    const intptr_t toPitch = destination->pitch;
    const bool tiles = (rotation & 1) && rowsAligned(destination, 4);
    for (; tiles && y + 2 <= height; y += 2, to += 2 * toPitch) {
      // Rotation 1: rows y and y + 1 show columns y and y + 1, bottom to top;
      // rotation 3: columns c + 1 and c, top to bottom.
      const intptr_t c = rotation == 1 ? y : source->width - 2 - y;
      const uint8_t* start = rotation == 1 ? pixels + lastRow + 4 * c : pixels + 4 * c;
      uint8_t* first = rotation == 1 ? to : to + toPitch;
      uint8_t* second = rotation == 1 ? to + toPitch : to;
      if (width >= 2) tile(start, rotation == 1 ? -pitch : pitch, first, second, width & ~1);
      if (width & 1) {
        const uint8_t* far = rotation == 1 ? pixels + 4 * c : pixels + lastRow + 4 * c;
        reinterpret_cast<Half*>(first)[width - 1] = uint16_t(convert(*reinterpret_cast<const Word*>(far)));
        reinterpret_cast<Half*>(second)[width - 1] = uint16_t(convert(*reinterpret_cast<const Word*>(far + 4)));
      }
    }
  }
  for (; y < height; y++, to += destination->pitch) {
    if (rotation == 1) {
      // Row y shows source column y, bottom to top.
      steppedRow32To16<convert>(pixels + lastRow + 4 * intptr_t(y), -pitch, to, width);
    } else if (rotation == 2) {
      // Row y shows source row height - 1 - y, right to left.
      steppedRow32To16<convert>(pixels + lastRow - intptr_t(y) * pitch + lastColumn, -4, to, width);
    } else {
      // Row y shows source column width - 1 - y, top to bottom.
      steppedRow32To16<convert>(pixels + lastColumn - 4 * intptr_t(y), pitch, to, width);
    }
  }
  return true;
}

constexpr uint32_t kNoTurn = 1u << 0;
constexpr uint32_t kTurns = 1u << 1 | 1u << 2 | 1u << 3;

#define ZV_UNTURNED(row, rowDoubled, sourceBytes, destinationBytes) \
  unturned<row, rowDoubled, sourceBytes, destinationBytes>

// The rows in the order they are offered the job, written once for both
// tables: the loops that differ between them (those of the presents of an
// RGB565 surface on a 32-bit screen and of a 32-bit surface on an RGB565
// screen) are the parameters.
#define ZV_ROWS(rgb565ToXrgbRow, rgb565ToXrgbRowDoubled, xrgbToRgb565Row, rgb565ToXrgbTile, xrgbToRgb565Tile)       \
  {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, kNoTurn, PIXEL_SIZES_EQUAL_OR_TWICE,                                         \
   ZV_UNTURNED(rgb565ToXrgbRow, rgb565ToXrgbRowDoubled, 2, 4), "RGB565 to XRGB8888"},                                 \
      {RUQ_PIXEL_RGB565, RUQ_PIXEL_XBGR8888, kNoTurn, PIXEL_SIZES_EQUAL_OR_TWICE,                                     \
       ZV_UNTURNED(row16To32<rgb565ToXbgr8888>, row16To32Doubled<rgb565ToXbgr8888>, 2, 4), "RGB565 to XBGR8888"},     \
      {RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGB565, kNoTurn, PIXEL_SIZES_EQUAL_OR_TWICE,                                     \
       ZV_UNTURNED(xrgbToRgb565Row, row32To16Doubled<xrgb8888ToRgb565>, 4, 2), "XRGB8888 to RGB565"},                 \
      {RUQ_PIXEL_XBGR8888, RUQ_PIXEL_RGB565, kNoTurn, PIXEL_SIZES_EQUAL_OR_TWICE,                                     \
       ZV_UNTURNED(row32To16<xbgr8888ToRgb565>, row32To16Doubled<xbgr8888ToRgb565>, 4, 2), "XBGR8888 to RGB565"},     \
      {RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGB5551, kNoTurn, PIXEL_SIZES_EQUAL_OR_TWICE,                                    \
       ZV_UNTURNED(row32To16<xrgb8888ToRgb5551>, row32To16Doubled<xrgb8888ToRgb5551>, 4, 2), "XRGB8888 to RGB5551"},  \
      {RUQ_PIXEL_RGB565, RUQ_PIXEL_RGB5551, kNoTurn, PIXEL_SIZES_EQUAL_OR_TWICE,                                      \
       ZV_UNTURNED(row565To5551, row565To5551Doubled, 2, 2), "RGB565 to RGB5551"},                                    \
      {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, kTurns, PIXEL_SIZES_TURNED,                                             \
       turned16To32<rgb565ToXrgb8888, rgb565ToXrgbTile>,                                                               \
       "RGB565 to XRGB8888, turned"},                                                                                 \
      {RUQ_PIXEL_RGB565, RUQ_PIXEL_XBGR8888, kTurns, PIXEL_SIZES_TURNED, turned16To32<rgb565ToXbgr8888>,              \
       "RGB565 to XBGR8888, turned"},                                                                                 \
      {RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGB565, kTurns, PIXEL_SIZES_TURNED,                                             \
       turned32To16<xrgb8888ToRgb565, xrgbToRgb565Tile>,                                                               \
       "XRGB8888 to RGB565, turned"},

#if ZV_PIXEL_ARM
// The XRGB8888 form of every RGB565 value, for the hand-written turn, which
// has no registers left for the constants of the arithmetic. 256 KB, filled
// at the first turned present that needs it.
const uint32_t* rgb565Table() {
  static uint32_t table[65536];
  static const bool filled = [] {
    for (uint32_t p = 0; p < 65536; p++) table[p] = rgb565ToXrgb8888(p);
    return true;
  }();
  (void)filled;
  return table;
}

void armTile565(const uint8_t* from, intptr_t step, uint8_t* to, intptr_t toPitch, int32_t count) {
  zvTurnRgb565ToXrgb8888(from, step, to, toPitch, count, rgb565Table());
}
#endif

}  // namespace

const PixelRoutineRow pixelRoutinesPortable[] = {ZV_ROWS(row16To32<rgb565ToXrgb8888>,
                                                         row16To32Doubled<rgb565ToXrgb8888>,
                                                         row32To16<xrgb8888ToRgb565>, nullptr, nullptr)};
#if ZV_PIXEL_ARM
// The hand-written loops of pixel_arm.S take the same rows as the C ones.
const PixelRoutineRow pixelRoutines[] = {
    ZV_ROWS(zvRowRgb565ToXrgb8888, zvRowRgb565ToXrgb8888Doubled, zvRowXrgb8888ToRgb565, armTile565, zvTurnXrgb8888ToRgb565)};
#else
const PixelRoutineRow pixelRoutines[] = {ZV_ROWS(row16To32<rgb565ToXrgb8888>, row16To32Doubled<rgb565ToXrgb8888>,
                                                 row32To16<xrgb8888ToRgb565>, nullptr, nullptr)};
#endif
const int32_t pixelRoutineCount = int32_t(sizeof pixelRoutinesPortable / sizeof pixelRoutinesPortable[0]);
static_assert(sizeof pixelRoutines == sizeof pixelRoutinesPortable, "both tables hold the same rows");

const PixelRoutineRow* pixelRoutineFind(const PixelRoutineRow* table, ruqPixelType source, ruqPixelType destination,
                                        int32_t rotation) {
  for (int32_t index = 0; index < pixelRoutineCount; index++) {
    const PixelRoutineRow& row = table[index];
    if (row.source == source && row.destination == destination && (row.rotations >> (rotation & 3) & 1)) return &row;
  }
  return nullptr;
}
