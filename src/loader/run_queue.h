// The loader's state: the running module, the run queue of modules to run
// after it, and the fields of the load under way.
#pragma once

#include <stdint.h>

struct ModuleDescriptor;

constexpr int RUN_QUEUE_SIZE = 3;
// What an application names: a path of at most 127 characters.
constexpr int RUN_PATH_SIZE = 128;
// What the host holds once the path is resolved: a host path of at most 4095.
constexpr int RUN_HOST_PATH_SIZE = 4096;

struct RunRequest {
  char path[RUN_HOST_PATH_SIZE];  // resolved path of the module file
  char name[RUN_PATH_SIZE];       // application subfolder of the module's drives, or empty
  char* appendConfig;        // parsed after every configuration file, or null
  char* prependConfig;       // parsed before every configuration file, or null
};

using LoadProgressHook = void (*)(int32_t percent);

// Once-init bit 1 (ONCE_LOADER); the run sequence zero-fills it.
struct LoaderState {
  ModuleDescriptor* current;      // the running module; its first field is its path
  int32_t queueCount;
  RunRequest queue[RUN_QUEUE_SIZE];  // entry 0 runs next
  LoadProgressHook loadProgress;
  ModuleDescriptor* underLoad;
  uint8_t loadAborted;
  uint32_t runCounter;
  uint32_t lastImageSize;
};

extern LoaderState loader;

// 0, or 1 when the path cannot be resolved, is too long or the queue is full.
int runQueuePush(const char* path, const char* name, const char* appendConfig,
                 const char* prependConfig);
void runQueuePop();
// The file-name part of a module path: after the last '/', else after the
// last '\\'.
const char* fileNamePart(const char* path);
// The request that runs next, or null when the queue is empty.
const RunRequest* runQueueHead();
