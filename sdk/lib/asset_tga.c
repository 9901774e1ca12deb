// Truevision TGA pictures: 24 and 32 bits (the 8 attribute bits of a 32-bit
// picture are its alpha) and 8-bit grey, uncompressed or run-length coded,
// in any of the four origins.
#include <string.h>

#include "asset.h"

// Checks the 18-byte header, skips the id text and any colour map, and sends the pixels one by one
// to assetImagePut. The header tests run before assetImageStart, so a refused header leaves no
// image to release. After that a single loop serves plain and run-length data: it finds the source
// bytes of pixel n, makes sure they lie inside the file, and only then works out the target place.
// A failure inside the loop frees the image first; success returns 0.
int assetDecodeTga(const uint8_t* data, int32_t length, const char* name, ruqPixelType pixelType,
                   ruqImage* image) {
  if (length < 18)
    return assetFail(name, "is neither a PNG, a BMP nor a TGA file (too short for any of them)");
  uint8_t idLength = data[0], mapType = data[1], imageType = data[2];
  uint32_t mapLength = assetLittle16(data + 5), mapEntryBits = data[7];
  int32_t width = (int32_t)assetLittle16(data + 12), height = (int32_t)assetLittle16(data + 14);
  uint32_t depth = data[16], descriptor = data[17];
  int rle = imageType >= 9;
  uint32_t plainType = rle ? imageType - 8u : imageType;
  if (mapType > 1 || (plainType != 1 && plainType != 2 && plainType != 3) || (imageType > 3 && !rle) ||
      imageType > 11)
    return assetFail(name, "is neither a PNG, a BMP nor a TGA file (its first bytes fit none of them): the file is "
                     "damaged or of another kind");
  if (plainType == 1)
    return assetFail(name, "a colour-mapped TGA is not one this loader reads: save it as 24 or 32 bits");
  if ((plainType == 2 && depth != 24 && depth != 32) || (plainType == 3 && depth != 8))
    return assetFail(name, "a %lu-bit %s TGA is not one this loader reads: save it as 24 or 32 bits",
                     (unsigned long)depth, plainType == 3 ? "grey" : "colour");
  if (width <= 0 || height <= 0)
    return assetFail(name, "the TGA's size %ld x %ld is damaged", (long)width, (long)height);
  int withAlpha = depth == 32 && (descriptor & 0x0F) == 8;
  uint32_t pixelBytes = depth / 8;
  // The map's size in bits is rounded up to whole bytes: 10 id bytes and 256 entries of 24 bits
  // put the pixels at 18 + 10 + 768 = 796.
  uint64_t at = 18u + idLength + (mapType ? ((uint64_t)mapLength * mapEntryBits + 7) / 8 : 0);
  if (at > (uint64_t)length) return assetFail(name, "the TGA is cut short before its pixels");
  // Width and height reach 65535 each, so the product needs 64 bits.
  if (!rle && at + (uint64_t)width * (uint64_t)height * pixelBytes > (uint64_t)length)
    return assetFail(name, "the TGA's pixels run past the end of the file: the file is cut short or damaged");
  if (assetImageStart(image, name, width, height, pixelType, withAlpha)) return 1;

  int topFirst = (descriptor & 0x20) != 0, rightFirst = (descriptor & 0x10) != 0;
  uint64_t total = (uint64_t)width * (uint64_t)height;
  uint32_t runLeft = 0, rawLeft = 0;
  const uint8_t* pixel = data;
  for (uint64_t n = 0; n < total; n++) {
    if (!rle) {
      pixel = data + at;
      at += pixelBytes;
    } else if (runLeft) {
      // A repeat leaves pixel and at alone, so the same bytes are used again.
      runLeft--;
    } else if (rawLeft) {
      rawLeft--;
      pixel = data + at;
      at += pixelBytes;
    } else {
      // A packet: its count byte, then one pixel to repeat or the first of
      // count raw pixels. A packet may run on into the next row.
      if (at + 1 + pixelBytes > (uint64_t)length) {
        ruqImageFree(image);
        return assetFail(name, "the TGA's run-length data ends at pixel %lu of %lu: the file is cut short or "
                         "damaged", (unsigned long)n, (unsigned long)total);
      }
      uint8_t packet = data[at++];
      pixel = data + at;
      at += pixelBytes;
      // This turn uses the packet's first pixel, so the count is of those still to come: 0x83
      // repeats it 3 more times, 0x03 has 3 more raw ones.
      if (packet & 0x80) runLeft = packet & 0x7Fu;
      else rawLeft = packet;
    }
    // The raw pixels after a packet's first are tested here, before their bytes are read.
    if (at > (uint64_t)length) {
      ruqImageFree(image);
      return assetFail(name, "the TGA's run-length data ends at pixel %lu of %lu: the file is cut short or damaged",
                       (unsigned long)n, (unsigned long)total);
    }
    int32_t column = (int32_t)(n % (uint64_t)width), line = (int32_t)(n / (uint64_t)width);
    int32_t x = rightFirst ? width - 1 - column : column, y = topFirst ? line : height - 1 - line;
    // Colour bytes lie in the file as blue, green, red, hence the reversed indexes.
    if (depth == 8) assetImagePut(image, x, y, pixel[0], pixel[0], pixel[0], 255);
    else assetImagePut(image, x, y, pixel[2], pixel[1], pixel[0], depth == 32 ? pixel[3] : 255);
  }
  return 0;
}
