#include "core/device_info.h"

#include "config/config.h"
#include "core/app_calls.h"
#include "core/device.h"
#include "core/error.h"
#include "core/host.h"
#include "core/name_hash.h"
#include "core/state.h"
#include "core/thunk.h"
#include "core/timer.h"
#include "core/yield.h"
#include "platform/pdl.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kDefaultArchitecture = 5;  // ARM6
constexpr int64_t kScreenOnMs = 10000;
constexpr int kVolumeStep = 32;

void volumeStep(const uint8_t* data) {
  // A callback that sets the second byte keeps the key for itself.
  if (data[1] != 0) return;
  hostVolumeStep(data[0] ? kVolumeStep : -kVolumeStep);
}

void volumeStepDone(uint32_t, int32_t, void* data, void*, int32_t, void*) {
  volumeStep(static_cast<const uint8_t*>(data));
}

void autoStop(void*, void*) { ruqDeviceRequestQuit(); }

int32_t architecture() { return core.archOverride != -1 ? core.archOverride : kDefaultArchitecture; }

}  // namespace

const char* architectureName(int32_t value) {
  static const char* const names[] = {"ARM4T",   "ARM4",  "ARM5T", "ARM5TE", "ARM5TEJ",
                                      "ARM6",    "ARM6K", "ARM6T2", "ARM6Z", "X86",
                                      "PPC",     "AMD64", "ARM7",  "MIPS"};
  if (value < 0 || value >= int32_t(sizeof names / sizeof names[0])) return "";
  return names[value];
}

void deviceEvent(int32_t event, void* data) {
  switch (event) {
    case DEVICE_EVENT_PAUSE:
      core.deviceState = DEVICE_STATE_PAUSED;
      core.pauseRequest = 1;
      deviceCallbackRaise(DEVICE_CALLBACK_PAUSE, data);
      break;
    case DEVICE_EVENT_RESUME:
      hostResumeDevices();
      core.deviceState = DEVICE_STATE_RUNNING;
      deviceCallbackRaise(DEVICE_CALLBACK_RESUME, data);
      break;
    case DEVICE_EVENT_QUIT:
      core.quitRequest = 1;
      deviceCallbackRaise(DEVICE_CALLBACK_QUIT, data);
      break;
    default:
      break;
  }
}

void deviceSettingsRead() {
  core.archOverride = configGetRuqInt("OverrideArch", -1);
  int32_t fpu = configGetRuqInt("OverrideVFP", -1);
  if (fpu != -1) core.fpOverride = fpu;
  core.handleCpuExceptions = configGetRuqBool("HandleCPUExceptions", 1);
}

void deviceVolumeKey(int up) {
  if (configGetRuqInt("BREWDoNotCallVolumeChangeOnVolKeys", 0) != 0) return;
  int32_t number = up ? DEVICE_CALLBACK_VOLUME_UP : DEVICE_CALLBACK_VOLUME_DOWN;
  uint8_t data[2] = {uint8_t(up ? 1 : 0), 0};
  if (deviceCallbackExists(number)) {
    deviceCallbackQueue(number, data, sizeof data, volumeStepDone, nullptr);
  } else {
    volumeStep(data);
  }
}

void deviceAutoStopArm(int32_t ms) {
  // Timer functions are called as application code; this one is the host's,
  // so it is reached through an entry point that switches back to the host.
  auto function = dynamicEntry(reinterpret_cast<const void*>(autoStop), 0, 0, 0);
  if (function) timerSet(ms, reinterpret_cast<TimerFunction>(function), nullptr);
}

extern "C" void ruqDeviceKeepScreenOn(void) {
  if (core.screenOnDeadline == 0) PDL_ScreenTimeoutEnable(0);
  core.screenOnDeadline = timerNow() + kScreenOnMs;
}

// One of the three host functions whose calls bench/host_calls times and
// counts: aligned so that it never straddles a page, where the emulator
// would add a lookup that is the layout's, not the call's.
extern "C" __attribute__((aligned(64))) uint8_t ruqDevicePauseRequested(void) {
  uint8_t requested = core.pauseRequest;
  core.pauseRequest = 0;
  return requested;
}

extern "C" uint8_t ruqDeviceQuitRequested(void) {
  return deviceEnabled(SW_PLATFORM) ? core.quitRequest : 0;
}

extern "C" void ruqDeviceExit(int32_t code) {
  core.exitCode = uint8_t(code);
  appExit();
}

extern "C" int32_t ruqDeviceGetInt(int32_t property) {
  switch (property) {
    case 8:
      return architecture();
    case 9:
      return RUNTIME_INTERFACE_VERSION;
    case 15:
      return core.previousExitCode;
    case 16:
      return core.fpOverride;
    case 11:
      return hostKeyboardMapsBskToLsk();
    case 17:
    case 18:
      return hostOrientationValue(property);
    case 19:
      return HOST_VERSION;
    case 22:
      return 1;
    case 23:
      return core.previousCrashMark;
    case 27:
      return 0;
    case 2:
      return int32_t(foldedNameHash(PDL_GetHardware()));
    case 5:
      return core.deviceState;
    case 25:
      errorSet(DEV_DEVICE, ERR_UNSUPPORTED, SEV_FAILURE);
      return -1;
    default: {
      int32_t value;
      if (platformInt(property, &value)) return value;
      errorSet(DEV_DEVICE, ERR_PARAM, SEV_FAILURE);
      return -1;
    }
  }
}

extern "C" const char* ruqDeviceGetString(int32_t property) {
  switch (property) {
    case 8:
      return architectureName(architecture());
    case 9:
      return "4.25.1";
    case 19:
      return "4.3.3 [253856]";
    case 3:
    case 26:
      errorSet(DEV_DEVICE, ERR_UNSUPPORTED, SEV_FAILURE);
      return "";
    default:
      if (const char* text = platformString(property)) return text;
      errorSet(DEV_DEVICE, ERR_PARAM, SEV_FAILURE);
      return "";
  }
}

extern "C" void ruqDeviceRequestQuit(void) {
  core.quitRequest = 1;
  deviceCallbackRaise(DEVICE_CALLBACK_QUIT, nullptr);
  wakeFlagSet(1);
}

extern "C" int32_t ruqDeviceSetInt(int32_t property, int32_t value) {
  if (property == 15) {
    core.exitCode = uint8_t(value);
    return 0;
  }
  errorSet(DEV_DEVICE, ERR_PARAM, SEV_FAILURE);
  return 1;
}

// One of the three host functions whose calls bench/host_calls times and
// counts: aligned so that it never straddles a page, where the emulator
// would add a lookup that is the layout's, not the call's.
extern "C" __attribute__((aligned(64))) void ruqDeviceWake(void) { wakeFlagSet(1); }

extern "C" int64_t ruqDeviceYield(int32_t ms) { return deviceYield(ms); }

extern "C" void ruqDeviceWaitForEvent(int32_t ms) {
  if (deviceEnabled(SW_PLATFORM) && core.quitRequest) {
    deviceYield(0);
    return;
  }
  waitingCountAdd(1);
  deviceYield(ms == 0 ? 0x7FFFFFFF : ms);
  waitingCountAdd(-1);
}
