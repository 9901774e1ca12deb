// The message box's view of the display and the input devices
// (diag/message_devices.h). The box lies below the devices it draws on and
// reads, so start-up, which sees every layer, connects them once.
#include <ruq/keyboard.h>
#include <ruq/pointer.h>
#include <ruq/surface.h>

#include "core/device.h"
#include "core/error.h"
#include "core/host.h"
#include "core/timer.h"
#include "diag/message_box.h"
#include "diag/message_devices.h"
#include "display/surface.h"
#include "input/keyboard.h"
#include "startup/run.h"

namespace {

ruqSurfaceDesc boxScreen() { return surfaceDeviceBuffer(); }

void boxPresent() { surfaceShowDeviceBuffer(); }

ruqSurfaceDesc appSurface() {
  errorSuspend();
  ruqSurfaceDesc surface = {ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH),
                            ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT),
                            ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH),
                            ruqPixelType(ruqSurfaceGetInt(RUQ_SURFACE_PROP_PIXEL_TYPE)),
                            ruqSurfaceGetPixels()};
  errorResume();
  // Before the surface has a size there is nothing to draw on.
  if (surface.width <= 0 || surface.height <= 0 || surface.pitch <= 0) surface.pixels = nullptr;
  return surface;
}

void boxPump() {
  platformPump(timerNow());
  errorSuspend();
  ruqKeyboardUpdate();
  ruqPointerUpdate();
  errorResume();
}

int32_t keyState(int32_t key) {
  errorSuspend();
  int32_t state = ruqKeyboardGetState(key);
  errorResume();
  return state;
}

int32_t keyName(char* buffer, int32_t key, int32_t size) {
  errorSuspend();
  int32_t result = ruqKeyboardGetDisplayName(buffer, key, size);
  errorResume();
  return result;
}

int touchInput() { return deviceEnabled(SW_POINTER); }

int32_t touchState(int32_t touch) {
  errorSuspend();
  int32_t state = ruqPointerGetTouchState(touch);
  errorResume();
  return state;
}

// The pointer reports application-surface positions: halved under pixel
// doubling and turned by the screen rotation. The box draws on the device
// buffer, so the position goes back there.
void devicePosition(int32_t touch, int32_t* x, int32_t* y) {
  errorSuspend();
  int32_t px = ruqPointerGetTouchX(touch), py = ruqPointerGetTouchY(touch);
  errorResume();
  if (surfacePixelDoubling()) px *= 2, py *= 2;
  const int32_t width = surfaceDeviceWidth(), height = surfaceDeviceHeight();
  switch (surfaceScreenRotation()) {
    case 1:
      *x = width - 1 - py, *y = px;
      break;
    case 2:
      *x = width - 1 - px, *y = height - 1 - py;
      break;
    case 3:
      *x = py, *y = height - 1 - px;
      break;
    default:
      *x = px, *y = py;
      break;
  }
}

int32_t touchX(int32_t touch) {
  int32_t x, y;
  devicePosition(touch, &x, &y);
  return x;
}

int32_t touchY(int32_t touch) {
  int32_t x, y;
  devicePosition(touch, &x, &y);
  return y;
}

void releaseKeys() { keyboardReleaseAll(1); }

const MessageDevices kDevices = {
    .screen = boxScreen,
    .present = boxPresent,
    .appSurface = appSurface,
    .pump = boxPump,
    .wait = platformWait,
    .keyState = keyState,
    .keyName = keyName,
    .touchInput = touchInput,
    .touchState = touchState,
    .touchX = touchX,
    .touchY = touchY,
    .releaseKeys = releaseKeys,
};

}  // namespace

void hostConnectMessages() {
  messageDevicesSet(&kDevices);
  surfaceSetMessageBox(messageBoxPresent);
}
