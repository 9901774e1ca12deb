// Stand-ins for the input devices until they are built: no key is ever held.
#include "core/device.h"
#include "input/keyboard.h"

PENDING_DEVICE(keyboardDevice, "Keyboard", SW_KEYBOARD, Optional)
PENDING_DEVICE(pointerDevice, "Pointer", SW_POINTER, Optional)
PENDING_DEVICE(accelerometerDevice, "Accelerometer", SW_ACCELEROMETER, Optional)

void keyboardReleaseAll() {}
