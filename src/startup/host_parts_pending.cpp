// The parts of the run sequence whose subsystems are not built yet. Each
// definition goes when its subsystem defines the real one; until then they do
// the least that keeps the sequence honest: the data folder is the current
// directory.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "core/device.h"
#include "diag/format.h"
#include "diag/message.h"
#include "platform/platform.h"
#include "startup/host_parts.h"

namespace {
char romFolder[4096];
char ramFolder[4096];
}  // namespace

int driveMapRom(const char* hostFolder) {
  snprintf(romFolder, sizeof romFolder, "%s", hostFolder);
  return 0;
}

int driveMapRam(const char* hostFolder) {
  snprintf(ramFolder, sizeof ramFolder, "%s", hostFolder);
  return 0;
}

void fileSetAppFolder(const char*) {}
void driveReadExtraDrives() {}

int driveHostPath(char* out, const char* path, int, size_t outSize, uint32_t) {
  if (strncmp(path, "raw://", 6) == 0) {
    snprintf(out, outSize, "%s", path + 6);
  } else {
    snprintf(out, outSize, "%s", path);
  }
  return 0;
}

int fileExists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

int hostMakeDirectory(const char* hostPath) { return mkdir(hostPath, 0770) == 0 ? 0 : 1; }

int dataFolderList(int (*visit)(const char* name, void* context), void* context) {
  DIR* directory = opendir(".");
  if (!directory) return 1;
  while (struct dirent* entry = readdir(directory)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    char name[128];
    snprintf(name, sizeof name, "%s", entry->d_name);
    if (visit(name, context)) break;
  }
  closedir(directory);
  return 0;
}

void fileRemoveCallbacks() {}



void surfaceSettingsRead() {}
void surfaceClear(int32_t) {}
void surfaceSetCaption(const char*) {}
int surfacePixelsAvailable() { return 0; }
void splashProgress(int32_t) {}

int32_t surfaceOrientationValue(int32_t) { return 0; }
void deviceResumeDevices() {}
void volumeAdjust(int) {}
