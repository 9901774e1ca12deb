// The device table: every device of the runtime is one const record, and the
// core starts and stops them in two fixed orders.
#pragma once

#include <stdint.h>

// Bits of the device switch mask.
enum SwitchBit : uint32_t {
  SW_VIDEO = 0x1,
  SW_SOUND = 0x2,
  SW_AUDIO = 0x4,
  SW_POINTER = 0x10,
  SW_KEYBOARD = 0x20,
  SW_SURFACE = 0x40,
  SW_VIBRA = 0x80,
  SW_TIMER = 0x100,
  SW_SECURE_STORAGE = 0x200,
  SW_DEBUG = 0x2000,
  SW_FILE = 0x4000,
  SW_CONFIG = 0x10000,
  SW_MEMORY = 0x20000,
  SW_SOCKET = 0x40000,
  SW_GL = 0x80000,
  SW_ERROR = 0x100000,
  SW_COMPRESSION = 0x200000,
  SW_CAMERA = 0x800000,
  SW_CALLBACKS = 0x1000000,
  SW_FIBRE = 0x2000000,
  SW_CRYPTO = 0x4000000,
  SW_EXT = 0x8000000,
  SW_PLATFORM = 0x10000000,
  SW_ACCELEROMETER = 0x20000000,
};

// The groups the run sequence starts: what the loader needs first, then the
// application heaps once the module's settings are known.
constexpr uint32_t DEVICES_FIRST_GROUP = 0x8216140;
constexpr uint32_t DEVICES_ALL = 0xFFFFFFFF;

enum class StartFailure : uint8_t {
  Required,  // the whole start fails
  Optional,  // the device stays off
  Ignored,   // the device stays off; its result is not even a warning
};

struct Device {
  const char* name;        // "Disable" + name is the setting that keeps it off
  uint32_t switchBit;
  StartFailure onFailure;
  int (*start)();          // 0 on success
  void (*stop)();
};

// Records of the devices (each defined by its own subsystem).
extern const Device callbacksDevice, fileDevice, debugDevice, surfaceDevice,
    extDevice, configDevice, cryptoDevice, errorDevice, memoryDevice,
    timerDevice, socketDevice, secureStorageDevice, vibraDevice,
    keyboardDevice, pointerDevice, accelerometerDevice, soundDevice,
    audioDevice, cameraDevice, videoDevice, glDevice, fibreDevice,
    compressionDevice;

// 1 when any bit of `bits` is set in the device switch mask.
int deviceEnabled(uint32_t bits);

// Starts the devices of `mask` that are not started and not disabled by their
// setting. 0, or 1 when a required device failed (those before it stay started).
int devicesStart(uint32_t mask);

// Stops the started devices of `mask`, in the reverse dependency order; the
// platform layer last, when its bit is in `mask`.
void devicesStop(uint32_t mask);

// A device with no work of its own at start or stop.
int deviceStartNothing();
void deviceStopNothing();

// A device whose subsystem is not built yet: it starts and stops with no
// work, so that the devices that are built find the switch mask they expect.
// Each subsystem keeps its own in one file, named *_pending.cpp.
#define PENDING_DEVICE(var, deviceName, bit, failure) \
  const Device var = {                                \
      .name = deviceName,                             \
      .switchBit = bit,                               \
      .onFailure = StartFailure::failure,             \
      .start = deviceStartNothing,                    \
      .stop = deviceStopNothing,                      \
  };

