// The run sequence: prepares the host for each module, runs the modules of
// the run queue one after the other, and shuts down.
#pragma once

#include <stdint.h>

struct ModuleDescriptor;

constexpr int RUN_QUEUE_SIZE = 3;
constexpr int RUN_PATH_SIZE = 128;
constexpr int HOST_PATH_SIZE = 4096;

struct RunRequest {
  char path[RUN_PATH_SIZE];  // resolved path of the module file
  char name[RUN_PATH_SIZE];  // application subfolder of the module's drives, or empty
  char* appendConfig;        // parsed after every configuration file, or null
  char* prependConfig;       // parsed before every configuration file, or null
};

// The module-loading state of the run sequence (once-init bit 1).
struct LoaderState {
  ModuleDescriptor* current;      // the running module; its first field is its path
  int32_t queueCount;
  RunRequest queue[RUN_QUEUE_SIZE];  // entry 0 runs next
  void (*loadProgress)(int32_t percent);
  ModuleDescriptor* underLoad;
  uint8_t loadAborted;
  uint8_t platformStarted;
  uint32_t runCounter;
  uint32_t lastImageSize;
};

extern LoaderState loader;

int runHost();
int hostInit();
int hostPrepare(const char* name);
void hostStopDevices();
int platformStart();
int sdlStart();
int ramDriveSetup();
// 0 with the module's path in `buffer` (HOST_PATH_SIZE bytes), or 1.
int moduleDiscover(char* buffer);
// 0, or 1 when the path cannot be resolved, is too long or the queue is full.
int runQueuePush(const char* path, const char* name, const char* appendConfig,
                 const char* prependConfig);
void runQueuePop();
int runLoop();
