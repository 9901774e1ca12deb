// The run queue: modules to run after the running one, with the texts the
// running module hands over to each.
#include "loader/run_queue.h"

#include <string.h>

#include <ruq/device.h>

#include "core/error.h"
#include "diag/format.h"
#include "fs/fs.h"
#include "loader/module.h"
#include "memory/internal.h"

LoaderState loader;

namespace {

constexpr const char* kModuleExtension = ".ruq";
constexpr const char* kRawPrefix = "raw://";
constexpr size_t HOST_PATH_SIZE = FILE_HOST_PATH_SIZE;

bool startsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

}  // namespace

const char* fileNamePart(const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash) return slash + 1;
  const char* backslash = strrchr(path, '\\');
  return backslash ? backslash + 1 : path;
}

namespace {

char* ownedCopy(const char* text) {
  if (!text) return nullptr;
  size_t size = strlen(text) + 1;
  char* copy = static_cast<char*>(internalMalloc(size));
  if (copy) memcpy(copy, text, size);
  return copy;
}

// Host paths of up to 4095 characters, kept off the stack: the application
// queues modules from its own stack, which is small and, without stack
// switching, is the one these calls run on.
struct PushPaths {
  char module[HOST_PATH_SIZE];
  char resolved[HOST_PATH_SIZE];
};

int pushWithPaths(PushPaths& paths, const char* path, const char* name, const char* appendConfig,
                  const char* prependConfig) {
  if (!path) {
    if (!loader.current) return 1;
    // The descriptor's first field is the running module's path.
    const char* currentPath = reinterpret_cast<const char*>(loader.current);
    if (startsWith(currentPath, kRawPrefix)) {
      textCopy(paths.module, currentPath, sizeof paths.module);
    } else if (strlen(kRawPrefix) + strlen(currentPath) < sizeof paths.module) {
      formatTextN(paths.module, sizeof paths.module, "%s%s", kRawPrefix, currentPath);
    } else {
      // Cut, the path would name another file.
      errorSet(DEV_DEVICE, ERR_PARAM, SEV_FAILURE);
      return 1;
    }
  } else {
    textCopy(paths.module, path, sizeof paths.module);
    if (!strchr(fileNamePart(paths.module), '.') &&
        strlen(paths.module) + strlen(kModuleExtension) <= RUN_PATH_SIZE - 1) {
      strcat(paths.module, kModuleExtension);
    }
  }

  if (driveHostPath(paths.resolved, paths.module, 9, sizeof paths.resolved, DEV_FILE) != 0) return 1;

  const char* subfolder = "";
  if (name) {
    subfolder = name;
  } else if (path && !startsWith(path, kRawPrefix)) {
    subfolder = fileNamePart(path);
  }

  if (loader.queueCount >= RUN_QUEUE_SIZE) {
    errorSet(DEV_DEVICE, ERR_TOO_MANY, SEV_FAILURE);
    return 1;
  }

  memmove(&loader.queue[1], &loader.queue[0], sizeof(RunRequest) * size_t(loader.queueCount));
  RunRequest& request = loader.queue[0];
  textCopy(request.path, paths.resolved, RUN_HOST_PATH_SIZE);
  textCopy(request.name, subfolder, RUN_PATH_SIZE);
  request.appendConfig = ownedCopy(appendConfig);
  request.prependConfig = ownedCopy(prependConfig);
  loader.queueCount++;
  return 0;
}

}  // namespace

int runQueuePush(const char* path, const char* name, const char* appendConfig,
                 const char* prependConfig) {
  auto* paths = static_cast<PushPaths*>(internalMalloc(sizeof(PushPaths)));
  if (!paths) {
    errorSet(DEV_DEVICE, ERR_MEM, SEV_FAILURE);
    return 1;
  }
  int result = pushWithPaths(*paths, path, name, appendConfig, prependConfig);
  internalFree(paths);
  return result;
}

void runQueuePop() {
  if (loader.queueCount <= 0) return;
  internalFree(loader.queue[0].appendConfig);
  internalFree(loader.queue[0].prependConfig);
  memmove(&loader.queue[0], &loader.queue[1], sizeof(RunRequest) * size_t(loader.queueCount - 1));
  loader.queueCount--;
  memset(&loader.queue[loader.queueCount], 0, sizeof(RunRequest));
}

const RunRequest* runQueueHead() { return loader.queueCount > 0 ? &loader.queue[0] : nullptr; }

extern "C" int32_t ruqDeviceExecPushNext(const char* path, const char* appendConfig,
                                         const char* prependConfig) {
  // Modules built before 4.8 passed other things in these two arguments.
  if (!moduleBuiltFor(loader.current, 4, 8)) appendConfig = prependConfig = nullptr;
  return runQueuePush(path, nullptr, appendConfig, prependConfig);
}
