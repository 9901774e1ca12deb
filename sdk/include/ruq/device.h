// Device information, pause and quit requests, the module's exit, and the
// yield through which the host does its own work.
#ifndef RUQ_DEVICE_H
#define RUQ_DEVICE_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

// Processor families: the architecture code of a module and property 8.
enum {
  RUQ_ARCH_ARM4T = 0,
  RUQ_ARCH_ARM4 = 1,
  RUQ_ARCH_ARM5T = 2,
  RUQ_ARCH_ARM5TE = 3,
  RUQ_ARCH_ARM5TEJ = 4,
  RUQ_ARCH_ARM6 = 5,
  RUQ_ARCH_ARM6K = 6,
  RUQ_ARCH_ARM6T2 = 7,
  RUQ_ARCH_ARM6Z = 8,
  RUQ_ARCH_X86 = 9,
  RUQ_ARCH_PPC = 10,
  RUQ_ARCH_AMD64 = 11,
  RUQ_ARCH_ARM7 = 12,
  RUQ_ARCH_MIPS = 13
};

// Values of property 5.
enum {
  RUQ_DEVICE_STATE_PAUSED = 3,
  RUQ_DEVICE_STATE_SHUTTING_DOWN = 4,
  RUQ_DEVICE_STATE_RUNNING = 5
};

// Properties of ruqDeviceGetInt (and ruqDeviceSetInt for the exit code).
enum {
  RUQ_DEVICE_PROP_OS = 0,
  RUQ_DEVICE_PROP_HARDWARE_HASH = 2,
  RUQ_DEVICE_PROP_LANGUAGE = 4,
  RUQ_DEVICE_PROP_STATE = 5,
  RUQ_DEVICE_PROP_FREE_MEMORY = 6,
  RUQ_DEVICE_PROP_TOTAL_MEMORY = 7,
  RUQ_DEVICE_PROP_ARCH = 8,
  RUQ_DEVICE_PROP_RUNTIME_VERSION = 9,  // major << 16 | minor << 8 | revision
  RUQ_DEVICE_PROP_OS_VERSION = 13,
  // Get: the exit code of the module that ran before this one.
  // Set: this module's exit code.
  RUQ_DEVICE_PROP_EXIT_CODE = 15,
  RUQ_DEVICE_PROP_FPU = 16,
  RUQ_DEVICE_PROP_HOST_VERSION = 19,
  RUQ_DEVICE_PROP_PREVIOUS_CRASH = 23   // signal of a caught crash of the previous module
};

// Properties of ruqDeviceGetString.
enum {
  RUQ_DEVICE_STR_PLATFORM = 0,
  RUQ_DEVICE_STR_HARDWARE = 2,
  RUQ_DEVICE_STR_ARCH = 8,
  RUQ_DEVICE_STR_RUNTIME_VERSION = 9,
  RUQ_DEVICE_STR_OS_VERSION = 13,
  RUQ_DEVICE_STR_KERNEL = 14,
  RUQ_DEVICE_STR_HOST_VERSION = 19,
  RUQ_DEVICE_STR_LANGUAGE = 20,
  RUQ_DEVICE_STR_DEVICE_NAME = 21,
  RUQ_DEVICE_STR_UNIQUE_ID = 25
};

// Callback numbers of ruqDeviceRegister.
enum {
  RUQ_DEVICE_CALLBACK_COUNT = 24,
  RUQ_DEVICE_CB_PAUSE = 0,
  RUQ_DEVICE_CB_RESUME = 1,
  RUQ_DEVICE_CB_QUIT = 2,
  RUQ_DEVICE_CB_VOLUME_UP = 17,    // data: ruqDeviceVolumeKeyInfo
  RUQ_DEVICE_CB_VOLUME_DOWN = 18
};

// Data of the volume-key callbacks; setting `handled` to non-zero keeps the
// host from changing the volumes itself.
typedef struct ruqDeviceVolumeKeyInfo {
  uint8_t up;
  uint8_t handled;
} ruqDeviceVolumeKeyInfo;
RUQ_LAYOUT(sizeof(ruqDeviceVolumeKeyInfo) == 2);

// Keeps the screen from dimming for the next 10 seconds.
void ruqDeviceKeepScreenOn(void);
// The pause request, cleared by reading it.
ruqBool ruqDevicePauseRequested(void);
ruqBool ruqDeviceQuitRequested(void);
// Queues another module to run when this one ends, with configuration texts
// read after and before its own configuration files (either may be null).
int32_t ruqDeviceExecPushNext(const char* path, const char* appendConfig, const char* prependConfig);
// Ends the module at once with this exit code; does not return.
void ruqDeviceExit(int32_t code);
int32_t ruqDeviceGetInt(int32_t property);
const char* ruqDeviceGetString(int32_t property);
int32_t ruqDeviceRegister(int32_t number, ruqCallback function, void* userData);
void ruqDeviceRequestQuit(void);
int32_t ruqDeviceSetInt(int32_t property, int32_t value);
int32_t ruqDeviceUnregister(int32_t number, ruqCallback function);
// Ends a waiting yield early.
void ruqDeviceWake(void);
// Gives the host time for events, timers and callbacks, waiting up to ms
// milliseconds (0: service and return; negative: never sleep). Returns the
// time in milliseconds.
int64_t ruqDeviceYield(int32_t ms);
// Waits until a callback, a timer or ruqDeviceWake, at most ms milliseconds
// (0: no limit).
void ruqDeviceWaitForEvent(int32_t ms);

RUQ_EXTERN_C_END

#endif
