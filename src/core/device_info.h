// The Device device: device facts, pause and quit requests, exit, yield.
#pragma once

#include <stdint.h>

#include <ruq/device.h>

enum DeviceEvent : int32_t {
  DEVICE_EVENT_PAUSE = 0,
  DEVICE_EVENT_RESUME = 1,
  DEVICE_EVENT_QUIT = 2,
};

// Device callbacks raised by the host.
enum : int32_t {
  DEVICE_CALLBACK_PAUSE = 0,
  DEVICE_CALLBACK_RESUME = 1,
  DEVICE_CALLBACK_QUIT = 2,
  DEVICE_CALLBACK_VOLUME_UP = 17,
  DEVICE_CALLBACK_VOLUME_DOWN = 18,
  DEVICE_CALLBACK_COUNT = 24,
};

// Runtime interface version 4.25.1 and host version 4.3.3.
constexpr int32_t RUNTIME_INTERFACE_VERSION = 0x41901;
constexpr int32_t HOST_VERSION = 0x40303;

void deviceEvent(int32_t event, void* data);
// "OverrideArch", "OverrideVFP" and "HandleCPUExceptions"; the run sequence
// then sets up the platform's input.
void deviceSettingsRead();
// The platform's volume keys.
void deviceVolumeKey(int up);
// Name of an architecture class ("ARM6" for 5), "" for an unknown one.
const char* architectureName(int32_t architecture);
// The run sequence's automatic stop: a quit request after `ms`.
void deviceAutoStopArm(int32_t ms);

