// Windows BMP pictures: 1, 4 and 8 bits with a palette (8 and 4 bits also
// run-length coded), 24 bits, and 32 bits plain or with bit masks (an alpha
// mask gives the picture alpha), rows stored bottom-up (positive height) or
// top-down (negative height).
#include <string.h>

#include "asset.h"

// Turns a BMP file held in memory into a picture. assetDecodeBmp reads the header, checks its
// fields against each other and the file's length, loads the bit masks or the palette, and then
// hands run-length data to bmpDecodeRle or unpacks plain rows itself. Both ways store through
// assetImagePut. A BmpMask holds a bit field as shift and width, so one loop serves every mask
// layout. Errors found once the pixels exist free the picture before returning 1.
typedef struct BmpMask {
  uint32_t mask;
  int shift, bits;
} BmpMask;

static BmpMask bmpMask(uint32_t mask) {
  BmpMask result = {mask, 0, 0};
  // Zero has no lowest set bit to look for; its 0 bits mark the field as absent. Otherwise the
  // lowest run of ones is measured: 0xF800 gives shift 11 and 5 bits.
  if (!mask) return result;
  while (!(mask >> result.shift & 1)) result.shift++;
  while (result.shift + result.bits < 32 && (mask >> (result.shift + result.bits) & 1)) result.bits++;
  return result;
}

// A masked field scaled to 8 bits.
static uint32_t bmpField(uint32_t pixel, BmpMask field) {
  if (!field.bits) return 0;
  uint32_t value = (pixel & field.mask) >> field.shift;
  // Wider fields lose their low bits: 1023 in 10 bits becomes 1023 >> 2 = 255.
  if (field.bits >= 8) return value >> (field.bits - 8);
  // Dividing by the field's largest value makes a full field exactly 255: in 5 bits 31 gives 255
  // and 16 gives 4080 / 31 = 131. A plain shift would leave white at 248.
  return value * 255u / ((1u << field.bits) - 1);
}

static int bmpContiguous(BmpMask field) {
  // Rebuilds the mask from its lowest run and compares: 0xF0F0 was measured as shift 4 and 4 bits,
  // which rebuilds to 0xF0, so it fails. A width of 32 is a case of its own because C does not
  // define 1u << 32.
  return field.bits == 0 || (field.shift + field.bits <= 32 &&
                             field.mask == (field.bits == 32 ? 0xFFFFFFFFu : ((1u << field.bits) - 1) << field.shift));
}

// Run-length coded 8- and 4-bit pictures, bottom-up: pairs of a count and
// a colour (for 4 bits two colours taking turns), or after a count of 0 an
// escape: 0 end of row, 1 end of picture, 2 a move right and up, 3 and more
// that many colours as they stand, padded to an even length. Pixels that
// nothing sets keep colour 0.
static int bmpDecodeRle(const uint8_t* data, int32_t length, uint32_t at, const char* name, int32_t width,
                        int32_t height, uint32_t bits, const uint8_t (*palette)[3], uint32_t paletteCount,
                        ruqPixelType pixelType, ruqImage* image) {
  // From here on the picture owns memory, so each error return below frees it first.
  if (assetImageStart(image, name, width, height, pixelType, 0)) return 1;
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) assetImagePut(image, x, y, palette[0][0], palette[0][1], palette[0][2], 255);
  int32_t x = 0, line = 0;  // line counts from the bottom
  for (;;) {
    if (at + 2 > (uint32_t)length) {
      ruqImageFree(image);
      return assetFail(name, "the BMP's run-length data ends in row %ld without its end mark: the file is cut short "
                       "or damaged", (long)line);
    }
    uint32_t count = data[at], value = data[at + 1];
    at += 2;
    const uint8_t* literal = 0;
    if (count == 0) {
      if (value == 0) {
        x = 0;
        line++;
        continue;
      }
      if (value == 1) return 0;
      if (value == 2) {
        if (at + 2 > (uint32_t)length) {
          at = (uint32_t)length;  // cut short: reported above
          continue;
        }
        // The move is not checked: a position outside the picture is dealt with pixel by pixel in
        // the loop below.
        x += data[at];
        line += data[at + 1];
        at += 2;
        continue;
      }
      // A literal run: `value` colours, in bytes padded to an even count.
      uint32_t bytes = bits == 8 ? value : (value + 1) / 2;
      if (at + bytes > (uint32_t)length) {
        at = (uint32_t)length;
        continue;
      }
      literal = data + at;
      // Skips the padding too: 3 colours of 8 bits use 3 bytes and advance by 4, as do 5 colours
      // of 4 bits. If the last padding byte is missing, the length test at the top of the loop
      // ends the decoding.
      at += (bytes + 1) & ~1u;
      count = value;
    }
    // A run does not wrap into the next row: x goes on past the width until an end-of-row code
    // sets it back to 0.
    for (uint32_t i = 0; i < count; i++, x++) {
      uint32_t index;
      // With 4 bits the high half of a byte comes first, so an encoded run of count 3 and value
      // 0x12 gives colours 1, 2, 1.
      if (literal) index = bits == 8 ? literal[i] : (literal[i / 2] >> (i % 2 ? 0 : 4)) & 0xF;
      else index = bits == 8 ? value : (value >> (i % 2 ? 0 : 4)) & 0xF;
      // Writers code the padding of each row too: what lies outside the
      // picture is dropped.
      if (line >= height || x >= width) continue;
      // Tested after the position, so an index beyond the palette in dropped padding is no error.
      if (index >= paletteCount) {
        ruqImageFree(image);
        return assetFail(name, "pixel %ld, %ld uses colour %lu of a palette of %lu: the file is damaged", (long)x,
                         (long)(height - 1 - line), (unsigned long)index, (unsigned long)paletteCount);
      }
      assetImagePut(image, x, height - 1 - line, palette[index][0], palette[index][1], palette[index][2], 255);
    }
  }
}

