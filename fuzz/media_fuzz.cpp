// Media files from outside: the probe walks any bytes through a memory file
// without reading outside them or looping, and a still that probes as a JPEG
// is decoded and drawn at a position taken from the input onto a small
// surface guarded on every side.
//
// Input: two bytes of position (signed x and y), then the file.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <ruq/file.h>

#include "core/device.h"
#include "display/pixel.h"
#include "media/probe.h"
#include "media/still.h"

namespace {

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 30;
constexpr int32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

bool started() {
  static bool done = devicesStart(SW_ERROR | SW_CALLBACKS | SW_CONFIG | SW_FILE) == 0;
  return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!started() || size < 3) return 0;
  int32_t x = int8_t(data[0]);
  int32_t y = int8_t(data[1]);
  std::vector<uint8_t> file(data + 2, data + size);

  ruqFile* memory = ruqFileOpenFromMemory(file.data(), uint32_t(file.size()));
  if (!memory) return 0;
  MediaProbeResult result;
  int found = mediaProbe(memory, &result);
  ruqFileClose(memory);
  if (found && (result.brand < 0 || result.brand > MEDIA_FLASH || result.video < 0 || result.video > MEDIA_FLASH ||
                result.audio < 0 || result.audio > MEDIA_FLASH))
    __builtin_trap();
  if (!found || result.video != MEDIA_JPEG) return 0;

  for (ruqPixelType type : {RUQ_PIXEL_RGB565, RUQ_PIXEL_RGB888, RUQ_PIXEL_XRGB8888}) {
    int32_t pitch = kWidth * pixelBytes(type) + 4;
    std::vector<uint8_t> block(size_t(kGuard * 2 + pitch * kHeight), kGuardByte);
    ruqSurfaceDesc surface = {kWidth, kHeight, pitch, type, block.data() + kGuard};
    stillDraw(file.data(), file.size(), x, y, surface);
    for (int32_t i = 0; i < kGuard; i++)
      if (block[size_t(i)] != kGuardByte || block[block.size() - 1 - size_t(i)] != kGuardByte) __builtin_trap();
    // The four bytes past each row's pixels belong to no pixel.
    for (int32_t row = 0; row < kHeight; row++)
      for (int32_t i = 0; i < 4; i++)
        if (block[size_t(kGuard + row * pitch + kWidth * pixelBytes(type) + i)] != kGuardByte) __builtin_trap();
  }
  return 0;
}
