// The message box under libFuzzer: random texts (spaces, line breaks and
// backticks made frequent), screen sizes, pixel types, text scales, kinds
// and touch input. The screen lies between guard bytes and every row ends
// in guarded padding; the box must wrap whatever it is given onto the
// screen, and any byte changed outside the pixels stops the run. Each box
// is answered by a key at its first frame.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include <ruq/debug.h>

#include "core/device.h"
#include "diag/message_box.h"
#include "diag/message_devices.h"
#include "guarded_surface.h"

namespace {

const ruqPixelType kTypes[] = {RUQ_PIXEL_RGB565, RUQ_PIXEL_RGB444, RUQ_PIXEL_XRGB8888,
                               RUQ_PIXEL_BGRX8888, RUQ_PIXEL_RGB888};

const char kSteering[16] = {' ', ' ', ' ', ' ', '\n', '\n', '`', '`',
                            '\t', '\r', 'x', 'i', 's', 'a', '1', 'W'};

GuardedSurface* screen;
int pumps;
int touch;

ruqSurfaceDesc screenDesc() { return screen->desc(); }
void present() {
  if (!screen->guardsIntact()) abort();
}
void pump() { pumps++; }
void waitFor(int32_t) {}
// Key 23 goes down once the box has drawn its first frame.
int32_t keyState(int32_t key) { return key == 23 && pumps >= 2 ? 0x03 : 0; }
int touchInput() { return touch; }
int32_t touchState(int32_t) { return 0; }
int32_t touchPosition(int32_t) { return 0; }

const MessageDevices kDevices = {
    .screen = screenDesc,
    .present = present,
    .appSurface = nullptr,
    .pump = pump,
    .wait = waitFor,
    .keyState = keyState,
    .keyName = nullptr,
    .touchInput = touchInput,
    .touchState = touchState,
    .touchX = touchPosition,
    .touchY = touchPosition,
    .releaseKeys = nullptr,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    devicesStart(SW_ERROR | SW_CALLBACKS | SW_DEBUG);
    messageDevicesSet(&kDevices);
    return true;
  }();
  (void)started;
  FuzzedDataProvider input(data, size);
  const ruqPixelType type = input.PickValueInArray(kTypes);
  const int width = input.ConsumeIntegralInRange(1, 400);
  const int height = input.ConsumeIntegralInRange(1, 300);
  const int padding = input.ConsumeIntegralInRange(0, 2) * 4;
  const int scale = input.ConsumeIntegralInRange(0, 41);
  const int kind = input.ConsumeIntegralInRange(-1, 3);
  touch = input.ConsumeBool();
  std::string text;
  for (char c : input.ConsumeRemainingBytesAsString()) {
    const uint8_t byte = uint8_t(c);
    if (byte == 0) continue;
    text += byte >= 0xF0 ? kSteering[byte - 0xF0] : c;
  }
  GuardedSurface surface(type, width, height, padding);
  screen = &surface;
  pumps = 0;
  ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, scale);
  errorBox("Error!", text.c_str(), kind);
  if (!surface.guardsIntact()) abort();
  return 0;
}