// The caller has already matched the letters BM. Each length test stands before the reads that
// depend on it, and nothing is allocated until the header, the palette and the start of the data
// have passed.
int assetDecodeBmp(const uint8_t* data, int32_t length, const char* name, ruqPixelType pixelType,
                   ruqImage* image) {
  // 26 bytes are the 14-byte file header and the smallest picture header, 12 bytes.
  if (length < 26) return assetFail(name, "the BMP file is cut short in its header (%ld bytes)", (long)length);
  uint32_t dataOffset = assetLittle32(data + 10);
  uint32_t headerSize = assetLittle32(data + 14);
  int32_t width, height;
  uint32_t bits, compression = 0, colours = 0;
  if (headerSize == 12) {
    // This header has unsigned 16-bit sides and no compression field, so such a picture is
    // bottom-up and plain.
    width = (int32_t)assetLittle16(data + 18);
    height = (int32_t)assetLittle16(data + 20);
    bits = assetLittle16(data + 24);
  } else if (headerSize >= 40 && headerSize <= 1024) {
    if ((uint32_t)length < 14 + headerSize) return assetFail(name, "the BMP file is cut short in its header");
    width = (int32_t)assetLittle32(data + 18);
    height = (int32_t)assetLittle32(data + 22);
    bits = assetLittle16(data + 28);
    compression = assetLittle32(data + 30);
    colours = assetLittle32(data + 46);
  } else {
    return assetFail(name, "the BMP header size %lu is unknown: the file is damaged", (unsigned long)headerSize);
  }
  int topDown = height < 0;
  // INT32_MIN has no positive counterpart; 0 lets the size check below refuse it.
  if (topDown) height = height == INT32_MIN ? 0 : -height;

  // The layout of plain 32-bit pixels. The alpha field has no bits, so their top byte is ignored
  // and the picture is opaque.
  BmpMask red = bmpMask(0xFF0000), green = bmpMask(0xFF00), blue = bmpMask(0xFF), alpha = bmpMask(0);
  if (compression == 3 || compression == 6) {
    // The masks follow a 40-byte header, or lie inside a larger one.
    if ((uint32_t)length < 14 + 40 + 12) return assetFail(name, "the BMP's bit masks are cut short");
    if (bits != 32 && bits != 16)
      return assetFail(name, "a %lu-bit BMP with bit masks is not one this loader reads: save it as 24 or 32 "
                       "bits", (unsigned long)bits);
    red = bmpMask(assetLittle32(data + 54));
    green = bmpMask(assetLittle32(data + 58));
    blue = bmpMask(assetLittle32(data + 62));
    if (headerSize >= 56 || compression == 6) {
      if ((uint32_t)length < 14 + 40 + 16) return assetFail(name, "the BMP's alpha mask is cut short");
      alpha = bmpMask(assetLittle32(data + 66));
    }
    if (!bmpContiguous(red) || !bmpContiguous(green) || !bmpContiguous(blue) || !bmpContiguous(alpha))
      return assetFail(name, "the BMP's bit masks are damaged");
  } else if (compression == 1 || compression == 2) {
    if (bits != (compression == 1 ? 8u : 4u) || topDown || headerSize == 12)
      return assetFail(name, "the BMP's run-length coding (RLE%d) does not fit its %lu bits a pixel: the file is "
                       "damaged", compression == 1 ? 8 : 4, (unsigned long)bits);
  } else if (compression != 0) {
    return assetFail(name, "BMP compression %lu is not one this loader reads: save it uncompressed",
                     (unsigned long)compression);
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32 && !(bits == 16 && compression == 3))
    return assetFail(name, "a %lu-bit BMP is not one this loader reads: save it with 8 (a palette), 24 or 32 bits",
                     (unsigned long)bits);
  if (width <= 0 || height <= 0 || width > ASSET_MAX_SIDE || height > ASSET_MAX_SIDE)
    return assetFail(name, "the BMP's size %ld x %ld is damaged or too large (at most %d a side)", (long)width,
                     (long)height, ASSET_MAX_SIDE);

  uint8_t palette[256][3];
  memset(palette, 0, sizeof palette);
  uint32_t paletteCount = 0;
  if (bits <= 8) {
    uint32_t entryBytes = headerSize == 12 ? 3 : 4;
    // A count of 0 in the header stands for the full palette, for example 16 colours at 4 bits.
    paletteCount = colours ? colours : 1u << bits;
    // This also keeps the entries within the 256 of the local array.
    if (paletteCount > (1u << bits))
      return assetFail(name, "the BMP's palette of %lu colours is damaged", (unsigned long)colours);
    uint64_t paletteAt = 14 + (uint64_t)headerSize;
    if (paletteAt + paletteCount * entryBytes > (uint64_t)length)
      return assetFail(name, "the BMP's palette is cut short: the file is damaged");
    for (uint32_t i = 0; i < paletteCount; i++) {
      const uint8_t* entry = data + paletteAt + i * entryBytes;
      // Entries are stored blue, green, red; the fourth byte of the longer form is not used.
      palette[i][0] = entry[2];
      palette[i][1] = entry[1];
      palette[i][2] = entry[0];
    }
  }
  // The coded length cannot be told from the size, so only the start is checked here; bmpDecodeRle
  // tests the rest as it reads.
  if ((compression == 1 || compression == 2) && (dataOffset < 14 + headerSize || dataOffset >= (uint32_t)length))
    return assetFail(name, "the BMP's run-length data would start at byte %lu of a file of %ld bytes: the file is "
                     "cut short or damaged", (unsigned long)dataOffset, (long)length);
  if (compression == 1 || compression == 2)
    return bmpDecodeRle(data, length, dataOffset, name, width, height, bits, palette, paletteCount, pixelType, image);
  // Rows are padded to whole 4-byte words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes.
  uint64_t stride = (((uint64_t)width * bits + 31) / 32) * 4;
  // Once this holds, every row lies inside the file and the loops below read without further
  // length tests.
  if (dataOffset < 14 + headerSize || dataOffset + stride * (uint64_t)height > (uint64_t)length)
    return assetFail(name, "the BMP's pixels (%lu bytes from byte %lu) run past the end of the file (%ld bytes): "
                     "the file is cut short or damaged", (unsigned long)(stride * (uint64_t)height),
                     (unsigned long)dataOffset, (long)length);
  if (assetImageStart(image, name, width, height, pixelType, alpha.bits != 0)) return 1;

  for (int32_t y = 0; y < height; y++) {
    const uint8_t* row = data + dataOffset + stride * (uint64_t)(topDown ? y : height - 1 - y);
    for (int32_t x = 0; x < width; x++) {
      uint32_t r, g, b, a = 255;
      if (bits <= 8) {
        uint32_t bit = (uint32_t)x * bits;
        // Pixels are packed from the high bits down: at 4 bits, x = 3 starts at bit 12, so byte 1
        // is shifted by 8 - 4 - 4 = 0 and its low half is taken.
        uint32_t index = (uint32_t)(row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
        if (index >= paletteCount) {
          ruqImageFree(image);
          return assetFail(name, "pixel %ld, %ld uses colour %lu of a palette of %lu: the file is damaged", (long)x,
                           (long)y, (unsigned long)index, (unsigned long)paletteCount);
        }
        r = palette[index][0];
        g = palette[index][1];
        b = palette[index][2];
      } else if (bits == 24) {
        r = row[3 * x + 2];
        g = row[3 * x + 1];
        b = row[3 * x];
      } else {
        uint32_t pixel = bits == 16 ? assetLittle16(row + 2 * x) : assetLittle32(row + 4 * x);
        r = bmpField(pixel, red);
        g = bmpField(pixel, green);
        b = bmpField(pixel, blue);
        if (alpha.bits) a = bmpField(pixel, alpha);
      }
      assetImagePut(image, x, y, r, g, b, a);
    }
  }
  return 0;
}
