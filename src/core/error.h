// Per-thread error state of the devices, and the switches that bracket it.
#pragma once

#include <stdint.h>

#include <ruq/types.h>

// Device ids: the index of a device's error report in the per-thread block.
// Ids above DEV_LAST are extension name hashes.
enum DeviceId : uint32_t {
  DEV_DEVICE = 0,
  DEV_FILE = 1,
  DEV_SURFACE = 2,
  DEV_AUDIO = 3,
  DEV_CAMERA = 5,
  DEV_POINTER = 6,
  DEV_DEBUG = 7,
  DEV_VIDEO = 8,
  DEV_MEMORY = 9,
  DEV_SOUND = 11,
  DEV_SOCKET = 12,
  DEV_KEYBOARD = 13,
  DEV_TIMER = 14,
  DEV_SECURE_STORAGE = 16,
  DEV_VIBRA = 17,
  DEV_CONFIG = 18,
  DEV_GL = 20,
  DEV_COMPRESSION = 21,
  DEV_CRYPTO = 22,
  DEV_EXT = 24,
  DEV_ACCELEROMETER = 25,
  DEV_LAST = 25,
};

// Severity of a report: expected condition, failure, misuse by the application.
enum Severity : int32_t { SEV_EXPECTED = 0, SEV_FAILURE = 1, SEV_MISUSE = 2 };

struct ErrorReport {
  int32_t code;
  int32_t severity;
};

// Records a report for `device` on the calling thread, but only while the
// application may see reports (the recording counter is above zero). Always 0.
int errorSet(uint32_t device, int32_t code, int32_t severity);

// The current code of `device` on this thread, not cleared. `text`, when given,
// receives the device's error text, which is always empty.
int32_t errorPeek(uint32_t device, const char** text);

// Reads and clears the code (what every device's GetError does).
int32_t errorTake(uint32_t device);

// The severity last stored with `device`'s code on this thread.
int32_t errorSeverity(uint32_t device);

// Brackets a host-internal use of an interface function; reports made inside
// are dropped so the application's error state stays as it was. They nest.
void errorSuspend();
void errorResume();

// Around the application's run: reports are recorded only while it runs.
int32_t errorEnableForApp();
void errorDisableForApp();

// How many host-internal uses of interface functions are in progress.
int32_t errorInternalDepth();

// The Error device: owns the thread-specific key of the per-thread blocks.
int errorDeviceStart();
void errorDeviceStop();

// Where a report for an extension id lands; installed by the extension
// registry. Returns null when no extension has that name hash.
using ExtensionErrorLookup = ErrorReport* (*)(uint32_t nameHash);
void errorSetExtensionLookup(ExtensionErrorLookup lookup);
