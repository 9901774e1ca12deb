// Text drawing and rectangles under libFuzzer: random strings (with their
// escapes made frequent), surface sizes, pixel types, paddings, positions
// and scales. The surface lies between guard bytes and every row ends in
// guarded padding; any byte changed outside the pixels stops the run, and
// the address sanitizer sees any read past the end of the string.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "diag/debug.h"
#include "diag/text.h"
#include "guarded_surface.h"

namespace {

const ruqPixelType kTypes[] = {
    RUQ_PIXEL_RGB444,   RUQ_PIXEL_RGB565,   RUQ_PIXEL_RGB555,   RUQ_PIXEL_RGB5551,
    RUQ_PIXEL_RGB888,   RUQ_PIXEL_RGB666,   RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGBX8888,
    RUQ_PIXEL_BGR444,   RUQ_PIXEL_BGR565,   RUQ_PIXEL_BGR555,   RUQ_PIXEL_BGR5551,
    RUQ_PIXEL_BGR888,   RUQ_PIXEL_BGR666,   RUQ_PIXEL_XBGR8888, RUQ_PIXEL_BGRX8888,
    0x420,              0x448,              0x24,               0x45,  // not valid codes
};

// Bytes 0xF0 and up stand for the characters that steer the drawing, so
// that escapes, line breaks and tabs come up often.
const char kSteering[16] = {'`', '`', '`', '`', 'x', '1', 'i', 'a',
                            's', '\n', '\t', '\r', 'f', '0', '9', '`'};

std::string textOf(const std::string& raw) {
  std::string text;
  for (char c : raw) {
    const uint8_t byte = uint8_t(c);
    if (byte == 0) continue;
    text += byte >= 0xF0 ? kSteering[byte - 0xF0] : c;
  }
  return text;
}

void check(const GuardedSurface& surface) {
  if (!surface.guardsIntact()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const ruqPixelType type = input.PickValueInArray(kTypes);
  const int width = input.ConsumeIntegralInRange(1, 96);
  const int height = input.ConsumeIntegralInRange(1, 96);
  const int padding = input.ConsumeIntegralInRange(0, 3) * 4;
  const int scale = input.ConsumeIntegralInRange(-2, 42);
  const int32_t x = input.ConsumeIntegralInRange(-200, 200);
  const int32_t y = input.ConsumeIntegralInRange(-20, 120);
  const int wrap = input.ConsumeIntegralInRange(0, 2);
  const int32_t rectangle[4] = {input.ConsumeIntegral<int32_t>(), input.ConsumeIntegral<int32_t>(),
                                input.ConsumeIntegral<int32_t>(), input.ConsumeIntegral<int32_t>()};
  const std::string text = textOf(input.ConsumeRemainingBytesAsString());

  GuardedSurface surface(type, width, height, padding);
  ruqSurfaceDesc desc = surface.desc();
  // The exact length on the heap: a read past the terminator is caught.
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  memcpy(copy, text.c_str(), text.size() + 1);
  textDrawScaled(&desc, scale, x, y, copy, wrap);
  check(surface);
  fillRect(&desc, rectangle[0], rectangle[1], rectangle[2], rectangle[3], 128, 64, 255);
  check(surface);
  // The application's form, with the scale as the Debug device holds it.
  debugState.textScale = int16_t(scale);
  textPrint(&desc, x, y, copy, 1);
  check(surface);
  textDraw(&desc, x, y, copy);
  check(surface);
  free(copy);
  return 0;
}
