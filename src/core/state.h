// The core state block: the runtime's own words, shared by the device
// information, yield, start-up and crash handling code.
#pragma once

#include <stdint.h>

// Values of the device state word.
enum : int32_t {
  DEVICE_STATE_PAUSED = 3,
  DEVICE_STATE_STOPPING = 4,
  DEVICE_STATE_RUNNING = 5,
};

struct CoreState {
  // Error recording (only while above 0) and internal-call depth.
  int32_t errorCounter;
  int32_t internalDepth;

  // Bits of the devices that are started.
  uint32_t switchMask;

  // Address of the host function most recently entered from the application.
  void* currentFunction;

  int32_t deviceState;
  uint8_t pauseRequest;
  uint8_t quitRequest;
  uint8_t exitCode;
  uint8_t previousExitCode;
  uint8_t crashMark;
  uint8_t previousCrashMark;
  uint8_t handleCpuExceptions;
  uint8_t wakeFlag;
  uint8_t waitingCount;
  uint8_t appRunning;

  int32_t archOverride;
  int32_t fpOverride;

  // Times in milliseconds of the timer's time base.
  int64_t lastFullYield;
  int64_t lastTimerCheck;
  int64_t screenOnDeadline;

  // Where the running application's image was placed.
  uintptr_t appLoadAddress;

  // The interface version, architecture code and FPU need of the module being
  // loaded or run, from its header (0.0 for old-format modules).
  uint8_t moduleMajor;
  uint8_t moduleMinor;
  uint8_t moduleArchitecture;
  uint8_t moduleNeedsFpu;
};

extern CoreState core;

// Once-init bit numbers of the subsystems' state blocks.
enum OnceBit : uint32_t {
  ONCE_LOADER = 1,
  ONCE_CORE = 4,
  ONCE_FILE = 13,
  ONCE_CONFIG = 18,
  ONCE_COMPRESSION = 21,
  ONCE_CRYPTO = 22,
};

// Zero-fills `size` bytes at `block` the first time `bit` is used, then sets
// the bit; does nothing while the bit is set. Bits of 32 and up never stick.
void stateOnceInit(uint32_t bit, void* block, uint32_t size);
void stateOnceClear(uint32_t bit);
void stateOnceReset();
bool stateOnceIsSet(uint32_t bit);
