// The application's registration slots of the devices whose callbacks are
// all device-wide: each registers under its own device id and count.
#include <ruq/audio.h>
#include <ruq/camera.h>
#include <ruq/debug.h>
#include <ruq/device.h>
#include <ruq/keyboard.h>
#include <ruq/surface.h>
#include <ruq/video.h>

#include "core/callbacks.h"
#include "core/error.h"

// A null owner makes each record device-wide, and exclusive 0 lets several functions share one
// number. Registering the same function again for that number is refused with ERR_ALREADY, even
// with different userData. On unregistering, a null function removes every device-wide record of
// the number, while CALLBACK_ALL_NUMBERS clears all of the device's records, owned ones included.
#define CALLBACK_SLOTS(registerName, unregisterName, device, count)                             \
  extern "C" int32_t registerName(int32_t number, ruqCallback function, void* userData) {       \
    return callbackRegister(device, count, number, reinterpret_cast<const void*>(function),     \
                            userData, 0, nullptr);                                              \
  }                                                                                             \
  extern "C" int32_t unregisterName(int32_t number, ruqCallback function) {                     \
    return callbackUnregister(device, count, number, reinterpret_cast<const void*>(function),   \
                              nullptr);                                                         \
  }

// The count is an exclusive upper bound: number DEVICE_CALLBACKS itself fails with ERR_PARAM, set
// under the same device id. That id must match the one used for dispatch, as deviceCallbackRaise
// does with DEV_DEVICE.
CALLBACK_SLOTS(ruqDeviceRegister, ruqDeviceUnregister, DEV_DEVICE, DEVICE_CALLBACKS)
CALLBACK_SLOTS(ruqSurfaceRegisterCallback, ruqSurfaceUnregisterCallback, DEV_SURFACE, SURFACE_CALLBACKS)
CALLBACK_SLOTS(ruqAudioRegister, ruqAudioUnregister, DEV_AUDIO, AUDIO_CALLBACKS)
CALLBACK_SLOTS(ruqCameraRegister, ruqCameraUnregister, DEV_CAMERA, CAMERA_CALLBACKS)
CALLBACK_SLOTS(ruqDebugRegister, ruqDebugUnregister, DEV_DEBUG, DEBUG_CALLBACKS)
CALLBACK_SLOTS(ruqVideoRegister, ruqVideoUnregister, DEV_VIDEO, VIDEO_CALLBACKS)
CALLBACK_SLOTS(ruqKeyboardRegister, ruqKeyboardUnregister, DEV_KEYBOARD, KEYBOARD_CALLBACKS)
