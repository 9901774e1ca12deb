// Rectangle conversion with random surfaces, pitches, types, turns and
// rectangles: nothing is read outside the source or written outside the
// destination's pixels (the buffers are exactly as long as their surfaces,
// and the row padding must keep its filler), and the converter chosen once
// gives the same bytes as pixelConvertRect, as the faster routines give the
// general routine's.
//
// Input: source type, destination type, source width and height, the
// destination's size form and (for the free form) width and height,
// padding of each pitch and start offset of each buffer, the rotation, and
// the rectangle as four signed 16-bit numbers (a left edge of -1 is the
// whole surface); a seventeenth byte above 127 widens them to the edges of
// 32-bit range.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "display/pixel.h"

namespace {

const ruqPixelType kTypes[] = {
    RUQ_PIXEL_RGB444,   RUQ_PIXEL_RGB565,   RUQ_PIXEL_RGB555,   RUQ_PIXEL_RGB5551, RUQ_PIXEL_RGB888,
    RUQ_PIXEL_RGB666,   RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGBX8888, RUQ_PIXEL_BGR444,  RUQ_PIXEL_BGR565,
    RUQ_PIXEL_BGR555,   RUQ_PIXEL_BGR5551,  RUQ_PIXEL_BGR888,   RUQ_PIXEL_BGR666,  RUQ_PIXEL_XBGR8888,
    RUQ_PIXEL_BGRX8888, 0x424,              0x411,              0x455,             0x022};
constexpr uint8_t kFiller = 0xA7;

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    size--;
    return *data++;
  }
  int16_t signed16() { return int16_t(uint16_t(byte()) | uint16_t(byte()) << 8); }
};

// A surface whose buffer holds exactly its rows (the last without padding)
// after `offset` filler bytes.
struct Surface {
  std::vector<uint8_t> bytes;
  ruqSurfaceDesc desc;
  int32_t offset;
  Surface(int32_t width, int32_t height, ruqPixelType type, int32_t pad, int32_t offset) : offset(offset) {
    int32_t rowBytes = width * pixelBytes(type);
    int32_t pitch = rowBytes + pad;
    size_t length = size_t(offset) + (height > 0 ? size_t(height - 1) * size_t(pitch) + size_t(rowBytes) : 0);
    bytes.assign(length == 0 ? 1 : length, kFiller);
    desc = {width, height, pitch, type, bytes.data() + offset};
  }
  // True when every byte outside the pixels still holds the filler.
  bool paddingKept() const {
    int32_t rowBytes = desc.width * pixelBytes(desc.pixelType);
    for (size_t k = 0; k < bytes.size(); k++) {
      int64_t at = int64_t(k) - offset;
      bool pixel = rowBytes > 0 && at >= 0 && desc.height > 0 && at / desc.pitch < desc.height && at % desc.pitch < rowBytes;
      if (!pixel && bytes[k] != kFiller) return false;
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  ruqPixelType sourceType = kTypes[in.byte() % 20], destinationType = kTypes[in.byte() % 20];
  int32_t sourceWidth = in.byte() % 41, sourceHeight = in.byte() % 41;
  uint8_t form = in.byte() % 3;
  int32_t freeWidth = in.byte() % 64, freeHeight = in.byte() % 64;
  int32_t sourcePad = in.byte() % 8, destinationPad = in.byte() % 8;
  uint8_t offsets = in.byte();
  int32_t rotation = int8_t(in.byte());
  int32_t x = in.signed16(), y = in.signed16(), width = in.signed16(), height = in.signed16();
  if (in.byte() > 127) {
    // Far edges: sums of the rectangle's numbers leave 32-bit range.
    x = x < 0 ? x * 65536 : x * 65536 + 65535;
    width = width < 0 ? width * 65536 : width * 65536 + 65535;
    y = y * 65536;
    height = height * 65536 + 65535;
  }

  bool odd = rotation & 1;
  int32_t destinationWidth = odd ? sourceHeight : sourceWidth, destinationHeight = odd ? sourceWidth : sourceHeight;
  if (form == 1) destinationWidth *= 2, destinationHeight *= 2;
  if (form == 2) destinationWidth = freeWidth, destinationHeight = freeHeight;

  Surface source(sourceWidth, sourceHeight, sourceType, sourcePad, offsets & 3);
  for (size_t k = 0; k < source.bytes.size(); k++) source.bytes[k] = uint8_t(k * 131 + (k >> 8));
  Surface direct(destinationWidth, destinationHeight, destinationType, destinationPad, offsets >> 2 & 3);
  Surface chosen(destinationWidth, destinationHeight, destinationType, destinationPad, offsets >> 2 & 3);

  pixelConvertRect(&source.desc, &direct.desc, rotation, x, y, width, height);
  PixelConverter converter;
  pixelConverterChoose(&converter, sourceType, destinationType, rotation, form == 1 ? 2 : 1);
  pixelConverterRun(&converter, &source.desc, &chosen.desc, x, y, width, height);
  if (!direct.paddingKept() || !chosen.paddingKept()) abort();
  if (direct.bytes != chosen.bytes) abort();

  // The whole surface: whichever routine takes it, the general routine's bytes.
  Surface general(destinationWidth, destinationHeight, destinationType, destinationPad, offsets >> 2 & 3);
  pixelConvertSurface(&source.desc, &direct.desc, rotation);
  pixelConvertGeneral(&source.desc, &general.desc, rotation);
  chosen.bytes.assign(chosen.bytes.size(), kFiller);
  pixelConverterRun(&converter, &source.desc, &chosen.desc, -1, 0, 0, 0);
  if (!direct.paddingKept() || !general.paddingKept()) abort();
  // The rectangle's bytes are still in `direct` where the whole conversion
  // wrote no pixel, which it does only where the destination is empty.
  if (destinationWidth > 0 && destinationHeight > 0 && sourceWidth > 0 && sourceHeight > 0 &&
      (direct.bytes != general.bytes || chosen.bytes != general.bytes))
    abort();
  return 0;
}
