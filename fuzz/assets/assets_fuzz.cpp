// The SDK's picture and sound loaders over arbitrary bytes, as a module
// would call them (the PNG data inflated by the host's own streams), and
// every picture that decodes blitted onto a small surface from an awkward
// position. The first byte picks the pixel type and the blit, the rest is the
// file.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <ruq/assets.h>
#include <ruq/memory.h>

#include "core/device.h"
#include "core/error.h"

namespace {

void* appAllocate(int32_t size) { return malloc(size_t(size)); }
void* appReallocate(void* block, int32_t size) { return realloc(block, size_t(size)); }
void appRelease(void* block) { free(block); }
const ruqMemoryManager appManager = {appAllocate, appReallocate, appRelease};

bool started = [] {
  devicesStart(SW_ERROR | SW_MEMORY | SW_COMPRESSION);
  ruqMemorySetManager(&appManager);
  errorEnableForApp();
  atexit([] { devicesStop(DEVICES_ALL); });
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 24)) return 0;
  uint8_t control = data[0];
  const uint8_t* file = data + 1;
  int32_t length = int32_t(size - 1);
  // The message is always set on failure and always ends.
  if (control & 0x80) {
    ruqWave wave;
    if (ruqWaveDecode(file, length, "fuzz.wav", &wave) != 0) {
      if (wave.samples || wave.count || !ruqAssetError()[0]) __builtin_trap();
      return 0;
    }
    // Every sample came from a whole frame of the file.
    if (wave.count < 0 || int64_t(wave.count) * wave.fileChannels * (wave.fileBits / 8) > length) __builtin_trap();
    int64_t sum = 0;
    for (int32_t i = 0; i < wave.count; i++) sum += wave.samples[i];
    (void)sum;
    ruqWaveFree(&wave);
    return 0;
  }
  ruqPixelType type = control & 1 ? RUQ_PIXEL_XRGB8888 : RUQ_PIXEL_RGB565;
  ruqImage image;
  if (ruqImageDecode(file, length, "fuzz.img", type, &image) != 0) {
    if (image.pixels || image.alpha || !ruqAssetError()[0]) __builtin_trap();
    return 0;
  }
  int32_t bytes = type == RUQ_PIXEL_RGB565 ? 2 : 4;
  if (image.width <= 0 || image.height <= 0 || image.pitch != image.width * bytes || image.pixelType != type)
    __builtin_trap();
  // The whole picture is read (uninitialised memory shows under MSan, and
  // ASan sees any pixel written out of bounds).
  uint32_t fold = 0;
  const uint8_t* pixels = static_cast<const uint8_t*>(image.pixels);
  for (int32_t i = 0; i < image.pitch * image.height; i++) fold += pixels[i];
  // A 16 x 9 surface, the picture's part and place taken from the control
  // byte so that every side is clipped now and then.
  static uint32_t target[16 * 9];
  ruqSurfaceDesc surface = {16, 9, 16 * bytes, type, target};
  int32_t shift = (control >> 1) & 7;
  ruqRect part = {shift - 3, 2 - shift, image.width - shift + 5, image.height + shift};
  int32_t mode = (control >> 4) % 3;
  if (ruqImageBlit(&surface, 11 - 3 * shift, shift * 2 - 4, &image, shift & 1 ? &part : nullptr, mode, fold) != 0)
    __builtin_trap();
  ruqImageFree(&image);
  return 0;
}
