// Devices whose subsystems are not built yet: they start and stop with no
// work, so that the devices that are built find the switch mask they expect.
// Each subsystem takes its record out of this file when it defines its own.
#include "core/device.h"

#define PENDING_DEVICE(var, deviceName, bit, failure) \
  const Device var = {                                \
      .name = deviceName,                             \
      .switchBit = bit,                               \
      .onFailure = StartFailure::failure,             \
      .start = deviceStartNothing,                    \
      .stop = deviceStopNothing,                      \
  };

PENDING_DEVICE(surfaceDevice, "Surface", SW_SURFACE, Required)
PENDING_DEVICE(cryptoDevice, "Crypto", SW_CRYPTO, Required)
PENDING_DEVICE(secureStorageDevice, "SecureStorage", SW_SECURE_STORAGE, Optional)
PENDING_DEVICE(vibraDevice, "Vibra", SW_VIBRA, Optional)
PENDING_DEVICE(keyboardDevice, "Keyboard", SW_KEYBOARD, Optional)
PENDING_DEVICE(pointerDevice, "Pointer", SW_POINTER, Optional)
PENDING_DEVICE(accelerometerDevice, "Accelerometer", SW_ACCELEROMETER, Optional)
PENDING_DEVICE(soundDevice, "Sound", SW_SOUND, Optional)
PENDING_DEVICE(audioDevice, "Audio", SW_AUDIO, Optional)
PENDING_DEVICE(cameraDevice, "Camera", SW_CAMERA, Optional)
PENDING_DEVICE(videoDevice, "Video", SW_VIDEO, Optional)
PENDING_DEVICE(glDevice, "GL", SW_GL, Optional)
