// PNG pictures. The chunks are checked (order, lengths, CRCs) in the file as
// it lies in memory; the image data is inflated through the host's
// decompression stream a row at a time, so only two rows of filtered data
// are held beside the picture.
#include <stdlib.h>
#include <string.h>

#include <ruq/compression.h>

#include "asset.h"

// Decodes a PNG with two walks over the file and one over its rows. assetDecodePng first checks
// each chunk and gathers the header, palette and transparency in a PngHeader, then copies the IDAT
// bytes into one block, which pngSourceRead feeds to the decompression stream. Each row is drawn
// from the stream by pngInflate, restored by pngUnfilter from the row above, and stored by
// pngStoreRow. The second walk repeats no checks and relies on the first. Once the row buffers are
// asked for, failures share one clean-up at the end.
static uint32_t crcTable[256];

// The CRC-32 of chunk type and data (polynomial 0xEDB88320, reflected).
static uint32_t pngCrc(const uint8_t* bytes, uint32_t length) {
  // The table is built on first use. Entry 1 serves as the mark because it is not zero in a
  // finished table, while entry 0 always is.
  if (!crcTable[1]) {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      crcTable[n] = c;
    }
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// A read position over the gathered image data. It lives on assetDecodePng's stack and does not
// own the bytes, so both must outlast the stream.
typedef struct PngSource {
  const uint8_t* data;
  int32_t length;
  int32_t position;
} PngSource;

// The stream's read callback: the IDAT bytes gathered in one block.
static int32_t pngSourceRead(ruqCompressionReadRequest* request, void* context) {
  PngSource* source = (PngSource*)context;
  int32_t count = source->length - source->position;
  if (count > request->count) count = request->count;
  // Returning 0 tells the stream that there is no more input.
  if (count <= 0) return 0;
  memcpy(request->buffer, source->data + source->position, (size_t)count);
  source->position += count;
  return count;
}

// Up to `wanted` bytes of inflated data; -1 when the stream fails.
static int32_t pngInflate(ruqCompressionStream* stream, uint8_t* buffer, int32_t wanted) {
  int32_t got = 0;
  while (got < wanted) {
    int32_t count = wanted - got;
    // count goes in as the space left and comes out as the bytes delivered. A read may deliver
    // fewer than asked, hence the loop.
    if (ruqCompressionDecompressStreamRead(stream, buffer + got, &count) != 0) return -1;
    if (count <= 0) break;
    got += count;
  }
  // Less than `wanted` means the data ended early; the caller reports that with the row's number.
  return got;
}

static uint8_t paeth(int a, int b, int c) {
  // Predicts from left (a), above (b) and upper left (c) and returns the one nearest to the
  // estimate. With 100, 50 and 60 the estimate is 90, the distances are 10, 40 and 30, and a is
  // returned. In a tie a goes before b and b before c, as the encoder chose; another order would
  // spoil the rows that follow.
  int p = a + b - c;
  int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return (uint8_t)a;
  return (uint8_t)(pb <= pc ? b : c);
}

// Undoes the row's filter in place; `previous` is the row above (zeros for
// the first) and `step` the bytes of a whole pixel (at least 1).
static int pngUnfilter(uint8_t type, uint8_t* row, const uint8_t* previous, int32_t length, int32_t step) {
  // Sums are kept modulo 256 by the casts. The loops run left to right because row[i - step] must
  // already be restored when it is used.
  switch (type) {
    case 0:
      return 0;
    case 1:
      // The first pixel has no left neighbour and stays as it is, so the loop starts at `step`.
      for (int32_t i = step; i < length; i++) row[i] = (uint8_t)(row[i] + row[i - step]);
      return 0;
    case 2:
      for (int32_t i = 0; i < length; i++) row[i] = (uint8_t)(row[i] + previous[i]);
      return 0;
    case 3:
      for (int32_t i = 0; i < length; i++)
        row[i] = (uint8_t)(row[i] + (((i >= step ? row[i - step] : 0) + previous[i]) >> 1));
      return 0;
    case 4:
      for (int32_t i = 0; i < length; i++)
        row[i] = (uint8_t)(row[i] + paeth(i >= step ? row[i - step] : 0, previous[i],
                                          i >= step ? previous[i - step] : 0));
      return 0;
  }
  // Any other filter type is refused; the caller turns this into a message.
  return 1;
}

// A 16-bit sample to 8 bits, rounded down: the inverse of the usual 8 to 16
// bit widening (v * 257), as ImageMagick reduces them too.
static uint32_t pngEight(uint32_t value) { return value / 257u; }

// What the first walk learns and the row code needs. Palette entries are red, green, blue and
// alpha; a paletteCount of 0 means that no palette has been seen. haveTransparency decides whether
// a picture without an alpha channel still gets an alpha plane.
typedef struct PngHeader {
  int32_t width, height;
  uint8_t depth, colourType, interlace;
  int32_t channels;
  uint8_t palette[256][4];
  int32_t paletteCount;
  int haveKey;          // tRNS of a grey or truecolour picture
  uint32_t key[3];      // its raw samples
  int haveTransparency; // any tRNS
} PngHeader;

static int pngCheckHeader(const uint8_t* ihdr, const char* name, PngHeader* header) {
  // A side of 2^31 or more turns negative here and is refused by the size check below, which
  // prints it unsigned.
  header->width = (int32_t)assetBig32(ihdr);
  header->height = (int32_t)assetBig32(ihdr + 4);
  header->depth = ihdr[8];
  header->colourType = ihdr[9];
  header->interlace = ihdr[12];
  static const struct {
    uint8_t colourType, channels;
    uint8_t depths;  // bit n: depth 1 << n allowed
  } kinds[] = {{0, 1, 0x1F}, {2, 3, 0x18}, {3, 1, 0x0F}, {4, 2, 0x18}, {6, 4, 0x18}};
  // channels stays 0 unless both colour type and depth match an entry. 0x18 has bits 3 and 4 set,
  // so it allows depths 8 and 16; 0x0F allows 1, 2, 4 and 8.
  header->channels = 0;
  for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; i++) {
    if (kinds[i].colourType != header->colourType) continue;
    for (int bit = 0; bit < 5; bit++)
      if ((kinds[i].depths >> bit & 1) && header->depth == (1 << bit)) header->channels = kinds[i].channels;
  }
  if (!header->channels)
    return assetFail(name, "PNG colour type %u with %u bits a sample does not exist: the file is damaged",
                     header->colourType, header->depth);
  if (ihdr[10] != 0 || ihdr[11] != 0)
    return assetFail(name, "PNG compression method %u or filter method %u is unknown: the file is damaged", ihdr[10],
                     ihdr[11]);
  if (header->interlace == 1)
    return assetFail(name, "the PNG is interlaced (Adam7), which this loader does not read: save it without "
                     "interlacing (for example convert IN.png -interlace none OUT.png)");
  if (header->interlace != 0)
    return assetFail(name, "PNG interlace method %u is unknown: the file is damaged", header->interlace);
  if (header->width <= 0 || header->height <= 0 || header->width > ASSET_MAX_SIDE ||
      header->height > ASSET_MAX_SIDE)
    return assetFail(name, "the PNG's size %lu x %lu is damaged or too large (at most %d a side)",
                     (unsigned long)assetBig32(ihdr), (unsigned long)assetBig32(ihdr + 4), ASSET_MAX_SIDE);
  return 0;
}

