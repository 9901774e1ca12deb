/*
 * Starts and stops the runtime's devices and holds the core state they share. devicesStart and
 * devicesStop each walk their own order table and record in core.switchMask what is running, which
 * is also what deviceEnabled reads. The platform layer is in neither table: it comes up before the
 * first device and goes down after the last. A second mask remembers which state blocks have
 * already been zeroed, so starting a further group of devices leaves the core state intact.
 */
#include "core/device.h"

#include <string.h>

#include "config/config.h"
#include "core/error.h"
#include "core/state.h"
#include "core/timer.h"
#include "platform/platform.h"

CoreState core;

namespace {

uint32_t onceMask = 0;

// Start order: each device finds the ones it relies on already running.
const Device* const startOrder[] = {
    &callbacksDevice, &fileDevice,     &debugDevice,         &surfaceDevice,
    &extDevice,       &configDevice,   &cryptoDevice,        &errorDevice,
    &memoryDevice,    &timerDevice,    &socketDevice,        &secureStorageDevice,
    &vibraDevice,     &keyboardDevice, &pointerDevice,       &accelerometerDevice,
    &soundDevice,     &audioDevice,    &cameraDevice,        &videoDevice,
    &glDevice,        &fibreDevice,    &compressionDevice,
};

const Device* const stopOrder[] = {
    &fibreDevice,    &videoDevice,    &cameraDevice,        &audioDevice,
    &soundDevice,    &pointerDevice,  &accelerometerDevice, &keyboardDevice,
    &glDevice,       &vibraDevice,    &timerDevice,         &secureStorageDevice,
    &socketDevice,   &configDevice,   &errorDevice,         &memoryDevice,
    &cryptoDevice,   &extDevice,      &surfaceDevice,       &debugDevice,
    &fileDevice,     &compressionDevice, &callbacksDevice,
};

bool disabledBySetting(const Device& device) {
  // For "Error" the key becomes "DisableError"; a name beyond 56 characters is cut so that the
  // terminator still fits.
  char key[64] = "Disable";
  strncat(key, device.name, sizeof key - strlen(key) - 1);
  return configGetRuqBool(key, 0) != 0;
}

}  // namespace

void stateOnceInit(uint32_t bit, void* block, uint32_t size) {
  if (stateOnceIsSet(bit)) return;
  memset(block, 0, size);
  if (bit < 32) onceMask |= 1u << bit;
}

void stateOnceClear(uint32_t bit) {
  if (bit < 32) onceMask &= ~(1u << bit);
}

void stateOnceReset() { onceMask = 0; }

// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
bool stateOnceIsSet(uint32_t bit) { return bit < 32 && (onceMask & (1u << bit)) != 0; }

int deviceEnabled(uint32_t bits) { return (core.switchMask & bits) != 0; }

int devicesStart(uint32_t mask) {
  stateOnceInit(ONCE_CORE, &core, sizeof core);
  // A failed platform start leaves the mask 0, so the next call comes through here again.
  if (core.switchMask == 0) {
    core.archOverride = -1;
    core.fpOverride = -1;
    core.handleCpuExceptions = 1;
    core.deviceState = DEVICE_STATE_RUNNING;
    if (platformLayerStart() != 0) return 1;
    core.fpOverride = 0;
    core.switchMask |= SW_PLATFORM;
  }
  core.lastFullYield = timerNow();

  // With 0x6 asked for and 0x2 running, only 0x4 is left to start.
  uint32_t remaining = mask & ~core.switchMask;
  if (remaining == 0) return 0;
  for (const Device* device : startOrder) {
    if (!(remaining & device->switchBit) || disabledBySetting(*device)) continue;
    if (device->start() == 0) {
      // Set only after success, so devicesStop skips a device that failed and a later start tries
      // it again.
      core.switchMask |= device->switchBit;
    } else if (device->onFailure == StartFailure::Required) {
      return 1;
    }
  }
  return 0;
}

void devicesStop(uint32_t mask) {
  for (const Device* device : stopOrder) {
    if (!(mask & core.switchMask & device->switchBit)) continue;
    device->stop();
    // Cleared after stop(), so the device still counts as enabled while it shuts down.
    core.switchMask &= ~device->switchBit;
  }
  if ((mask & SW_PLATFORM) && (core.switchMask & SW_PLATFORM)) {
    platformLayerStop();
    core.switchMask &= ~SW_PLATFORM;
    // The next devicesStart zeroes the core state again; until then its other fields stay
    // readable.
    stateOnceClear(ONCE_CORE);
  }
}

int deviceStartNothing() { return 0; }
void deviceStopNothing() {}

// Required, so a failure here ends devicesStart before memory and the devices after it are tried.
const Device errorDevice = {
    .name = "Error",
    .switchBit = SW_ERROR,
    .onFailure = StartFailure::Required,
    .start = errorDeviceStart,
    .stop = errorDeviceStop,
};