// One sample of column x (channel c) of an unfiltered row, raw.
static uint32_t pngSample(const uint8_t* row, const PngHeader* header, int32_t x, int32_t c) {
  uint32_t depth = header->depth;
  // `row` starts behind the filter byte. Samples of a pixel lie side by side, so channel c of
  // column x is sample x * channels + c.
  if (depth == 8) return row[x * header->channels + c];
  if (depth == 16) {
    const uint8_t* at = row + (x * header->channels + c) * 2;
    return (uint32_t)at[0] << 8 | at[1];
  }
  // 1, 2 and 4 bits: one channel, packed from the high bits of each byte.
  uint32_t bit = (uint32_t)x * depth;
  // At 2 bits, x = 5 starts at bit 10: byte 1 is shifted by 8 - 2 - 2 = 4 and cut to two bits.
  return (uint32_t)(row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

static uint32_t pngToEight(const PngHeader* header, uint32_t value) {
  if (header->depth == 16) return pngEight(value);
  if (header->depth == 8) return value;
  // For 1, 2 and 4 bits the largest value divides 255, so the scaling is exact: 1 of 3 gives 85
  // and 7 of 15 gives 119.
  return value * 255u / ((1u << header->depth) - 1);
}

// A 16-bit alpha to 8 bits, rounded up: only a sample of 0 is wholly
// transparent and only 65535 wholly opaque (ImageMagick's reduction too).
static uint32_t pngAlphaEight(const PngHeader* header, uint32_t value) {
  // A sample of 1 gives 257 / 257 = 1, where pngEight would give 0 and make a faint pixel vanish.
  // Colour types with an alpha channel allow 8 and 16 bits only, so any other value here has 8
  // already.
  return header->depth == 16 ? (value + 256u) / 257u : value;
}

static int pngStoreRow(ruqImage* image, const PngHeader* header, const uint8_t* row, int32_t y, const char* name) {
  for (int32_t x = 0; x < header->width; x++) {
    uint32_t r, g, b, a = 255;
    switch (header->colourType) {
      case 0: {
        uint32_t grey = pngSample(row, header, x, 0);
        // The key is compared before the reduction: 0x1234 and 0x1235 both become 18, but only the
        // one equal to the key is transparent.
        if (header->haveKey && grey == header->key[0]) a = 0;
        r = g = b = pngToEight(header, grey);
        break;
      }
      case 2: {
        uint32_t raw[3];
        for (int c = 0; c < 3; c++) raw[c] = pngSample(row, header, x, c);
        if (header->haveKey && raw[0] == header->key[0] && raw[1] == header->key[1] && raw[2] == header->key[2]) a = 0;
        r = pngToEight(header, raw[0]);
        g = pngToEight(header, raw[1]);
        b = pngToEight(header, raw[2]);
        break;
      }
      case 3: {
        uint32_t index = pngSample(row, header, x, 0);
        // The index can exceed the palette when the file has fewer entries than the depth allows.
        // The caller frees the half-filled picture.
        if ((int32_t)index >= header->paletteCount)
          return assetFail(name, "pixel %ld, %ld uses palette entry %lu of a palette of %ld: the file is damaged",
                           (long)x, (long)y, (unsigned long)index, (long)header->paletteCount);
        r = header->palette[index][0];
        g = header->palette[index][1];
        b = header->palette[index][2];
        a = header->palette[index][3];
        break;
      }
      case 4:
        r = g = b = pngToEight(header, pngSample(row, header, x, 0));
        a = pngAlphaEight(header, pngSample(row, header, x, 1));
        break;
      default:
        // pngCheckHeader lets five colour types through, so only type 6, colour with alpha, is
        // left here.
        r = pngToEight(header, pngSample(row, header, x, 0));
        g = pngToEight(header, pngSample(row, header, x, 1));
        b = pngToEight(header, pngSample(row, header, x, 2));
        a = pngAlphaEight(header, pngSample(row, header, x, 3));
        break;
    }
    assetImagePut(image, x, y, r, g, b, a);
  }
  return 0;
}

int assetDecodePng(const uint8_t* data, int32_t length, const char* name, ruqPixelType pixelType,
                   ruqImage* image) {
  PngHeader header;
  memset(&header, 0, sizeof header);
  int sawHeader = 0, sawEnd = 0;
  int32_t idatBytes = 0;
  // First pass: every chunk checked, the header, palette and transparency
  // read, the image data measured.
  int32_t at = 8;
  while (!sawEnd) {
    // A chunk takes at least 12 bytes: length, type and CRC of 4 each. `at` starts behind the
    // 8-byte signature, which ruqImageDecode has matched, and never passes `length`, so the
    // difference is not negative.
    if (length - at < 12)
      return assetFail(name, "the PNG ends at byte %ld before its IEND chunk: the file is cut short; copy it again",
                       (long)at);
    uint32_t chunkLength = assetBig32(data + at);
    const uint8_t* type = data + at + 4;
    char typeName[5] = {(char)type[0], (char)type[1], (char)type[2], (char)type[3], 0};
    for (int i = 0; i < 4; i++)
      if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
        return assetFail(name, "the PNG chunk at byte %ld has no valid type: the file is damaged", (long)at);
    // Must come before the CRC, which is read behind the body and computed over all of it.
    if (chunkLength > (uint32_t)(length - at - 12))
      return assetFail(name, "PNG chunk %s at byte %ld runs past the end of the file: the file is cut short or "
                       "damaged", typeName, (long)at);
    const uint8_t* body = data + at + 8;
    if (pngCrc(type, chunkLength + 4) != assetBig32(body + chunkLength))
      return assetFail(name, "PNG chunk %s at byte %ld fails its CRC check: the file is damaged", typeName, (long)at);
    // With the header first, the later chunks can rely on its colour type.
    if (!sawHeader && memcmp(typeName, "IHDR", 4) != 0)
      return assetFail(name, "the PNG does not begin with its IHDR chunk: the file is damaged");
    if (memcmp(typeName, "IHDR", 4) == 0) {
      if (sawHeader || chunkLength != 13)
        return assetFail(name, "the PNG has a damaged IHDR chunk (%lu bytes, or a second one)",
                         (unsigned long)chunkLength);
      if (pngCheckHeader(body, name, &header)) return 1;
      sawHeader = 1;
    } else if (memcmp(typeName, "PLTE", 4) == 0) {
      if (chunkLength % 3 || chunkLength > 768 || chunkLength == 0)
        return assetFail(name, "the PNG's palette (PLTE) of %lu bytes is damaged", (unsigned long)chunkLength);
      header.paletteCount = (int32_t)(chunkLength / 3);
      for (int32_t i = 0; i < header.paletteCount; i++) {
        memcpy(header.palette[i], body + 3 * i, 3);
        // Entries are opaque until a tRNS chunk says otherwise. That chunk may be shorter than the
        // palette: 3 values for 16 colours leave entries 3 to 15 at 255.
        header.palette[i][3] = 255;
      }
    } else if (memcmp(typeName, "tRNS", 4) == 0) {
      if (header.colourType == 3) {
        // Without an earlier palette the count is still 0, so a tRNS chunk with any entries fails
        // here.
        if (chunkLength > (uint32_t)header.paletteCount)
          return assetFail(name, "the PNG's tRNS chunk has %lu entries for a palette of %ld: the file is damaged",
                           (unsigned long)chunkLength, (long)header.paletteCount);
        for (uint32_t i = 0; i < chunkLength; i++) header.palette[i][3] = body[i];
        header.haveTransparency = 1;
      } else if (header.colourType == 0 || header.colourType == 2) {
        uint32_t samples = header.colourType == 0 ? 1 : 3;
        if (chunkLength != samples * 2)
          return assetFail(name, "the PNG's tRNS chunk of %lu bytes is damaged", (unsigned long)chunkLength);
        // The key is stored in two bytes a sample whatever the depth, and kept raw for
        // pngStoreRow.
        for (uint32_t i = 0; i < samples; i++) header.key[i] = (uint32_t)body[2 * i] << 8 | body[2 * i + 1];
        header.haveKey = 1;
        header.haveTransparency = 1;
      }
    } else if (memcmp(typeName, "IDAT", 4) == 0) {
      if (chunkLength > (uint32_t)(0x7FFFFFFF - idatBytes))
        return assetFail(name, "the PNG's image data is too large");
      idatBytes += (int32_t)chunkLength;
    } else if (memcmp(typeName, "IEND", 4) == 0) {
      sawEnd = 1;
    } else if (typeName[0] >= 'A' && typeName[0] <= 'Z') {
      // A capital first letter marks a chunk that is needed to show the picture. Those with a
      // small letter, such as tEXt, match no branch and are stepped over.
      return assetFail(name, "the PNG has a chunk %s that this loader does not know and may not skip: save the "
                       "picture again as a plain PNG", typeName);
    }
    at += 12 + (int32_t)chunkLength;
  }
  if (header.colourType == 3 && header.paletteCount == 0)
    return assetFail(name, "the PNG has palette colours but no palette (PLTE): the file is damaged");
  if (idatBytes == 0) return assetFail(name, "the PNG holds no image data (IDAT): the file is damaged");

  // Second pass: the image data in one block for the stream.
  uint8_t* compressed = (uint8_t*)malloc((size_t)idatBytes);
  if (!compressed) return assetFail(name, "its %ld bytes of image data do not fit in the heap; raise [RUQ] MemSize",
                                    (long)idatBytes);
  int32_t filled = 0;
  // Lengths are used unchecked because the first walk proved them. Both walks stop at the same
  // IEND, so the bytes copied add up to idatBytes.
  for (at = 8; at < length;) {
    uint32_t chunkLength = assetBig32(data + at);
    if (memcmp(data + at + 4, "IDAT", 4) == 0) {
      memcpy(compressed + filled, data + at + 8, chunkLength);
      filled += (int32_t)chunkLength;
    }
    if (memcmp(data + at + 4, "IEND", 4) == 0) break;
    at += 12 + (int32_t)chunkLength;
  }

  int32_t bitsPerPixel = header.channels * header.depth;
  // Rounded up to whole bytes: 5 pixels of 2 bits are 10 bits, (10 + 7) / 8 = 2 bytes.
  int32_t rowBytes = (int32_t)(((int64_t)header.width * bitsPerPixel + 7) / 8);
  // Filters work on bytes, so `step` is 6 for three 16-bit channels and 1 for anything packed
  // below 8 bits.
  int32_t step = bitsPerPixel >= 8 ? bitsPerPixel / 8 : 1;
  // One byte more a row for the filter type. calloc matters: the second row is the one above row 0
  // and must read as zeros.
  uint8_t* rows = (uint8_t*)calloc(2, (size_t)rowBytes + 1);
  int failed = 0;
  ruqCompressionStream* stream = 0;
  PngSource source = {compressed, idatBytes, 0};
  if (!rows) {
    failed = assetFail(name, "two rows of %ld bytes do not fit in the heap; raise [RUQ] MemSize", (long)rowBytes);
  } else if (assetImageStart(image, name, header.width, header.height, pixelType,
                             header.colourType == 4 || header.colourType == 6 || header.haveTransparency)) {
    failed = 1;
  } else if (!(stream = ruqCompressionDecompressStreamOpen(RUQ_COMPRESSION_ZLIB, pngSourceRead, &source))) {
    failed = assetFail(name, "the PNG's image data is not a zlib stream (or the host has no decompression "
                       "stream free): the file is damaged");
  }
  // Two rows take turns: the one being read and the one above it (zeros
  // above the first).
  uint8_t* second = rows ? rows + rowBytes + 1 : 0;
  for (int32_t y = 0; !failed && y < header.height; y++) {
    uint8_t* row = y % 2 ? second : rows;
    uint8_t* above = y % 2 ? rows : second;
    // The filter type and the row's bytes come in one read; the type lands in row[0].
    int32_t got = pngInflate(stream, row, rowBytes + 1);
    if (got < 0) {
      failed = assetFail(name, "the PNG's image data is damaged (inflating row %ld of %ld failed)", (long)y,
                         (long)header.height);
    } else if (got < rowBytes + 1) {
      failed = assetFail(name, "the PNG's image data ends in row %ld of %ld: the file is cut short or damaged",
                         (long)y, (long)header.height);
    } else if (pngUnfilter(row[0], row + 1, above + 1, rowBytes, step)) {
      // Unfiltering worked in place, so the row above holds restored bytes, as the filters expect.
      failed = assetFail(name, "row %ld of the PNG has an unknown filter %u: the file is damaged", (long)y, row[0]);
    } else {
      failed = pngStoreRow(image, &header, row + 1, y, name);
    }
  }
  // Closed before `compressed` is freed, since the stream's callback reads from that block.
  if (stream) ruqCompressionDecompressStreamClose(stream);
  free(rows);
  free(compressed);
  // If the row buffers could not be had, assetImageStart never ran; the call is still valid
  // because ruqImageDecode cleared the picture beforehand.
  if (failed) ruqImageFree(image);
  return failed;
}
